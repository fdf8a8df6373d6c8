// Colour image operations; included by mcRasterColor.h.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iostream>
#include <string>
#include <type_traits>

namespace color_detail {

// Cells of the colour tables: a packed colour divided by 64.
constexpr int32_t kCellCount = 262144;
// The mask of bits 8, 16 and 32 that asks for the full L*u*v* conversion.
constexpr int32_t kLuvSelects = 56;

// A channel value as the integer the tables and files use: truncated toward zero.
template <class T>
inline int ChannelInt(T v)
{
    return ConvertElement<int32_t>(v);
}

}  // namespace color_detail

template <class T>
Raster_Color<T>& Raster_Color<T>::operator=(const Raster_Color<T>& other)
{
    if (this == &other)
        return *this;
    SetDimension(other.rows(), other.cols());
    for (int k = 0; k < 3; ++k)
        m_planes[k] = other.m_planes[k];
    return *this;
}

template <class T>
int Raster_Color<T>::gray(int32_t k)
{
    const T r = R(k);
    const T g = G(k);
    const T b = B(k);
    if (r == g && g == b)
        return color_detail::ChannelInt(r);
    return ElementFromDouble<int32_t>(0.587 * static_cast<double>(g) +
                                      0.299 * static_cast<double>(r) +
                                      0.114 * static_cast<double>(b));
}

template <class T>
int Raster_Color<T>::ShiftColorValues(int32_t k)
{
    using color_detail::ChannelInt;
    const int64_t packed =
        (int64_t{ChannelInt(R(k))} * 256 + ChannelInt(G(k))) * 256 + ChannelInt(B(k));
    return static_cast<int32_t>(packed);
}

template <class T>
int32_t Raster_Color<T>::PackedColor(int32_t k)
{
    auto byte = [](T v) { return std::min(std::max(color_detail::ChannelInt(v), 0), 255); };
    return (byte(R(k)) * 256 + byte(G(k))) * 256 + byte(B(k));
}

template <class T>
void Raster_Color<T>::Free_histogram_space()
{
    for (std::vector<int32_t>& table : m_colorLuv)
        std::vector<int32_t>().swap(table);
    std::vector<int32_t>().swap(m_colorList);
    std::vector<int32_t>().swap(m_pixelColor);
    std::vector<int32_t>().swap(m_cellTable);
    std::vector<int32_t>().swap(m_colorCounts);
}

template <class T>
void Raster_Color<T>::CopySubImage(Raster_Color<T>& src, ulpa_Rect& rect)
{
    SetDimension(rect.Height(), rect.Width());
    for (int i = rect.top; i <= rect.bottom; ++i)
        for (int j = rect.left; j <= rect.right; ++j) {
            R(i - rect.top, j - rect.left) = src.R(i, j);
            G(i - rect.top, j - rect.left) = src.G(i, j);
            B(i - rect.top, j - rect.left) = src.B(i, j);
        }
}

template <class T>
void Raster_Color<T>::Zero()
{
    for (Raster<T>& plane : m_planes)
        plane.Zero();
    for (Raster<int>& plane : m_luv)
        plane.Zero();
}

template <class T>
void Raster_Color<T>::histogram(int32_t)
{
    Free_histogram_space();
    m_numColors = 0;
    const int32_t n = std::max(size(), 0);
    // The distinct colours in ascending order with their pixel counts.
    std::vector<int32_t> colours(n);
    for (int32_t k = 0; k < n; ++k)
        colours[k] = PackedColor(k);
    std::sort(colours.begin(), colours.end());
    for (int32_t k = 0; k < n; ++k) {
        if (k == 0 || colours[k] != colours[k - 1]) {
            m_colorList.push_back(colours[k]);
            m_colorCounts.push_back(0);
        }
        ++m_colorCounts.back();
    }
    m_numColors = static_cast<int32_t>(m_colorList.size());
    // Each non-empty cell points at its first colour; an empty cell holds 0.
    m_cellTable.assign(color_detail::kCellCount, 0);
    for (int32_t c = m_numColors - 1; c >= 0; --c)
        m_cellTable[m_colorList[c] / 64] = c;
    for (std::vector<int32_t>& table : m_colorLuv)
        table.assign(m_numColors, 0);
    m_pixelColor.assign(n, 0);
    std::cerr << ":";
}

