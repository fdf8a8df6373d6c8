// Volume files of HeapMatrix3D<T>: the ".3dm", mx3 and plain layouts. Included by
// HeapMatrix.h.
//
//   ".3dm" : int16 D, H, W, then the elements
//   mx3    : int32 D, H, W, then per plane int32 H, W and the plane's elements
//   plain  : int32 D, H, W, then the elements (also the "Huge" layout)
// Elements are the memory image of T, x fastest, then y, then z.

#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>

#include "Public/InputFile.h"
#include "Public/OutputFiles.h"

// Reads a whole volume; a refused or failed read leaves the volume empty. A volume of the
// file's shape keeps its block (reloading a work volume costs no reallocation).
template <class T>
bool HeapMatrix3D<T>::ReadBody(std::istream& in, VolumeLayout layout)
{
    if (m_isView)
        MatrixFree();
    int32_t dims[3] = {0, 0, 0};
    if (!HeapMatrixFile::ReadDimensions(in, layout, dims) ||
        !HeapMatrixFile::AcceptShape(dims, layout, sizeof(T), HeapMatrixFile::BytesLeft(in))) {
        MatrixFree();
        return false;
    }
    SetDimension(dims[0], dims[1], dims[2]);
    if (!ReadElements(in, layout)) {
        std::fprintf(stderr, "Volume file read error\n");
        MatrixFree();
        return false;
    }
    return true;
}

// Reads into a volume shaped by SetDimension, whose block is contiguous.
template <class T>
bool HeapMatrix3D<T>::ReadElements(std::istream& in, VolumeLayout layout)
{
    const std::streamsize planeBytes = static_cast<std::streamsize>(sizeof(T)) * m_height * m_width;
    if (layout == VolumeLayout::Mx3) {
        for (int z = 0; z < m_depth && in; ++z) {
            char planeShape[8];  // the plane's own H and W, not used
            in.read(planeShape, sizeof planeShape);
            in.read(reinterpret_cast<char*>(m_planes[z][0]), planeBytes);
        }
    } else {
        in.read(reinterpret_cast<char*>(m_block), planeBytes * m_depth);
    }
    return !in.fail();
}

template <class T>
bool HeapMatrix3D<T>::WriteBody(std::ostream& out, VolumeLayout layout) const
{
    if (layout == VolumeLayout::Dm3 && !HeapMatrixFile::FitsDm3(m_depth, m_height, m_width))
        return false;
    if (!HeapMatrixFile::WriteDimensions(out, layout, m_depth, m_height, m_width))
        return false;
    return WriteElements(out, layout);
}

// One transfer for a volume's own block (one per plane in mx3); row by row for a view.
template <class T>
bool HeapMatrix3D<T>::WriteElements(std::ostream& out, VolumeLayout layout) const
{
    if (m_planes == nullptr)
        return !out.fail();
    const std::streamsize rowBytes = static_cast<std::streamsize>(sizeof(T)) * m_width;
    const auto writePlanes = [&](int firstPlane, int planeCount) {
        if (IsContiguous()) {
            out.write(reinterpret_cast<const char*>(m_planes[firstPlane][0]),
                      rowBytes * m_height * planeCount);
            return;
        }
        for (int z = firstPlane; z < firstPlane + planeCount; ++z)
            for (int y = 0; y < m_height; ++y)
                out.write(reinterpret_cast<const char*>(m_planes[z][y]), rowBytes);
    };
    if (layout == VolumeLayout::Mx3) {
        const int32_t planeShape[2] = {m_height, m_width};
        for (int z = 0; z < m_depth && out; ++z) {
            out.write(reinterpret_cast<const char*>(planeShape), sizeof planeShape);
            writePlanes(z, 1);
        }
    } else {
        writePlanes(0, m_depth);
    }
    return !out.fail();
}

template <class T>
bool HeapMatrix3D<T>::LoadAccordingTo3Dm(std::istream& in)
{
    return ReadBody(in, VolumeLayout::Dm3);
}

template <class T>
bool HeapMatrix3D<T>::SaveAccordingTo3Dm(std::ostream& out) const
{
    return WriteBody(out, VolumeLayout::Dm3);
}

template <class T>
bool HeapMatrix3D<T>::LoadAccordingToSimpleMatrix(std::istream& in)
{
    return ReadBody(in, VolumeLayout::Mx3);
}

template <class T>
bool HeapMatrix3D<T>::SaveAccordingToSimpleMatrix(std::ostream& out) const
{
    return WriteBody(out, VolumeLayout::Mx3);
}

template <class T>
std::istream& HeapMatrix3D<T>::operator<<(std::istream& in)
{
    if (!ReadBody(in, VolumeLayout::Plain))
        in.setstate(std::ios::failbit);
    return in;
}

