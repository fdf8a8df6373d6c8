// Opening, probing and closing of header and image files (never decompressed here).
#include <cerrno>
#include <cstring>

#include "img/AnalyzeHeader.h"
#include "img/AnalyzeInternal.h"
#include "safefiles/ReadOpen.h"

static const char* const kSource = "img/fclose_decompress";

std::string OpenFailureText(const std::string& why)
{
    // Only the opener's "does not exist" reason is replaced, by the system text for ENOENT; other
    // reasons pass through unchanged.
    return why == "does not exist" ? std::strerror(ENOENT) : why;
}

RGL_Error RGL_fprobr(const char* filename)
{
    std::string why;
    FILE* file = safefiles::OpenRegularFileForReading(filename, why);
    // Every open failure gets this one code; the opener's reason is dropped.
    if (file == nullptr)
        return RGL_NO_STAT_FILE_READ_ERROR;
    // The probe only opens and closes the file; nothing is read.
    return std::fclose(file) == 0 ? 0 : RGL_CANT_CLOSE_READ_ERROR;
}

FILE* RGL_fopen_decompress(const char* filename, int* compression_flag, int* errcode,
                           std::string* why)
{
    *compression_flag = 0;
    std::string reason;
    FILE* file = safefiles::OpenRegularFileForReading(filename, reason);
    *errcode = (file != nullptr) ? 0 : RGL_NO_STAT_FILE_READ_ERROR;
    if (why != nullptr)
        *why = reason;
    return file;
}

RGL_Error RGL_fclose_decompress(FILE* file, int compression_flag)
{
    // No stream is ever opened compressed here, so a nonzero flag is reported as a coding error
    // and the stream is returned unclosed.
    if (compression_flag != 0) {
        RGL_REPORT(kSource, "Coding error\n");
        return RGL_BAD_CODE_READ_ERROR;
    }
    return std::fclose(file) == 0 ? 0 : RGL_CANT_CLOSE_READ_ERROR;
}
