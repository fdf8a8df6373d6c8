// Loads an Analyze pair into a new 16-bit volume.
#include "registration/rgl_analyze.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "io/file_names.h"
#include "io/gzip_stream.h"
#include "registration/report_location.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kUnit = "load";

// Reads and discards the rest of a stream (surplus data; lets a decompressed stream reach its
// end so that a damaged tail is reported when it is closed).
void drain(FILE* stream)
{
    char buffer[65536];
    while (std::fread(buffer, 1, sizeof buffer, stream) == sizeof buffer) {
    }
}

// Positions the image stream for plane k (opening it for the first plane); the image's scale,
// or 0.0 with the failing code in fp->errcode after its message.
float position_plane(uint32_t k, const std::string& name, RGL_Fptrs* fp, RGL_Key_info* stats,
                     int* flag)
{
    const float image_scale = RGL_consult_header(name.c_str(), fp, stats, 0, flag);
    if (fp->errcode != 0) {
        RGL_PRINT_LOCATION();
        std::printf(
            "failed to get needed information from header regarding plane %i in image file %s\n",
            static_cast<int>(k + 1), name.c_str());
        return 0.0f;
    }
    return image_scale;
}

RGL_Error report_plane_failure(uint32_t k, const std::string& name, RGL_Error code)
{
    RGL_PRINT_LOCATION();
    std::printf("failed to read plane %i in image file %s\n", static_cast<int>(k + 1),
                name.c_str());
    return code;
}

// Reads every plane of the open image stream into `volume`; 0 or the failing code.
RGL_Error read_planes(RGL_Pixels*** volume, const std::string& name, RGL_Fptrs* fp,
                      RGL_Key_info* stats, int* flag, float header_scale)
{
    for (uint32_t k = 0; k < stats->z_dim; ++k) {
        const float image_scale = position_plane(k, name, fp, stats, flag);
        if (fp->errcode != 0)
            return fp->errcode;
        const RGL_Error code =
            RGL_read_image(volume[k][0], &fp->fp_img, stats, flag, header_scale * image_scale);
        if (code != 0)
            return report_plane_failure(k, name, code);
    }
    return 0;
}

RGL_Error report_allocation_failure(const char* infile)
{
    RGL_PRINT_LOCATION();
    std::printf("memory allocation failure associated with %s\n", infile);
    return RGL_MEMORY_ALLOCATION_ERROR;
}

// The stored voxels of a decompressed image that announces fewer bytes than its header
// describes, collected in memory that grows with the data (null with *code set when they fall
// short); the announced length may be that of the last of several gzip members.
unsigned char* collect_stored_voxels(uint64_t stored, uint64_t plane_bytes, uint64_t announced,
                                     const std::string& name, RGL_Fptrs* fp, const char* infile,
                                     RGL_Error* code)
{
    uint64_t got = 0;
    unsigned char* bytes = rgl_detail::read_growing(fp->fp_img, stored, announced, &got);
    *code = bytes == nullptr ? report_allocation_failure(infile) : 0;
    if (bytes != nullptr && got < stored) {
        std::free(bytes);
        bytes = nullptr;
        *code = report_plane_failure(static_cast<uint32_t>(got / plane_bytes), name,
                                     RGL_READ_IMAGE_FILE_ERROR);
    }
    return bytes;
}

// Maps collected stored voxels into `volume` by the same plane reader as a file.
RGL_Error read_planes_from(unsigned char* bytes, uint64_t stored, RGL_Pixels*** volume,
                           const std::string& name, RGL_Fptrs* fp, RGL_Key_info* stats, int* flag,
                           float header_scale, const char* infile)
{
    FILE* memory = fmemopen(bytes, stored, "rb");
    if (memory == nullptr)
        return report_allocation_failure(infile);
    FILE* stream = fp->fp_img;
    fp->fp_img = memory;
    const RGL_Error code = read_planes(volume, name, fp, stats, flag, header_scale);
    fp->fp_img = stream;
    std::fclose(memory);
    return code;
}

