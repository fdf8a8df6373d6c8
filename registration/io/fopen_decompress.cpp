// Opens a file for reading, or the decompressed data of its ".gz" form when only that exists.
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_probe.h"
#include "io/file_names.h"
#include "io/gzip_stream.h"
#include "io/read_open.h"

#include <string>

FILE* RGL_fopen_decompress(const char* infile, RGL_Boolean* compression_flag, RGL_Error* errcode)
{
    *compression_flag = 0;
    const RGL_Error plain_code = RGL_fprobr(infile);
    if (plain_code == 0)
        return rgl_detail::open_for_reading(infile, errcode);
    if (plain_code != RGL_NO_FILE_READ_ERROR) {
        *errcode = plain_code;
        return nullptr;
    }
    // A failure is reported by the caller, which names what it was opening (memory running out
    // included: code 1).
    std::string compressed;
    if (!rgl_detail::joined_name(compressed, infile, ".gz")) {
        *errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    const RGL_Error compressed_code = RGL_fprobr(compressed.c_str());
    if (compressed_code != 0) {
        *compression_flag = compressed_code != RGL_NO_FILE_READ_ERROR;
        *errcode = compressed_code;
        return nullptr;
    }
    *compression_flag = 1;
    return rgl_detail::open_gzip_stream(compressed.c_str(), errcode);
}
