// Shared pieces of the spatial transformation models: clearing the matrix and its derivative
// arrays, and the models whose parameters are matrix entries themselves.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include "registration/rgl_types.h"

namespace rgl_linear {

// Position of one parameter in the model matrix: ef[m][n].
struct MatrixEntry
{
    unsigned int m;
    unsigned int n;
};

// ef becomes all zero but ef[3][3] = 1 (and ef[2][2] = 1 for an in-plane model); every
// def[m][n][k] and eef[m][n][k][l] (l <= k < parameters) becomes 0.
inline void clear_model(double** ef, double*** def, double**** eef, unsigned int parameters,
                        bool in_plane)
{
    for (unsigned int m = 0; m < 4; ++m)
        for (unsigned int n = 0; n < 4; ++n) {
            ef[m][n] = 0.0;
            for (unsigned int k = 0; k < parameters; ++k) {
                def[m][n][k] = 0.0;
                for (unsigned int l = 0; l <= k; ++l)
                    eef[m][n][k][l] = 0.0;
            }
        }
    ef[3][3] = 1.0;
    if (in_plane)
        ef[2][2] = 1.0;
}

// A model whose parameter k is the matrix entry entries[k]: that entry equals i[k] with
// derivative 1, everything else is constant.
inline void direct_model(const double* i, const MatrixEntry* entries, unsigned int parameters,
                         bool in_plane, double** ef, double*** def, double**** eef)
{
    clear_model(ef, def, eef, parameters, in_plane);
    for (unsigned int k = 0; k < parameters; ++k) {
        ef[entries[k].m][entries[k].n] = i[k];
        def[entries[k].m][entries[k].n][k] = 1.0;
    }
}

// The in-plane affine entries shared by the 2-D direct models, in parameter order.
constexpr MatrixEntry kInPlaneEntries[8] = {{0, 0}, {1, 0}, {3, 0}, {0, 1},
                                            {1, 1}, {3, 1}, {0, 3}, {1, 3}};

// The 3-D entries: parameter k is ef[k mod 4][k div 4], then the perspective entries.
constexpr MatrixEntry kSpatialEntries[15] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1},
                                             {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2},
                                             {2, 2}, {3, 2}, {0, 3}, {1, 3}, {2, 3}};

}  // namespace rgl_linear
