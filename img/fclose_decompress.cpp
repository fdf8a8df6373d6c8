// Opening, probing and closing of header and image files (never decompressed here).
#include "img/AnalyzeHeader.h"
#include "img/AnalyzeInternal.h"

static const char* const kSource = "img/fclose_decompress";

RGL_Error RGL_fprobr(const char* filename)
{
    FILE* file = std::fopen(filename, "rb");
    if (file == nullptr)
        return RGL_NO_STAT_FILE_READ_ERROR;
    return std::fclose(file) == 0 ? 0 : RGL_CANT_CLOSE_READ_ERROR;
}

FILE* RGL_fopen_decompress(const char* filename, int* compression_flag, int* errcode)
{
    *compression_flag = 0;
    const RGL_Error probe = RGL_fprobr(filename);
    if (probe != 0) {
        *errcode = probe;
        return nullptr;
    }
    FILE* file = std::fopen(filename, "rb");
    *errcode = (file != nullptr) ? 0 : RGL_UNSPECIFIED_FILE_READ_ERROR;
    return file;
}

RGL_Error RGL_fclose_decompress(FILE* file, int compression_flag)
{
    if (compression_flag != 0) {
        RGL_REPORT(kSource, "Coding error\n");
        return RGL_BAD_CODE_READ_ERROR;
    }
    return std::fclose(file) == 0 ? 0 : RGL_CANT_CLOSE_READ_ERROR;
}
