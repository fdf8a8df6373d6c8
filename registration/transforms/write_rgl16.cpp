// Writing of a ".rgl" file.
#include <cmath>

#include "registration/rgl_errors.h"
#include "registration/rgl_transform.h"
#include "transforms/transform_records.h"

namespace {

const char* const kUnit = "write_rgl16";

// Rows 0-2 of a matrix for standard voxels of size m are stored divided by (size / m) on
// every axis whose size differs from m by more than 0.0001.
void normalise_to_smallest_voxel(RGL_Rgl16& record)
{
    const double m = rgl_record::smallest_voxel_size(record.s);
    const double sizes[3] = {record.s.x_size, record.s.y_size, record.s.z_size};
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(sizes[a] - m) > 0.0001) {
            const double ratio = sizes[a] / m;
            for (int c = 0; c < 4; ++c)
                record.e[a][c] /= ratio;
        }
    }
}

}  // namespace

RGL_Error RGL_write_rgl16(const char* filename, RGL_Boolean ow, double** e, RGL_Boolean zooming,
                          const RGL_Rgl16* rgl1)
{
    RGL_Rgl16 record = *rgl1;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            record.e[r][c] = e[r][c];
    if (!zooming)
        normalise_to_smallest_voxel(record);

    unsigned char bytes[rgl_record::kRgl16Size];
    rgl_record::encode_rgl16(record, bytes);
    const rgl_record::WriterMessages messages = {"Failed to write output .rgl file %s\n",
                                                 "error writing .rgl file %s\n"};
    return rgl_record::write_record_file(
        kUnit, filename, ow, messages, RGL_WRITE_RGL_FILE_ERROR, [&bytes](std::FILE* fp) {
            return std::fwrite(bytes, 1, sizeof bytes, fp) == sizeof bytes;
        });
}
