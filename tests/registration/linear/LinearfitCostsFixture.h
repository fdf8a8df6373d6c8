// Synthetic volume pairs and parameter sets shared by the ratio-image-uniformity and rescaled
// least-squares cost tests: a smooth sampled volume whose used voxels lie well inside the
// interpolated volume under every test mapping, so that small parameter steps move no sample
// across the border.
#pragma once

#include "tests/registration/LinearfitTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace lftest {

// Sampled and interpolated volumes, 3-D (planes > 2) or in-plane (3 planes each).
struct CostVolumes
{
    Volume sampled;
    Volume interpolated;

    explicit CostVolumes(bool in_plane)
        : sampled(14, 13, in_plane ? 3 : 12), interpolated(16, 15, in_plane ? 3 : 13)
    {
        sampled.fill([](unsigned i, unsigned j, unsigned k) {
            if (i < 2 || i > 11 || j < 2 || j > 10 || (k > 0 && (k < 2 || k > 9)))
                return 0.0;
            return blob(i, j, k, 7.0, 6.5, 5.5, 3.5, 20000.0, 300.0);
        });
        interpolated.fill([](unsigned i, unsigned j, unsigned k) {
            return blob(i, j, k, 8.3, 7.1, 6.4, 4.0, 15000.0, 500.0) +
                   3000.0 * std::sin(0.7 * i) * std::cos(0.5 * j) + 200.0 * k;
        });
    }
};

// One member with a model that feeds it, and parameters at which to differentiate.
struct MemberCase
{
    std::string name;
    RGL_LinearCost* uv;
    RGL_LinearCost* qv;
    RGL_SpatialModel* model;
    std::vector<double> params;  // spatial parameters
    bool in_plane;
};

inline const std::vector<double>& affine12()
{
    // Entries chosen so that no used voxel maps onto a whole coordinate, where the
    // interpolant has a kink.
    static const std::vector<double> p = {0.9531, 0.0417, -0.0293, 1.1372,  -0.0511, 1.0236,
                                          0.0619, 0.8743, 0.0213,  -0.0387, 0.9718,  0.7129};
    return p;
}

inline std::vector<double> perspective15()
{
    std::vector<double> p = affine12();
    p.insert(p.end(), {0.00217, -0.00131, 0.00153});
    return p;
}

inline const std::vector<double>& rigid6()
{
    static const std::vector<double> p = {0.03, -0.02, 0.05, 0.7, -0.4, 0.3};
    return p;
}

inline const std::vector<double>& affine2D6()
{
    static const std::vector<double> p = {0.9531, 0.0417, 1.1372, -0.0511, 1.0236, 0.8743};
    return p;
}

inline std::vector<double> perspective2D8()
{
    std::vector<double> p = affine2D6();
    p.insert(p.end(), {0.00217, -0.00153});
    return p;
}

inline const std::vector<double>& rigid2D3()
{
    static const std::vector<double> p = {0.05, 0.7, -0.4};
    return p;
}

// Finite-difference steps for a member's spatial parameters (then `extra` ones, such as the
// scale): 1e-6, and 1e-8 for the perspective entries, which move far voxels the most.
inline std::vector<double> member_steps(const MemberCase& c, size_t extra = 0)
{
    size_t first_perspective = SIZE_MAX;
    if (c.model == RGL_uv3D15)
        first_perspective = 12;
    else if (c.model == RGL_uv2D8)
        first_perspective = 6;
    std::vector<double> steps = steps_for(c.params.size(), 1e-6, first_perspective, 1e-8);
    steps.insert(steps.end(), extra, 1e-6);
    return steps;
}

}  // namespace lftest
