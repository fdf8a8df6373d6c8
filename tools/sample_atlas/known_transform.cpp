#include "tools/sample_atlas/known_transform.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>

#include "registration/rgl_alloc.h"
#include "registration/rgl_transform.h"
#include "registration/rgl_warp.h"
#include "tools/sample_atlas/sample_subject.h"

namespace {

// The transformation's linear part and shift are the sample subject's affine map (the default
// recipe: rotations of 3, -2 and 4 degrees, scalings of 1.04, 0.97 and 1.02, a shift of
// (3, -2, 2.5) mm), followed by a second-order bend.
// The bend per output axis on the terms x^2, xy, y^2, xz, yz, z^2 (1/mm): about
// 2-3 mm of displacement at the edge of the brain.
constexpr double kBend[3][6] = {{0.0, 0.0, 4e-4, -3e-4, 0.0, 0.0},
                                {3e-4, 0.0, 0.0, 0.0, 2e-4, 0.0},
                                {0.0, -4e-4, 0.0, 0.0, 0.0, 3e-4}};

// A polynomial in the three voxel indices: exponents (x, y, z) -> coefficient.
class Poly
{
public:
    typedef std::array<int, 3> Powers;
    Poly() = default;
    Poly(double constant) { terms_[{0, 0, 0}] = constant; }  // NOLINT: numbers mix in freely
    static Poly linear(int axis, double slope, double offset)
    {
        Poly p(offset);
        Powers powers{0, 0, 0};
        powers[axis] = 1;
        p.terms_[powers] = slope;
        return p;
    }
    double coefficient(const Powers& powers) const
    {
        const auto it = terms_.find(powers);
        return it == terms_.end() ? 0.0 : it->second;
    }
    friend Poly operator+(const Poly& a, const Poly& b)
    {
        Poly sum = a;
        for (const auto& term : b.terms_)
            sum.terms_[term.first] += term.second;
        return sum;
    }
    friend Poly operator*(const Poly& a, const Poly& b)
    {
        Poly product;
        for (const auto& s : a.terms_)
            for (const auto& t : b.terms_) {
                const Powers powers{s.first[0] + t.first[0], s.first[1] + t.first[1],
                                    s.first[2] + t.first[2]};
                product.terms_[powers] += s.second * t.second;
            }
        return product;
    }

private:
    std::map<Powers, double> terms_;
};

// The map, written once for numbers and for polynomials.
template <class T>
std::array<T, 3> mapPoint(const std::array<T, 3>& u)
{
    static const SubjectRecipe recipe;
    static const Matrix3 m = rotationScaleMatrix(recipe.rotationDegrees, recipe.scale);
    const T quadratic[6] = {u[0] * u[0], u[0] * u[1], u[1] * u[1],
                            u[0] * u[2], u[1] * u[2], u[2] * u[2]};
    std::array<T, 3> a;
    for (int r = 0; r < 3; ++r) {
        T value = T(recipe.shiftMm[r]);
        for (int c = 0; c < 3; ++c)
            value = value + T(m[r][c]) * u[c];
        for (int t = 0; t < 6; ++t)
            value = value + T(kBend[r][t]) * quadratic[t];
        a[r] = value;
    }
    return a;
}

double centreMm(const Grid& grid, int axis)
{
    const int n[3] = {grid.nx, grid.ny, grid.nz};
    return grid.voxel * (n[axis] - 1) / 2.0;
}

// The atlas voxel position of a subject voxel, straight from the millimetre definition.
std::array<double, 3> atlasVoxelOf(const Grid& grid, const std::array<double, 3>& voxel)
{
    std::array<double, 3> u;
    for (int m = 0; m < 3; ++m)
        u[m] = grid.voxel * voxel[m] - centreMm(grid, m);
    std::array<double, 3> a = atlasPointOf(u);
    for (int m = 0; m < 3; ++m)
        a[m] = (a[m] + centreMm(grid, m)) / grid.voxel;
    return a;
}

// The library's evaluation of the rows agrees with the definition at the grid's corners and
// centre (a wrong term order or expansion would show here).
bool rowsAgree(const Grid& grid, double** rows)
{
    double dx[kQuadraticTerms];
    for (int corner = 0; corner < 9; ++corner) {
        const std::array<double, 3> voxel =
            corner == 8 ? std::array<double, 3>{grid.nx / 2.0, grid.ny / 3.0, grid.nz / 4.0}
                        : std::array<double, 3>{double((corner & 1) ? grid.nx - 1 : 0),
                                                double((corner & 2) ? grid.ny - 1 : 0),
                                                double((corner & 4) ? grid.nz - 1 : 0)};
        const std::array<double, 3> expected = atlasVoxelOf(grid, voxel);
        double got[3];
        RGL_warp3D(rows, voxel[0], voxel[1], voxel[2], &got[0], &got[1], &got[2], 2, dx);
        for (int m = 0; m < 3; ++m)
            if (std::fabs(got[m] - expected[m]) > 1e-6)
                return false;
    }
    return true;
}

bool copyName(char (&field)[RGL_RECORD_TEXT_SIZE], const std::string& name)
{
    if (name.size() >= RGL_RECORD_TEXT_SIZE) {
        std::cerr << "path too long for a .warp file (at most " << RGL_RECORD_TEXT_SIZE - 1
                  << " characters): " << name << std::endl;
        return false;
    }
    std::memcpy(field, name.c_str(), name.size() + 1);
    return true;
}

}  // namespace

