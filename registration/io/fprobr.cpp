// May a file be read?
#include "registration/rgl_probe.h"
#include "registration/rgl_errors.h"
#include "io/permissions.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// The identity cache is kept for the whole program and is used only by read probes, separate from
// the one for write probes.
rgl_detail::IdentityCache g_read_identity;

// Owner, group and world read bits, each paired with the code returned when its bit denies
// reading.
const rgl_detail::PermissionRule kReadRule = {0400,
                                              0040,
                                              0004,
                                              RGL_OWNER_CANT_READ_ERROR,
                                              RGL_GROUP_CANT_READ_ERROR,
                                              RGL_WORLD_CANT_READ_ERROR};

constexpr mode_t kRegularBit = 0100000;
constexpr mode_t kLinkBits = 0120000;

// Maps the errno of a failed lstat; any value not listed becomes the generic unusual-file code.
RGL_Error read_code_for_errno(int error)
{
    switch (error) {
    case ENOENT: return RGL_NO_FILE_READ_ERROR;
    case EINTR: return RGL_ACCESS_SIGNAL_READ_ERROR;
    case EACCES: return RGL_ACCESS_DENIED_READ_ERROR;
    case EFAULT: return RGL_ACCESS_CODING_READ_ERROR;
    case ENOTDIR: return RGL_INVALID_PATH_READ_ERROR;
    case ENAMETOOLONG: return RGL_NAME_TOO_LONG_READ_ERROR;
    case ELOOP: return RGL_ACCESS_LINKS_READ_ERROR;
    case ENOLINK: return RGL_FILE_UNMOUNTED_READ_ERROR;
    case EMULTIHOP: return RGL_ACCESS_HOPS_READ_ERROR;
    case ETIMEDOUT: return RGL_FILE_UNAVAILABLE_READ_ERROR;
    case EOVERFLOW: return RGL_STRUCT_READ_ERROR;
    default: return RGL_UNUSUAL_FILE_READ_ERROR;
    }
}

}  // namespace

RGL_Error RGL_fprobr(const char* filename)
{
    struct stat buf;
    // `stat` follows symbolic links, so these checks apply to the link's target.
    if (stat(filename, &buf) == 0) {
        if (!(buf.st_mode & kRegularBit))
            return RGL_ATYPICAL_FILE_READ_ERROR;
        return rgl_detail::check_permissions(g_read_identity, kReadRule, buf);
    }
    // `stat` failed but `lstat` succeeded: the name itself exists, but what it points to could not
    // be examined.
    if (lstat(filename, &buf) == 0)
        return (buf.st_mode & kLinkBits) ? RGL_BAD_LINK_READ_ERROR : RGL_ATYPICAL_FILE_READ_ERROR;
    // The errno read here is the one left by the failed `lstat`, the most recent call.
    return read_code_for_errno(errno);
}
