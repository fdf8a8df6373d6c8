// Derived file names of the library.
#include "io/file_names.h"

#include <cstring>
#include <new>

bool rgl_detail::analyze_member_name(std::string& out, const char* filename,
                                     const char* suffix) noexcept
{
    // The function is noexcept, so allocation failure is caught here and turned into `false`.
    try {
        // For example, "t1.img.gz" with ".hdr" gives "t1.hdr", while "t1.nii" with ".img" gives
        // "t1.nii.img".
        out.assign(filename, clipped_length(filename));
        out += suffix;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool rgl_detail::joined_name(std::string& out, const char* filename, const char* suffix) noexcept
{
    try {
        out = filename;
        out += suffix;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool rgl_detail::ends_with_own_suffix(const char* filename, const char* suffix)
{
    // The last dot of the whole string counts, so "a.tar.gz" matches ".gz" but not ".tar.gz".
    const char* dot = std::strrchr(filename, '.');
    return dot != nullptr && std::strcmp(dot, suffix) == 0;
}
