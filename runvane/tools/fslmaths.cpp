// "fslmaths.sh INPUT -div NUMBER OUTPUT": divides every voxel of a volume by a number.
// Integer voxels keep their type: the quotient is truncated toward zero.
#include "vol3d/volumeloader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

namespace {

// Computes the quotient in double for every type; floating types take it as it is, while integer
// types are clamped to their range and then truncated.
template <class T>
T DividedValue(T value, double divisor)
{
    const double quotient = static_cast<double>(value) / divisor;
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(quotient);
    } else {
        // Dividing by a number between -1 and 1 can leave the type's range: saturate.
        if (quotient >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        // For unsigned types the minimum is 0, so a negative quotient gives 0: unsigned char 10
        // divided by -2 is -5, which is stored as 0.
        if (quotient <= static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        // Truncation rounds toward zero: int -7 divided by 2 is -3.5, which is stored as -3.
        return static_cast<T>(std::trunc(quotient));
    }
}

// Divides in place only when the volume holds voxels of type T; false tells the caller to try the
// next type.
template <class T>
bool DivideIf(Vol3DBase& volume, double divisor)
{
    auto* typed = dynamic_cast<Vol3D<T>*>(&volume);
    if (!typed)
        return false;
    T* voxel = typed->data();
    for (int64_t i = 0, n = typed->voxelCount(); i < n; ++i)
        voxel[i] = DividedValue(voxel[i], divisor);
    return true;
}

// The types are tried in turn, and the chain stops at the first match; false means the voxels are
// of none of these eight types.
bool Divide(Vol3DBase& volume, double divisor)
{
    return DivideIf<unsigned char>(volume, divisor) || DivideIf<signed char>(volume, divisor) ||
           DivideIf<unsigned short>(volume, divisor) || DivideIf<short>(volume, divisor) ||
           DivideIf<unsigned int>(volume, divisor) || DivideIf<int>(volume, divisor) ||
           DivideIf<float>(volume, divisor) || DivideIf<double>(volume, divisor);
}

bool ParseNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    // Rejects empty text, trailing characters such as "2x", and the infinities or NaN that strtod
    // accepts.
    return end != text && *end == '\0' && std::isfinite(value);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || std::string(argv[2]) != "-div") {
        std::fprintf(stderr, "usage: fslmaths.sh INPUT -div NUMBER OUTPUT\n");
        return 1;
    }
    double divisor = 0.0;
    // Zero is refused here, and so is -0, because it compares equal to 0.0.
    if (!ParseNumber(argv[3], divisor) || divisor == 0.0) {
        std::fprintf(stderr, "fslmaths.sh: invalid divisor %s\n", argv[3]);
        return 1;
    }
    std::unique_ptr<Vol3DBase> volume(VolumeLoader::load(argv[1]));
    if (!volume) {
        std::fprintf(stderr, "fslmaths.sh: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!Divide(*volume, divisor)) {
        std::fprintf(stderr, "fslmaths.sh: voxel type of %s is not a number\n", argv[1]);
        return 1;
    }
    if (!volume->write(argv[4])) {
        std::fprintf(stderr, "fslmaths.sh: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
