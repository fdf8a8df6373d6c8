// Opening a file handed in for reading, one descriptor for every read.
#include "io/read_open.h"

#include <cerrno>
#include <new>
#include <string>

#include "registration/rgl_errors.h"
#include "registration/rgl_probe.h"
#include "safefiles/ReadOpen.h"

std::FILE* rgl_detail::open_for_reading(const char* name, RGL_Error* code)
{
    std::string why;
    std::FILE* file = nullptr;
    try {
        file = safefiles::OpenRegularFileForReading(name, why);
    } catch (const std::bad_alloc&) {
        // The library answers in codes: memory running out is code 1, named by the caller.
        *code = RGL_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    if (file != nullptr) {
        *code = 0;
        return file;
    }
    // The kernel's memory for the open could not be had: the file itself is fine.
    if (errno == ENOMEM) {
        *code = RGL_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    const RGL_Error probed = RGL_fprobr(name);
    *code = probed != 0 ? probed : RGL_UNSPECIFIED_FILE_READ_ERROR;
    return nullptr;
}
