// PNM files (P2, P3, P5, P6) of Raster<T>; included by mcRaster.h. The byte-level reading and
// the header checks are in mcRasterPnm.cpp.
//
// Header as written: "P<type>\n<cols> <rows>\n255\n". Header as read: a first line of at most
// 9 characters whose number from its second character on is the type; comment lines starting
// with '#' (at most 80 characters) right after it; then, after any non-digits, width, height
// and maximum value as whitespace-separated decimals; the rest of that line is skipped. The
// maximum value is checked but not used: samples are taken as they stand, raw files one byte a
// sample. Colour pixels become the integer mean of their three samples.

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace pnm_detail {

struct PnmHeader
{
    int type = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxValue = 0;
};

// Reads a whole file; opened tells whether it could be opened at all.
bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes, bool& opened);

// Decodes a PNM image held in memory into its samples (row-major; three a pixel for the colour
// types, red, green, blue). Returns null on success, else the reason the data is refused;
// nothing is assumed about the bytes.
const char* DecodePnm(const std::vector<unsigned char>& bytes, PnmHeader& header,
                      std::vector<int32_t>& samples);

inline bool IsColourType(int type)
{
    return type == 3 || type == 6;
}

// The header of a written file.
std::string EncodeHeader(int type, int32_t cols, int32_t rows);

// Reads a whole image file; a file that can't be opened or read is reported on stderr with
// where ("ppm::read()" or "ColorImage::read()") and gives false.
bool ReadImageFile(const char* path, const char* where, std::vector<unsigned char>& bytes);
// Reports on stderr a file whose contents are refused, with the reason.
void ReportRefusedFile(const char* path, const char* where, const char* reason);

// Writes a whole image file through its temporary name (Public/OutputFiles.h): a failure is
// reported and keeps an earlier file; false on failure.
bool WriteImageFile(const char* path, const std::string& bytes);
// True for the four written types; otherwise reports the type on stderr.
bool KnownOutputType(int type);

// Decodes the bytes of a PNM file into the raster, which takes the file's height and width;
// returns null, or the reason the data is refused with the raster unchanged.
template <class T>
const char* AssignPnm(Raster<T>& raster, const std::vector<unsigned char>& bytes)
{
    PnmHeader header;
    std::vector<int32_t> samples;
    if (const char* reason = DecodePnm(bytes, header, samples))
        return reason;
    if (header.width != raster.cols() || header.height != raster.rows())
        raster.SetDimension(header.height, header.width);
    const bool colour = IsColourType(header.type);
    for (int32_t k = 0; k < raster.size(); ++k) {
        // A colour pixel becomes the integer mean of its three samples.
        const int64_t value =
            colour ? (int64_t{samples[3 * k]} + samples[3 * k + 1] + samples[3 * k + 2]) / 3
                   : samples[k];
        raster(k) = static_cast<T>(value);
    }
    return nullptr;
}

}  // namespace pnm_detail

template <class T>
void Raster<T>::LoadPpmPGm(const char* path)
{
    std::vector<unsigned char> bytes;
    if (!pnm_detail::ReadImageFile(path, "ppm::read()", bytes))
        return;
    if (const char* reason = pnm_detail::AssignPnm(*this, bytes))
        pnm_detail::ReportRefusedFile(path, "ppm::read()", reason);
}

template <class T>
bool Raster<T>::SavePpmPGm(const char* path, int type)
{
    assert(this->size()>0);
    if (!pnm_detail::KnownOutputType(type))
        return false;
    const int samples = pnm_detail::IsColourType(type) ? 3 : 1;
    std::string out = pnm_detail::EncodeHeader(type, this->cols(), this->rows());
    for (int32_t k = 0; k < this->size(); ++k) {
        const int32_t value = ConvertElement<int32_t>(this->Data(k));
        if (type == 2 || type == 3) {
            const std::string text = std::to_string(value) + " ";
            for (int s = 0; s < samples; ++s)
                out += text;
        } else {
            const char byte =
                static_cast<char>(static_cast<unsigned char>(static_cast<uint32_t>(value)));
            out.append(static_cast<size_t>(samples), byte);
        }
    }
    return pnm_detail::WriteImageFile(path, out);
}
