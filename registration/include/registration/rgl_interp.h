// Point interpolators: the value of a 16-bit volume at one real-valued position, multiplied by an
// intensity scale and converted back to a voxel value. Positions are in voxel units with voxel
// centres on whole numbers; callers keep them inside the volume (0 <= p <= dim - 1).
#pragma once

#include "registration/rgl_types.h"

// Interpolator within plane k of a volume (2-D parameter list).
typedef RGL_Pixels (*RGL_Interp2D)(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                                   double y_p, unsigned int k, double scale,
                                   const unsigned int* window, double pi);

// Interpolator at a 3-D position (3-D parameter list).
typedef RGL_Pixels (*RGL_Interp3D)(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                                   double y_p, double z_p, double scale, const unsigned int* window,
                                   double pi);

// Nearest neighbour: index floor(p + 0.5) on every interpolated axis.
RGL_Pixels RGL_interp_nn_2D(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p, double y_p,
                            unsigned int k, double scale, const unsigned int* window, double pi);
RGL_Pixels RGL_interp_nn_3D(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p, double y_p,
                            double z_p, double scale, const unsigned int* window, double pi);

// Linear: two neighbours per axis, only the lower one on a whole-number position.
RGL_Pixels RGL_interp_lin_2D(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                             double y_p, unsigned int k, double scale, const unsigned int* window,
                             double pi);
RGL_Pixels RGL_interp_lin_3D(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                             double y_p, double z_p, double scale, const unsigned int* window,
                             double pi);

// Windowed sinc in plane k; window = {x, y} half-widths.
RGL_Pixels RGL_interp_wsinc_2D(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                               double y_p, unsigned int k, double scale, const unsigned int* window,
                               double pi);
// Windowed sinc on all three axes; window = {x, y, z}.
RGL_Pixels RGL_interp_wsinc_3D(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                               double y_p, double z_p, double scale, const unsigned int* window,
                               double pi);
// Windowed sinc in x and y, linear along z; window = {x, y}.
RGL_Pixels RGL_interp_wsinc_xy(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                               double y_p, double z_p, double scale, const unsigned int* window,
                               double pi);
// Windowed sinc in x and z, linear along y; window = {x, z}.
RGL_Pixels RGL_interp_wsinc_xz(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                               double y_p, double z_p, double scale, const unsigned int* window,
                               double pi);
// Windowed sinc in y and z, linear along x; window = {y, z}.
RGL_Pixels RGL_interp_wsinc_yz(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                               double y_p, double z_p, double scale, const unsigned int* window,
                               double pi);

// Sinc weight with a raised-cosine window that reaches 0 at |alpha| = kern; 1 at alpha 0.
double wsinc(double alpha, double pi, unsigned int kern);
