#include "quadrel/saved_transforms.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_transform.h"

namespace {

// Exponents (x, y, z) of the warp terms in the library's order: by degree, then by the power of
// z, then of y, ascending (1, x, y, z, x^2, xy, y^2, xz, yz, z^2, ...).
struct Exponents
{
    unsigned e[3];
};

std::vector<Exponents> termsUpTo(unsigned order)
{
    std::vector<Exponents> terms;
    for (unsigned degree = 0; degree <= order; ++degree)
        for (unsigned z = 0; z <= degree; ++z)
            for (unsigned y = 0; y + z <= degree; ++y)
                terms.push_back({{degree - y - z, y, z}});
    return terms;
}

unsigned termIndex(const unsigned e[3])
{
    const unsigned degree = e[0] + e[1] + e[2];
    const unsigned before = degree * (degree + 1) * (degree + 2) / 6;
    return before + e[2] * (degree + 1) - e[2] * (e[2] - 1) / 2 + e[1];
}

double power(double base, unsigned exponent)
{
    double result = 1.0;
    for (unsigned i = 0; i < exponent; ++i)
        result *= base;
    return result;
}

double binomial(unsigned n, unsigned k)
{
    double result = 1.0;
    for (unsigned i = 1; i <= k; ++i)
        result = result * double(n - k + i) / double(i);
    return result;
}

// The standard description of the grid before the rearrangement.
void describeGridBefore(RGL_Key_info& s, const AxisRearrangement& axes)
{
    const uint32_t dims[3] = {s.x_dim, s.y_dim, s.z_dim};
    const double sizes[3] = {s.x_size, s.y_size, s.z_size};
    uint32_t oldDims[3];
    double oldSizes[3];
    for (int k = 0; k < 3; ++k) {
        oldDims[axes.from[k]] = dims[k];
        oldSizes[axes.from[k]] = sizes[k];
    }
    s.x_dim = oldDims[0];
    s.y_dim = oldDims[1];
    s.z_dim = oldDims[2];
    s.x_size = oldSizes[0];
    s.y_size = oldSizes[1];
    s.z_size = oldSizes[2];
}

void storeName(char (&field)[RGL_RECORD_TEXT_SIZE], const std::string& name)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

template <class Record>
void nameFiles(Record& record, const TransformOrigin& origin)
{
    storeName(record.s_file, origin.subjectFile);
    storeName(record.r_file, origin.atlasFile);
}

// Whether a transform was saved; a failure is reported, and memory running out ends the run as
// it does anywhere else.
bool written(RGL_Error code, const std::string& to)
{
    if (code == 0)
        return true;
    if (code == RGL_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();
    std::cerr << "error writing " << to << std::endl;
    return false;
}

// Coefficient rows of a warp read by RGL_read_rglw, released however the saving ends.
struct RowsReleased
{
    void operator()(double** rows) const { RGL_free_2(rows); }
};

}  // namespace

std::string recordedName(const std::string& file)
{
    constexpr size_t kLongest = RGL_RECORD_TEXT_SIZE - 1;
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(file, error).lexically_normal().string();
    // Memory running out is not a name to record as given.
    if (error == std::errc::not_enough_memory)
        throw std::bad_alloc();
    if (!error && absolute.size() <= kLongest)
        return absolute;
    return file.size() <= kLongest ? file : std::string();
}

void linearBeforeRearrangement(double e[4][4], const AxisRearrangement& axes,
                               const unsigned dims[3], const double sizes[3])
{
    // Standard positions u of the rearranged grid from those of the grid before, in units of the
    // smallest voxel size m: u[k] = +-u_before[from[k]] (+ (dims[k] - 1) * sizes[k] / m when
    // read backwards), as a row-vector map (u_before, 1) * E; the matrix becomes E * e.
    const double m = std::min({sizes[0], sizes[1], sizes[2]});
    double map[4][4] = {};
    map[3][3] = 1.0;
    for (int k = 0; k < 3; ++k) {
        map[axes.from[k]][k] = axes.reversed[k] ? -1.0 : 1.0;
        map[3][k] = axes.reversed[k] ? double(dims[k] - 1) * sizes[k] / m : 0.0;
    }
    double result[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int l = 0; l < 4; ++l)
                sum += map[i][l] * e[l][j];
            result[i][j] = sum;
        }
    std::memcpy(e, result, sizeof result);
}