template <class T>
void Raster_Color<T>::convert_RGB_LUV(int32_t)
{
    assert(m_cellTable.size() == static_cast<size_t>(color_detail::kCellCount));
    for (int32_t c = 0; c < m_numColors; ++c) {
        const int32_t colour = m_colorList[c];
        int32_t luv[3];
        color_detail::RgbToLuv(colour / 65536, (colour / 256) % 256, colour % 256, luv);
        for (int ch = 0; ch < 3; ++ch)
            m_colorLuv[ch][c] = luv[ch];
    }
    const int32_t n = std::min(std::max(size(), 0), static_cast<int32_t>(m_pixelColor.size()));
    for (int32_t k = 0; k < n; ++k) {
        const int32_t packed = PackedColor(k);
        const int32_t first = m_cellTable[packed / 64];
        const int32_t last = std::min(first + 64, m_numColors);
        // A colour the tables do not hold (the planes changed since histogram) gets index -1
        // and L*u*v* 0.
        int32_t found = -1;
        for (int32_t c = first; c < last && found < 0; ++c)
            if (m_colorList[c] == packed)
                found = c;
        m_pixelColor[k] = found;
        for (int ch = 0; ch < 3; ++ch)
            m_luv[ch](k) = found >= 0 ? m_colorLuv[ch][found] : 0;
    }
    std::cerr << ":";
}

template <class T>
void Raster_Color<T>::convert_LUV_RGB(double* luv, int* rgb, int32_t selects)
{
    if ((selects & color_detail::kLuvSelects) != color_detail::kLuvSelects) {
        for (int i = 0; i < 3; ++i)
            rgb[i] = ElementFromDouble<int32_t>(luv[i]);
        return;
    }
    color_detail::LuvToRgb(luv, rgb);
}

template <class T>
void Raster_Color<T>::CreateLUVspace()
{
    histogram(color_detail::kLuvSelects);
    for (Raster<int>& plane : m_luv)
        plane.SetDimension(Height(), Width());
    convert_RGB_LUV(color_detail::kLuvSelects);
}

template <class T>
void Raster_Color<T>::SetPixelInLUV(int row, int col, int l, int u, int v)
{
    double luv[3] = {static_cast<double>(l), static_cast<double>(u), static_cast<double>(v)};
    int rgb[3];
    convert_LUV_RGB(luv, rgb, color_detail::kLuvSelects);
    R(row, col) = static_cast<T>(rgb[0]);
    G(row, col) = static_cast<T>(rgb[1]);
    B(row, col) = static_cast<T>(rgb[2]);
}

template <class T>
void Raster_Color<T>::ToRGB()
{
    const int32_t n = std::min(size(), m_luv[0].size());
    for (int32_t k = 0; k < n; ++k) {
        double luv[3] = {static_cast<double>(L(k)), static_cast<double>(U(k)),
                         static_cast<double>(V(k))};
        int rgb[3];
        convert_LUV_RGB(luv, rgb, color_detail::kLuvSelects);
        R(k) = static_cast<T>(rgb[0]);
        G(k) = static_cast<T>(rgb[1]);
        B(k) = static_cast<T>(rgb[2]);
    }
}

template <class T>
double Raster_Color<T>::color_dis(int k, double l, double u, double v)
{
    const double dl = L(k) - l;
    const double du = U(k) - u;
    const double dv = V(k) - v;
    return dl * dl + du * du + dv * dv;
}

template <class T>
Matrix<int> Raster_Color<T>::Chromaticity(int which)
{
    Matrix<int> out;
    out.SetDimension(rows(), cols());
    for (int32_t k = 0; k < std::max(size(), 0); ++k) {
        int sum;
        if constexpr (std::is_floating_point_v<T>)
            sum = ElementFromDouble<int32_t>(static_cast<double>(R(k)) + G(k) + B(k));
        else
            sum = int{R(k)} + G(k) + B(k);
        double ratio = 1.0;
        if (sum != 0)
            ratio = static_cast<double>(which == 1 ? R(k) : G(k)) / sum;
        out(k) = ElementFromDouble<int32_t>(ratio * 255);
    }
    return out;
}

