// May a file be created or replaced?
#include "registration/rgl_probe.h"
#include "registration/rgl_errors.h"
#include "io/permissions.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

namespace {

// This cache is shared by every write probe in the file, for existing files and new-file
// directories alike.
rgl_detail::IdentityCache g_write_identity;

// The rule holds the owner, group and world write bits, each with the code returned when its bit
// denies writing.
const rgl_detail::PermissionRule kWriteRule = {0200,
                                               0020,
                                               0002,
                                               RGL_OWNER_CANT_WRITE_ERROR,
                                               RGL_GROUP_CANT_WRITE_ERROR,
                                               RGL_WORLD_CANT_WRITE_ERROR};

constexpr mode_t kRegularBit = 0100000;
constexpr mode_t kLinkBits = 0120000;

// No ENOENT case: a missing name is routed to the directory probe before this mapping is reached.
RGL_Error write_code_for_errno(int error)
{
    switch (error) {
    case EINTR: return RGL_ACCESS_SIGNAL_WRITE_ERROR;
    case EACCES: return RGL_ACCESS_DENIED_WRITE_ERROR;
    case EFAULT: return RGL_ACCESS_CODING_WRITE_ERROR;
    case ENOTDIR: return RGL_INVALID_PATH_WRITE_ERROR;
    case ENAMETOOLONG: return RGL_NAME_TOO_LONG_WRITE_ERROR;
    case ELOOP: return RGL_ACCESS_LINKS_WRITE_ERROR;
    case ENOLINK: return RGL_FILE_UNMOUNTED_WRITE_ERROR;
    case EMULTIHOP: return RGL_ACCESS_HOPS_WRITE_ERROR;
    case ETIMEDOUT: return RGL_FILE_UNAVAILABLE_WRITE_ERROR;
    case EOVERFLOW: return RGL_STRUCT_WRITE_ERROR;
    default: return RGL_UNUSUAL_FILE_WRITE_ERROR;
    }
}

// A new file: its directory (the name up to its last '/', or "./") must exist and be writable.
RGL_Error probe_new_file_directory(const char* filename)
{
    // Example: "out/a.hdr" gives "out/", and "/a.hdr" gives "/". A name without a slash is checked
    // against "./".
    const char* slash = std::strrchr(filename, '/');
    std::string directory;
    try {
        if (slash != nullptr)
            directory.assign(filename, slash - filename + 1);
        else
            directory = "./";
    } catch (const std::bad_alloc&) {
        // Only copying the name can throw; this code is returned before any system call is made.
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
    struct stat buf;
    if (stat(directory.c_str(), &buf) != 0)
        return RGL_NO_DIRECTORY_WRITE_ERROR;
    // The directory's write permission is checked under the same rule and codes as an existing
    // file.
    return rgl_detail::check_permissions(g_write_identity, kWriteRule, buf);
}

}  // namespace

RGL_Error RGL_fprobw(const char* filename, const RGL_Boolean ow)
{
    struct stat buf;
    if (stat(filename, &buf) == 0) {
        // An existing name is refused unless overwriting was allowed, before its type or
        // permissions are looked at.
        if (!ow)
            return RGL_NO_PERMISSION_WRITE_ERROR;
        if (!(buf.st_mode & kRegularBit))
            return RGL_ATYPICAL_FILE_WRITE_ERROR;
        return rgl_detail::check_permissions(g_write_identity, kWriteRule, buf);
    }
    // The name is a link whose target `stat` could not reach. It still counts as existing, so `ow`
    // gates it the same way.
    if (lstat(filename, &buf) == 0) {
        if (!ow)
            return RGL_NO_PERMISSION_WRITE_ERROR;
        if (!(buf.st_mode & kLinkBits))
            return RGL_ATYPICAL_FILE_WRITE_ERROR;
        // The permissions checked here are those of the link itself, as returned by `lstat`.
        return rgl_detail::check_permissions(g_write_identity, kWriteRule, buf);
    }
    // This is errno from `lstat`. Only an absent name leads to the parent-directory probe; every
    // other cause maps to a code directly.
    if (errno == ENOENT)
        return probe_new_file_directory(filename);
    return write_code_for_errno(errno);
}
