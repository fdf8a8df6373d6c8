// In-plane affine model with a fixed determinant: five free entries, ef[1][1] follows from them
// so that the in-plane area change stays that of the voxel sizes.
#include <algorithm>

#include "linear/linear_model_support.h"
#include "registration/rgl_linear.h"

namespace {

// The in-plane determinant the model keeps: standard over reslice voxel area, the standard
// voxel taken as cubic with the smallest edge when zooming.
double fixed_determinant(const RGL_Key_info* reslice_info, const RGL_Key_info* standard_info,
                         const RGL_Boolean zooming)
{
    const double reslice_area = reslice_info->x_size * reslice_info->y_size;
    if (!zooming)
        return standard_info->x_size * standard_info->y_size / reslice_area;
    const double pixel_size_s =
        std::min(std::min(standard_info->x_size, standard_info->y_size), standard_info->z_size);
    return pixel_size_s * pixel_size_s / reslice_area;
}

}  // namespace

void RGL_uv2D5(const double* i, double** ef, double*** def, double**** eef,
               const RGL_Key_info* reslice_info, const RGL_Key_info* standard_info,
               const RGL_Boolean zooming)
{
    static constexpr rgl_linear::MatrixEntry kEntries[5] = {{0, 0}, {1, 0}, {3, 0}, {0, 1}, {3, 1}};
    rgl_linear::direct_model(i, kEntries, 5, true, ef, def, eef);

    const double determinant = fixed_determinant(reslice_info, standard_info, zooming);
    const double numerator = i[1] * i[3] + determinant;
    ef[1][1] = numerator / i[0];
    def[1][1][0] = -numerator / (i[0] * i[0]);
    def[1][1][1] = i[3] / i[0];
    def[1][1][3] = i[1] / i[0];
    eef[1][1][0][0] = 2.0 * numerator / (i[0] * i[0] * i[0]);
    eef[1][1][1][0] = -i[3] / (i[0] * i[0]);
    eef[1][1][3][0] = -i[1] / (i[0] * i[0]);
    eef[1][1][3][1] = 1.0 / i[0];
}