template <class T>
std::ostream& HeapMatrix3D<T>::operator>>(std::ostream& out) const
{
    if (!WriteBody(out, VolumeLayout::Plain))
        out.setstate(std::ios::failbit);
    return out;
}

namespace HeapMatrixFile {
// A ".3dm" file holds its three 16-bit dimensions and exactly the elements they describe: a
// file longer or shorter than that is refused with a message naming it and both sizes. Leaves
// the stream at its start; dimensions the body reader refuses anyway are passed on to it.
inline bool Dm3FileSizeMatches(std::istream& in, const char* path, size_t elementBytes)
{
    int16_t dims[3] = {0, 0, 0};
    const bool readable = static_cast<bool>(in.read(reinterpret_cast<char*>(dims), sizeof dims));
    const int64_t held = readable ? BytesLeft(in) : -1;
    in.clear();
    in.seekg(0);
    if (!readable) {
        std::fprintf(stderr, "Volume file %s refused: it ends inside its dimensions\n", path);
        return false;
    }
    if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0) {
        std::fprintf(stderr,
                     "Volume file %s refused: dimensions %d x %d x %d are not all positive\n", path,
                     dims[0], dims[1], dims[2]);
        return false;
    }
    if (held < 0)
        return true;  // the body's read tells
    const int64_t needed = static_cast<int64_t>(dims[0]) * dims[1] * dims[2] *
                           static_cast<int64_t>(elementBytes);  // below 2^45 * 8
    if (held == needed)
        return true;
    std::fprintf(stderr,
                 "Volume file %s refused: %d x %d x %d elements of %zu bytes need %lld bytes, the "
                 "file holds %lld after its dimensions\n",
                 path, dims[0], dims[1], dims[2], elementBytes, static_cast<long long>(needed),
                 static_cast<long long>(held));
    return false;
}

}  // namespace HeapMatrixFile

// Opens path and runs the body of layout through the virtual stream operations.
template <class T>
bool HeapMatrix3D<T>::LoadFromPath(const char* path, VolumeLayout layout)
{
    InputFile file(path);
    std::istream& in = file.Stream();
    if (!file.IsOpen())
        return false;
    if (layout == VolumeLayout::Dm3 && !HeapMatrixFile::Dm3FileSizeMatches(in, path, sizeof(T))) {
        MatrixFree();
        return false;
    }
    switch (layout) {
    case VolumeLayout::Dm3: return LoadAccordingTo3Dm(in);
    case VolumeLayout::Mx3: return LoadAccordingToSimpleMatrix(in);
    default: *this << in; return !in.fail();
    }
}

template <class T>
bool HeapMatrix3D<T>::SaveToPath(const char* path, VolumeLayout layout) const
{
    // Refused before the file is opened, so an existing file is left as it was.
    if (layout == VolumeLayout::Dm3 && !HeapMatrixFile::FitsDm3(m_depth, m_height, m_width))
        return false;
    // Through a temporary name (Public/OutputFiles.h): a failed write or an interruption keeps
    // an earlier file of that name.
    return WriteFileFromStream(path, [&](std::ostream& out) {
        switch (layout) {
        case VolumeLayout::Dm3: return SaveAccordingTo3Dm(out);
        case VolumeLayout::Mx3: return SaveAccordingToSimpleMatrix(out);
        default: *this >> out; return !out.fail();
        }
    });
}

template <class T>
bool HeapMatrix3D<T>::LoadFromFile(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    return LoadFromPath(path, HeapMatrixFile::LayoutForPath(path));
}

template <class T>
bool HeapMatrix3D<T>::SaveToFile(const char* path) const
{
    if (path == nullptr || path[0] == '\0')
        return false;
    return SaveToPath(path, HeapMatrixFile::LayoutForPath(path));
}

template <class T>
bool HeapMatrix3D<T>::LoadFromFileAsSimpleMatrix(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    return LoadFromPath(path, VolumeLayout::Mx3);
}

template <class T>
bool HeapMatrix3D<T>::SaveToFileAsSimpleMatrix(const char* path) const
{
    if (path == nullptr || path[0] == '\0')
        return false;
    return SaveToPath(path, VolumeLayout::Mx3);
}

// The Huge pair: the plain layout whatever the name.
template <class T>
bool HeapMatrix3D<T>::LoadFromFileHuge(const char* path)
{
    if (path == nullptr)
        return false;
    InputFile file(path);
    return file.IsOpen() && ReadBody(file.Stream(), VolumeLayout::Plain);
}

template <class T>
bool HeapMatrix3D<T>::SaveToFileHuge(const char* path) const
{
    if (path == nullptr)
        return false;
    return WriteFileFromStream(
        path, [this](std::ostream& out) { return WriteBody(out, VolumeLayout::Plain); });
}