// Reads the image into a new volume; the volume, or null with *code set. The image is opened
// and its length checked before the volume is allocated: a plain file by its size, a compressed
// one by the length its gzip trailer announces, or else by collecting its voxels first.
RGL_Pixels*** read_volume(const std::string& name, RGL_Fptrs* fp, RGL_Key_info* stats, int* flag,
                          float header_scale, const char* infile, RGL_Error* code)
{
    const uint64_t voxels = uint64_t(stats->x_dim) * stats->y_dim * stats->z_dim;
    const uint64_t plane_bytes = uint64_t(stats->x_dim) * stats->y_dim * (stats->bits / 8);
    const uint64_t stored = plane_bytes * stats->z_dim;
    if (voxels > 0xFFFFFFFFu) {  // more than the library's arrays can index
        *code = report_allocation_failure(infile);
        return nullptr;
    }
    position_plane(0, name, fp, stats, flag);
    *code = fp->errcode;
    if (*code != 0)
        return nullptr;
    const uint64_t announced =
        rgl_detail::announced_size(fp->fp_img, fp->image_was_compressed, name.c_str());
    unsigned char* collected = nullptr;
    if (announced < stored) {
        if (!fp->image_was_compressed) {
            *code = report_plane_failure(static_cast<uint32_t>(announced / plane_bytes), name,
                                         RGL_READ_IMAGE_FILE_ERROR);
            return nullptr;
        }
        collected = collect_stored_voxels(stored, plane_bytes, announced, name, fp, infile, code);
        if (collected == nullptr)
            return nullptr;
    }
    RGL_Pixels*** volume = RGL_create_vol3(stats->x_dim, stats->y_dim, stats->z_dim);
    if (volume == nullptr)
        *code = report_allocation_failure(infile);
    else if (collected != nullptr)
        *code = read_planes_from(collected, stored, volume, name, fp, stats, flag, header_scale,
                                 infile);
    else
        *code = read_planes(volume, name, fp, stats, flag, header_scale);
    std::free(collected);
    if (*code != 0 && volume != nullptr) {
        RGL_free_vol3(volume);
        volume = nullptr;
    }
    return volume;
}

RGL_Pixels*** fail(RGL_Error* errcode, RGL_Error code)
{
    *errcode = code;
    return nullptr;
}

}  // namespace

RGL_Pixels*** RGL_load(const char* infile, RGL_Key_info* stats, RGL_Boolean binaryok,
                       RGL_Error* errcode)
{
    *errcode = 0;
    RGL_Fptrs fp;
    int flag[3] = {0, 0, 0};
    const float header_scale = RGL_open_header(infile, &fp, stats, flag);
    const RGL_Error header_code = fp.errcode;
    if (header_code != 0) {
        RGL_close_header(&fp);
        return fail(errcode, header_code);
    }
    if (stats->bits == 1) {
        RGL_close_header(&fp);
        if (fp.errcode != 0) {
            RGL_PRINT_LOCATION();
            std::printf("Failed to close a header associated with %s\n", infile);
            return fail(errcode, fp.errcode);
        }
        if (binaryok)
            return RGL_load1(infile, stats, errcode);
        RGL_PRINT_LOCATION();
        std::printf("%s is a 1-bit per pixel file and was therefore not loaded\n", infile);
        return fail(errcode, RGL_READ_BINARYASNON_FILE_ERROR);
    }
    std::string name;
    if (!rgl_detail::analyze_member_name(name, infile, ".img")) {
        RGL_close_header(&fp);
        return fail(errcode, report_allocation_failure(infile));
    }
    RGL_Error code = 0;
    RGL_Pixels*** volume = read_volume(name, &fp, stats, flag, header_scale, infile, &code);
    if (volume != nullptr) {
        drain(fp.fp_img);
        RGL_close_header(&fp);
        if (fp.errcode != 0) {
            RGL_PRINT_LOCATION();
            std::printf("failed to close the image or header file %s\n", name.c_str());
            code = fp.errcode;
            RGL_free_vol3(volume);
            volume = nullptr;
        }
    } else {
        RGL_close_header(&fp);
    }
    if (volume == nullptr)
        return fail(errcode, code);
    stats->bits = 16;
    return volume;
}