template <class T>
void Raster_Color<T>::MeanVariance(Matrix<int>& labels, ulpa_Rect& rect, int count,
                                   Matrix<double>* means, Matrix<double>* covariances,
                                   Matrix<int32_t>& counts)
{
    if (means == nullptr)
        return;
    for (int n = 0; n < count; ++n) {
        means[n].SetDimension(3, 1);
        means[n].InitValue(0.0);
        if (covariances != nullptr) {
            covariances[n].SetDimension(3, 3);
            covariances[n].InitValue(0.0);
        }
    }
    counts.SetDimension(count, 1);
    // Only pixels inside both the image and the label map are read.
    const int top = std::max(rect.top, 0);
    const int left = std::max(rect.left, 0);
    const int bottom = std::min({rect.bottom, rows() - 1, labels.rows() - 1});
    const int right = std::min({rect.right, cols() - 1, labels.cols() - 1});
    auto labelAt = [&](int i, int j) {
        const int label = labels(i, j);
        return label >= 1 && label <= count ? label - 1 : -1;
    };
    std::vector<int32_t> pixels(std::max(count, 0), 0);
    for (int i = top; i <= bottom; ++i)
        for (int j = left; j <= right; ++j) {
            const int n = labelAt(i, j);
            if (n < 0)
                continue;
            ++pixels[n];
            means[n](0) += L(i, j);
            means[n](1) += U(i, j);
            means[n](2) += V(i, j);
        }
    for (int n = 0; n < count; ++n)
        if (pixels[n] > 0)
            for (int c = 0; c < 3; ++c)
                means[n](c) /= pixels[n];
    if (covariances == nullptr)
        return;
    for (int i = top; i <= bottom; ++i)
        for (int j = left; j <= right; ++j) {
            const int n = labelAt(i, j);
            if (n < 0)
                continue;
            const double d[3] = {L(i, j) - means[n](0), U(i, j) - means[n](1),
                                 V(i, j) - means[n](2)};
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    covariances[n](a, b) += d[b] * d[a];
        }
    for (int n = 0; n < count; ++n) {
        if (pixels[n] > 1)
            for (int32_t e = 0; e < 9; ++e)
                covariances[n](e) /= (pixels[n] - 1);
        counts(n) = pixels[n];
    }
    for (int n = 0; n < count; ++n)
        if (covariances[n].Det() == 0.0)
            covariances[n].Identity();
}

template <class T>
void Raster_Color<T>::Compute2DColor(Matrix<int>& labels, ulpa_Rect& rect, int count,
                                     VectorZo<double>* colours)
{
    if (colours == nullptr)
        return;
    std::vector<double> weight(std::max(count, 0), 0.0);
    for (int n = 0; n < count; ++n) {
        colours[n].SetRowVector(3);
        colours[n].InitValue(0.0);
    }
    const int top = std::max(rect.top, 0);
    const int left = std::max(rect.left, 0);
    const int bottom = std::min({rect.bottom, rows() - 1, labels.rows() - 1});
    const int right = std::min({rect.right, cols() - 1, labels.cols() - 1});
    for (int i = top; i <= bottom; ++i)
        for (int j = left; j <= right; ++j) {
            const int n = labels(i, j);
            if (n < 0 || n >= count)
                continue;
            const double c[3] = {static_cast<double>(R(i, j)), static_cast<double>(G(i, j)),
                                 static_cast<double>(B(i, j))};
            const double w = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            if (!(w > 0))
                continue;
            for (int k = 0; k < 3; ++k)
                colours[n](k) = (w * c[k] / w + weight[n] * colours[n](k)) / (w + weight[n]);
            weight[n] += w;
        }
    for (int n = 0; n < count; ++n) {
        const double length =
            std::sqrt(colours[n](0) * colours[n](0) + colours[n](1) * colours[n](1) +
                      colours[n](2) * colours[n](2));
        if (length > 0)
            for (int k = 0; k < 3; ++k)
                colours[n](k) /= length;
    }
}

