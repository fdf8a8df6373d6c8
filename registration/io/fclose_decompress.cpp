// Closes a stream opened by RGL_fopen_decompress.
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"

RGL_Error RGL_fclose_decompress(FILE* fp, RGL_Boolean compression_flag)
{
    // Both branches close the stream. The flag only selects which code reports a failed close.
    if (compression_flag)
        return std::fclose(fp) != 0 ? RGL_DECOMPRESS_READ_ERROR : 0;
    return std::fclose(fp) != 0 ? RGL_CANT_CLOSE_READ_ERROR : 0;
}