std::array<double, 3> atlasPointOf(const std::array<double, 3>& subject)
{
    return mapPoint<double>(subject);
}

WarpRows warpRowsFor(const Grid& grid)
{
    std::array<Poly, 3> u;
    for (int m = 0; m < 3; ++m)
        u[m] = Poly::linear(m, grid.voxel, -centreMm(grid, m));
    const std::array<Poly, 3> a = mapPoint<Poly>(u);
    WarpRows rows{};
    for (int r = 0; r < 3; ++r) {
        const Poly voxel = (a[r] + Poly(centreMm(grid, r))) * Poly(1.0 / grid.voxel);
        int t = 0;  // terms by degree, then power of z, then power of y
        for (int degree = 0; degree <= 2; ++degree)
            for (int pz = 0; pz <= degree; ++pz)
                for (int py = 0; py <= degree - pz; ++py)
                    rows[r][t++] = voxel.coefficient({degree - pz - py, py, pz});
    }
    return rows;
}

bool writeKnownWarp(const std::string& file, const Grid& grid, const std::string& subjectName,
                    const std::string& atlasBrain)
{
    RGL_Warp header{};
    header.order = 2;
    header.coeffp = kQuadraticTerms;
    header.coord = 3;
    const RGL_Key_info info{16,         unsigned(grid.nx), unsigned(grid.ny), unsigned(grid.nz),
                            grid.voxel, grid.voxel,        grid.voxel};
    header.s = info;
    header.r = info;
    if (!copyName(header.s_file, subjectName) || !copyName(header.r_file, atlasBrain))
        return false;
    std::snprintf(header.comment, sizeof header.comment, "%s", "known sample transform");

    const WarpRows values = warpRowsFor(grid);
    double** rows = RGL_matrix2(kQuadraticTerms, 3);
    if (rows == nullptr) {
        std::cerr << "out of memory" << std::endl;
        return false;
    }
    for (int r = 0; r < 3; ++r)
        for (int t = 0; t < kQuadraticTerms; ++t)
            rows[r][t] = values[r][t];
    bool ok = rowsAgree(grid, rows);
    if (!ok)
        std::cerr << "internal error: warp coefficients disagree with the transform" << std::endl;
    ok = ok && RGL_write_rglw(file.c_str(), 1, rows, &header) == 0;
    RGL_free_2(rows);
    return ok;
}