void warpBeforeRearrangement(double** rows, unsigned order, const AxisRearrangement& axes,
                             const unsigned dims[3])
{
    // Each rearranged coordinate is p[k] = sign[k] * a[from[k]] + offset[k]; every term
    // p^e expands by the binomial theorem into terms of a of no higher degree.
    const std::vector<Exponents> terms = termsUpTo(order);
    double sign[3], offset[3];
    for (int k = 0; k < 3; ++k) {
        sign[k] = axes.reversed[k] ? -1.0 : 1.0;
        offset[k] = axes.reversed[k] ? double(dims[k]) - 1.0 : 0.0;
    }
    std::vector<double> result(3 * terms.size(), 0.0);
    for (const Exponents& term : terms) {
        const unsigned t = termIndex(term.e);
        unsigned j[3];
        for (j[0] = 0; j[0] <= term.e[0]; ++j[0])
            for (j[1] = 0; j[1] <= term.e[1]; ++j[1])
                for (j[2] = 0; j[2] <= term.e[2]; ++j[2]) {
                    double factor = 1.0;
                    unsigned before[3];
                    for (int k = 0; k < 3; ++k) {
                        factor *= binomial(term.e[k], j[k]) * power(sign[k], j[k]) *
                                  power(offset[k], term.e[k] - j[k]);
                        before[axes.from[k]] = j[k];
                    }
                    if (factor == 0.0)
                        continue;
                    const unsigned target = termIndex(before);
                    for (int row = 0; row < 3; ++row)
                        result[row * terms.size() + target] += rows[row][t] * factor;
                }
    }
    for (int row = 0; row < 3; ++row)
        std::copy(result.begin() + row * terms.size(), result.begin() + (row + 1) * terms.size(),
                  rows[row]);
}

bool saveLinearTransform(const std::string& from, const std::string& to,
                         const TransformOrigin& origin)
{
    RGL_Rgl16 record;
    if (const RGL_Error code = RGL_read_rgl16(from.c_str(), &record))
        return written(code, to);
    if (!origin.subjectAxes.isIdentity()) {
        const unsigned dims[3] = {record.s.x_dim, record.s.y_dim, record.s.z_dim};
        const double sizes[3] = {record.s.x_size, record.s.y_size, record.s.z_size};
        linearBeforeRearrangement(record.e, origin.subjectAxes, dims, sizes);
        describeGridBefore(record.s, origin.subjectAxes);
    }
    nameFiles(record, origin);
    double* e[4] = {record.e[0], record.e[1], record.e[2], record.e[3]};
    return written(RGL_write_rgl16(to.c_str(), 1, e, 1, &record), to);
}

bool saveWarpTransform(const std::string& from, const std::string& to,
                       const TransformOrigin& origin)
{
    RGL_Warp header;
    RGL_Error error = 0;
    const std::unique_ptr<double*, RowsReleased> rows(RGL_read_rglw(from.c_str(), &header, &error));
    if (rows == nullptr)
        return written(error != 0 ? error : RGL_UNSPECIFIED_FILE_READ_ERROR, to);
    if (!origin.subjectAxes.isIdentity()) {
        if (header.coord != 3) {
            std::cerr << "a two-dimensional warp cannot be turned back to the subject's axes"
                      << std::endl;
            return false;
        }
        const unsigned dims[3] = {header.s.x_dim, header.s.y_dim, header.s.z_dim};
        warpBeforeRearrangement(rows.get(), header.order, origin.subjectAxes, dims);
        describeGridBefore(header.s, origin.subjectAxes);
    }
    nameFiles(header, origin);
    return written(RGL_write_rglw(to.c_str(), 1, rows.get(), &header), to);
}
