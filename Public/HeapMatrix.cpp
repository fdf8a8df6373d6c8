// Instances of the volume template and the file helpers shared by its element types.
#include "Public/HeapMatrix.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Public/mcPublic.h"

// Explicitly instantiates the volume template for its five element types, and the converting,
// box-copy and resampling functions for the listed type pairs. The header declares the class
// instances extern, so other files link against these instead of compiling their own. The
// HeapMatrixFile helpers hold the file logic that does not depend on T: choosing a layout from the
// path, reading and writing the three dimensions, measuring what the stream still holds, and
// checking a shape against that count. Dimensions read from a file can thus be checked before any
// storage is sized from them.
template class HeapMatrix3D<unsigned char>;
template class HeapMatrix3D<short>;
template class HeapMatrix3D<int32_t>;
template class HeapMatrix3D<float>;
template class HeapMatrix3D<double>;

template void Copy3DMatrix<unsigned char, short>(HeapMatrix3D<unsigned char>&,
                                                 HeapMatrix3D<short>&);
template void Copy3DMatrix<short, unsigned char>(HeapMatrix3D<short>&,
                                                 HeapMatrix3D<unsigned char>&);
template void Copy3DMatrix<double, short>(HeapMatrix3D<double>&, HeapMatrix3D<short>&);
template void Copy3DMatrix<float, unsigned char>(HeapMatrix3D<float>&,
                                                 HeapMatrix3D<unsigned char>&);
template void CopyMatrix3D<unsigned char, short>(HeapMatrix3D<unsigned char>&,
                                                 const HeapMatrix3D<short>&);
template void CopyMatrix3D<short, unsigned char>(HeapMatrix3D<short>&,
                                                 const HeapMatrix3D<unsigned char>&);
template void CopySubMatrix3D<unsigned char>(HeapMatrix3D<unsigned char>&,
                                             HeapMatrix3D<unsigned char>&, const Rect3D<int>&);
template void CopySubMatrix3D<short>(HeapMatrix3D<short>&, HeapMatrix3D<short>&,
                                     const Rect3D<int>&);
template void CopySubMatrix3D<unsigned char>(HeapMatrix3D<unsigned char>&, const Point3D<int>&,
                                             HeapMatrix3D<unsigned char>&);
template void Resize3DMatrix<double>(HeapMatrix3D<double>&, const HeapMatrix3D<double>&,
                                     unsigned char);

namespace HeapMatrixFile {

// Example: "scan.Vol.3DM" gives "3dm"; "data/a.b/volume" gives "b/volume", since a '.' in a folder
// name also counts.
std::string FormatKeyOfPath(const char* path)
{
    std::string word;
    std::string key = path;
    GetLastWord(word, key, '.', true);  // key keeps what follows the last '.', or the whole path
    // Letter case never matters (s.IMG is an image as s.img is: safefiles/NameReading.h).
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The key is already lower case, so "x.MX3" chooses Mx3; "x.img" or a path with no '.' gets Plain.
VolumeLayout LayoutForPath(const char* path)
{
    const std::string key = FormatKeyOfPath(path);
    if (key == "3dm")
        return VolumeLayout::Dm3;
    if (key == "mx3")
        return VolumeLayout::Mx3;
    return VolumeLayout::Plain;
}

// Seeks to the end and back, so the read position is unchanged on success. A stream whose position
// can't be told (tellg gives -1) yields -1, which AcceptShape treats as too few bytes for any
// shape.
int64_t BytesLeft(std::istream& in)
{
    const std::streampos here = in.tellg();
    if (here == std::streampos(-1) || !in.seekg(0, std::ios::end))
        return -1;
    const std::streampos end = in.tellg();
    if (end == std::streampos(-1) || !in.seekg(here))
        return -1;
    return static_cast<int64_t>(end - here);
}

bool ReadDimensions(std::istream& in, VolumeLayout layout, int32_t dims[3])
{
    // ".3dm" stores 16-bit dimensions that are widened with their sign kept. A negative stored
    // value stays negative, so AcceptShape refuses it.
    if (layout == VolumeLayout::Dm3) {
        int16_t stored[3] = {0, 0, 0};
        in.read(reinterpret_cast<char*>(stored), sizeof stored);
        for (int i = 0; i < 3; ++i)
            dims[i] = stored[i];
    } else {
        in.read(reinterpret_cast<char*>(dims), 3 * sizeof(int32_t));
    }
    // After a short read, dims may be only partly filled, so callers must not use them.
    if (!in) {
        std::fprintf(stderr, "Volume file refused: it ends inside its dimensions\n");
        return false;
    }
    return true;
}

bool WriteDimensions(std::ostream& out, VolumeLayout layout, int32_t depth, int32_t height,
                     int32_t width)
{
    // The casts to int16_t narrow larger values; FitsDm3 tells whether a shape survives this
    // narrowing.
    if (layout == VolumeLayout::Dm3) {
        const int16_t stored[3] = {static_cast<int16_t>(depth), static_cast<int16_t>(height),
                                   static_cast<int16_t>(width)};
        out.write(reinterpret_cast<const char*>(stored), sizeof stored);
    } else {
        const int32_t stored[3] = {depth, height, width};
        out.write(reinterpret_cast<const char*>(stored), sizeof stored);
    }
    return !out.fail();
}

bool AcceptShape(const int32_t dims[3], VolumeLayout layout, size_t elementBytes, int64_t bytesLeft)
{
    if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0) {
        std::fprintf(stderr, "Volume file refused: dimensions %d x %d x %d are not all positive\n",
                     dims[0], dims[1], dims[2]);
        return false;
    }
    // Both factors are at most INT32_MAX, so planeCount fits in int64. Because of the
    // short-circuit, the full product is formed only when planeCount is at most INT32_MAX, which
    // keeps it within int64 too.
    const int64_t planeCount = static_cast<int64_t>(dims[1]) * dims[2];
    // Keeping the element count within INT32_MAX matches size(), which returns int32_t.
    if (planeCount > INT32_MAX || planeCount * dims[0] > INT32_MAX) {
        std::fprintf(stderr,
                     "Volume file refused: %d x %d x %d elements are more than a volume holds\n",
                     dims[0], dims[1], dims[2]);
        return false;
    }
    // Worked example for a 4 x 3 x 2 float volume in the mx3 layout: planeCount = 6, planeBytes =
    // 6 * 4 + 8 = 32, and needed = 32 * 4 = 128 bytes.
    const int64_t planeBytes =
        planeCount * static_cast<int64_t>(elementBytes) + (layout == VolumeLayout::Mx3 ? 8 : 0);
    const int64_t needed = planeBytes * dims[0];
    if (bytesLeft < needed) {
        std::fprintf(
            stderr,
            "Volume file refused: %d x %d x %d elements need %lld bytes, the file holds %lld\n",
            dims[0], dims[1], dims[2], static_cast<long long>(needed),
            static_cast<long long>(bytesLeft < 0 ? 0 : bytesLeft));
        return false;
    }
    return true;
}

bool FitsDm3(int32_t depth, int32_t height, int32_t width)
{
    // Each dimension is checked against the int16_t range, the width of a ".3dm" field.
    const auto fits = [](int32_t d) { return d >= INT16_MIN && d <= INT16_MAX; };
    if (fits(depth) && fits(height) && fits(width))
        return true;
    std::printf("Cannot save as .3dm: dimensions %d x %d x %d exceed 32767\n", depth, height,
                width);
    return false;
}

}  // namespace HeapMatrixFile
