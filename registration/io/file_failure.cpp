// Messages of files that could not be used; see file_failure.h.
#include "io/file_failure.h"

#include <cstring>

#include "registration/rgl_errors.h"

const char* rgl_detail::file_failure_message(RGL_Error code, const char* failure)
{
    if (code != RGL_MEMORY_ALLOCATION_ERROR)
        return failure;
    const size_t length = std::strlen(failure);
    const bool line = length > 0 && failure[length - 1] == '\n';
    return line ? "memory allocation failure related to %s\n"
                : "memory allocation failure related to %s";
}
