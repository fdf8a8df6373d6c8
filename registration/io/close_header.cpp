// Closes both streams of an Analyze pair, whatever state it is in.
#include "registration/rgl_analyze.h"

void RGL_close_header(RGL_Fptrs* fp)
{
    fp->errcode = 0;
    if (fp->fp_hdr != nullptr) {
        fp->errcode = RGL_fclose_decompress(fp->fp_hdr, fp->header_was_compressed);
        fp->fp_hdr = nullptr;
    }
    if (fp->fp_img != nullptr) {
        const RGL_Error image_code = RGL_fclose_decompress(fp->fp_img, fp->image_was_compressed);
        if (image_code != 0)
            fp->errcode = image_code;
        fp->fp_img = nullptr;
    }
}
