/*
 * Rescales a floating brain into the value range of a chosen stored type and writes it through
 * writeVolume. writeEncoded switches on the encoding's kind to the matching instantiation of
 * writeAs, which maps positive voxels linearly from (0, largest] onto the encoding's low..high
 * range. findEncoding looks names up in the static table from sampleEncodings and returns pointers
 * into it, which remain valid until the program ends.
 */
#include "tools/sample_atlas/encoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace {

template <class T>
bool writeAs(const std::string& file, const Grid& grid, const std::vector<float>& brain,
             const Encoding& e, const std::string& description)
{
    // Starting at 0 means that when no voxel is positive, largest stays 0; every voxel is then
    // skipped below, so no division by zero happens.
    float largest = 0.0f;
    for (float v : brain)
        largest = std::max(largest, v);
    std::vector<T> stored(brain.size(), T(0));
    for (size_t i = 0; i < brain.size(); ++i) {
        if (!(brain[i] > 0.0f))
            continue;
        // The largest voxel maps to high. For uint8 with largest 200, v = 100 gives 127.5, which
        // is stored as 128. For float32-offset, values just above 0 land near 1000 while
        // background stays 0.
        const double value = e.low + (e.high - e.low) * double(brain[i]) / double(largest);
        stored[i] =
            std::is_integral<T>::value ? static_cast<T>(std::lround(value)) : static_cast<T>(value);
    }
    return writeVolume<T>(file, grid, stored, description);
}

}  // namespace

const std::vector<Encoding>& sampleEncodings()
{
    // The names are all distinct, so the first match in findEncoding is the only match.
    static const std::vector<Encoding> encodings = {
        {"uint8", VoxelKind::Uint8, 0.0, 255.0, "8-bit, 0..255"},
        {"int16-small", VoxelKind::Int16, 0.0, 130.0, "signed 16-bit, 0..130 (an 8-bit scan)"},
        {"int16", VoxelKind::Int16, 0.0, 23000.0, "signed 16-bit, 0..23000"},
        {"uint16", VoxelKind::Uint16, 0.0, 60000.0, "unsigned 16-bit, 0..60000"},
        {"int32", VoxelKind::Int32, 0.0, 3000000.0, "signed 32-bit, 0..3000000"},
        {"float32-unit", VoxelKind::Float32, 0.0, 1.0, "float, 0..1"},
        {"float32-offset", VoxelKind::Float32, 1000.0, 6000.0, "float, brain 1000..6000"},
        {"float64", VoxelKind::Float64, 0.0, 800.0, "double, 0..800"},
    };
    return encodings;
}

const Encoding* findEncoding(const std::string& name)
{
    for (const Encoding& e : sampleEncodings())
        if (name == e.name)
            return &e;
    return nullptr;
}

bool writeEncoded(const std::string& file, const Grid& grid, const std::vector<float>& brain,
                  const Encoding& e, const std::string& description)
{
    switch (e.kind) {
    case VoxelKind::Uint8: return writeAs<uint8_t>(file, grid, brain, e, description);
    case VoxelKind::Int16: return writeAs<int16_t>(file, grid, brain, e, description);
    case VoxelKind::Uint16: return writeAs<uint16_t>(file, grid, brain, e, description);
    case VoxelKind::Int32: return writeAs<int32_t>(file, grid, brain, e, description);
    case VoxelKind::Float32: return writeAs<float>(file, grid, brain, e, description);
    case VoxelKind::Float64: return writeAs<double>(file, grid, brain, e, description);
    }
    // This is reached only for a kind value outside the listed enumerators.
    return false;
}