template <class T>
void Raster_Color<T>::Resize(Raster_Color<T>& dst, int mode)
{
    if (mode != 0 || dst.size() <= 1 || size() <= 1 || dst.rows() <= 0 || dst.cols() <= 0)
        return;
    // A single destination row or column samples the first source row or column.
    const double rowRatio =
        dst.rows() > 1 ? static_cast<double>(rows() - 1) / (dst.rows() - 1) : 0.0;
    const double colRatio =
        dst.cols() > 1 ? static_cast<double>(cols() - 1) / (dst.cols() - 1) : 0.0;
    for (int i = 0; i < dst.rows(); ++i)
        for (int j = 0; j < dst.cols(); ++j) {
            const int si = IntClose(rowRatio * i);
            const int sj = IntClose(colRatio * j);
            dst.R(i, j) = R(si, sj);
            dst.G(i, j) = G(si, sj);
            dst.B(i, j) = B(si, sj);
        }
}

template <class T>
void Raster_Color<T>::DrawRectA(const ulpa_Rect& rect, T red, T green, T blue)
{
    const T values[3] = {red, green, blue};
    for (int k = 0; k < 3; ++k)
        if (values[k] > T(0))
            m_planes[k].DrawRectA(rect, values[k]);
}

template <class T>
void Raster_Color<T>::Crop(Raster_Color<T>& dst, int rows, int cols, int centreRow, int centreCol)
{
    ulpa_Rect block = raster_detail::CropBlock(rows, cols, centreRow, centreCol);
    dst.SetDimension(rows, cols);
    if (Valid(block.top, block.left) && Valid(block.bottom, block.right)) {
        dst.CopySubImage(*this, block);
        return;
    }
    for (Raster<T>& plane : dst.m_planes)
        plane.InitValue(T(0));
    raster_detail::ReportCropOutOfBounds(this->rows(), this->cols(), block);
}

template <class T>
void Raster_Color<T>::LoadPpmPGm(const char* path)
{
    std::vector<unsigned char> bytes;
    if (!pnm_detail::ReadImageFile(path, "ColorImage::read()", bytes))
        return;
    pnm_detail::PnmHeader header;
    std::vector<int32_t> samples;
    if (const char* reason = pnm_detail::DecodePnm(bytes, header, samples)) {
        pnm_detail::ReportRefusedFile(path, "ColorImage::read()", reason);
        return;
    }
    if (header.width != cols() || header.height != rows())
        SetDimension(header.height, header.width);
    const bool colour = pnm_detail::IsColourType(header.type);
    for (int32_t k = 0; k < size(); ++k) {
        const int32_t* sample = colour ? &samples[3 * k] : &samples[k];
        R(k) = static_cast<T>(sample[0]);
        G(k) = static_cast<T>(sample[colour ? 1 : 0]);
        B(k) = static_cast<T>(sample[colour ? 2 : 0]);
    }
}

template <class T>
bool Raster_Color<T>::SavePpmPGm(const char* path, int type)
{
    assert(size()>0);
    if (!pnm_detail::KnownOutputType(type))
        return false;
    using color_detail::ChannelInt;
    std::string out = pnm_detail::EncodeHeader(type, cols(), rows());
    auto byte = [](int v) {
        return static_cast<char>(static_cast<unsigned char>(static_cast<uint32_t>(v)));
    };
    for (int32_t k = 0; k < size(); ++k) {
        if (type == 2) {
            out += std::to_string(gray(k)) + " ";
        } else if (type == 5) {
            out += byte(gray(k));
        } else if (type == 3) {
            for (T v : {R(k), G(k), B(k)})
                out += std::to_string(ChannelInt(v)) + " ";
        } else {
            for (T v : {R(k), G(k), B(k)})
                out += byte(ChannelInt(v));
        }
    }
    return pnm_detail::WriteImageFile(path, out);
}
