// Format detection: file name resolution, format probes and header parsing.
#include "vol3d/vol3dquery.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "byteorder/byteorder.h"
#include "headercheck/PairHeader.h"
#include "volume/fileio.h"

using namespace vol3d_detail;
using namespace byteorder;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "headers are decoded in the little-endian order of the target machine");

namespace {

constexpr int kAnalyzeHeaderSize = 348;
constexpr int kUifHeaderSize = 512;

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Where the extension of a name starts: its last '.', when that lies in the last path
// component ("d.x/s" has none); npos otherwise.
size_t extensionDot(const std::string& name)
{
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    return dot == std::string::npos || (slash != std::string::npos && slash > dot)
               ? std::string::npos
               : dot;
}

// The name cut before the '.' of its extension, or the whole name when it has none.
std::string withoutExtension(const std::string& name)
{
    const size_t dot = extensionDot(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The text after the '.' of the name's extension; empty when it has none.
std::string extensionOf(const std::string& name)
{
    const size_t dot = extensionDot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// A partner's extension (given in lower case) in the letter case of `model`, letter by letter,
// so that a pair never borrows the partner of another pair: "IMG" pairs with "HDR", "Img"
// with "Hdr", "img" with "hdr".
std::string inCaseOf(std::string extension, const std::string& model)
{
    for (size_t i = 0; i < extension.size() && i < model.size(); ++i)
        if (std::isupper(static_cast<unsigned char>(model[i])))
            extension[i] =
                static_cast<char>(std::toupper(static_cast<unsigned char>(extension[i])));
    return extension;
}

void printLine(std::ostream& stream, const std::string& text)
{
    stream << text << std::endl;
}

// Base-10 conversion as strtol does it, limited to the int range.
int parseInteger(const std::string& token)
{
    errno = 0;
    long value = std::strtol(token.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

// A NIfTI-2 header: sizeof_hdr 540 in either byte order, or its magic at byte 4.
bool isNifti2(const unsigned char* h)
{
    constexpr int32_t kNifti2HeaderSize = 540;
    return getI32(h) == kNifti2HeaderSize || getI32(h, true) == kNifti2HeaderSize ||
           std::memcmp(h + 4, "n+2", 4) == 0 || std::memcmp(h + 4, "ni2", 4) == 0;
}

// An Analyze 7.5 header's originator field, five 16-bit numbers from byte 253 on.
VolumeGeometry originatorOf(const unsigned char* header, bool swapped)
{
    constexpr size_t kOriginatorOffset = 253;
    VolumeGeometry g;
    for (int i = 0; i < 5; ++i)
        g.originator[i] = getI16(header + kOriginatorOffset + 2 * i, swapped);
    return g;
}

}  // namespace

// ---- name rules ----

std::string gzStrip(std::string name)
{
    const size_t dot = extensionDot(name);
    if (dot == std::string::npos)
        return name;
    return equalsIgnoringCase(name.substr(dot + 1), "gz") ? name.substr(0, dot) : name;
}

bool hasExtension(std::string name, std::string extension)
{
    const size_t dot = extensionDot(name);
    return dot != std::string::npos && equalsIgnoringCase(name.substr(dot), extension);
}

void headername(std::string& out, const char* name)
{
    const std::string given = name == nullptr ? std::string() : std::string(name);
    out = withoutExtension(given) + "." + inCaseOf("hdr", extensionOf(given));
}

std::string analyzeImageName(const std::string& name)
{
    if (hasExtension(name, ".hdr"))
        return name.substr(0, name.size() - 3) + inCaseOf("img", extensionOf(name));
    const bool gzipImage = hasExtension(name, ".gz") && hasExtension(gzStrip(name), ".img");
    if (hasExtension(name, ".img") || gzipImage)
        return name;
    return name + ".img";
}

std::vector<std::string> writtenFileNames(const std::string& name)
{
    if (hasExtension(gzStrip(name), ".nii"))
        return {name};
    const std::string image = analyzeImageName(name);
    std::string header;
    headername(header, gzStrip(image).c_str());
    return {image, header};
}

bool scanDicom(Vol3DQuery&, std::string)
{
    return false;
}

namespace {

// The voxel type of an Analyze or NIfTI-1 header; the sign of 8- and 16-bit data of datatype 4
// and 0 by the rule every reader of pairs follows (headercheck::StoredSigned).
int typeIdOf(int datatype, int bitpix, bool nifti, int32_t glmin, int32_t glmax, bool& unknownBits)
{
    unknownBits = false;
    const bool isSigned = headercheck::StoredSigned(datatype, bitpix, nifti, glmin, glmax);
    const int sixteenBit = isSigned ? 3 : 2;
    switch (datatype) {
    case 2: return 0;
    case 4: return sixteenBit;
    case 8: return 5;
    case 16: return 6;
    case 64: return 7;
    case 128: return 8;
    case 256: return 1;
    case 512: return 2;
    case 768: return 4;
    case 0:
        switch (bitpix) {
        case 16: return sixteenBit;
        case 8: return isSigned ? 1 : 0;
        case 96: return 22;
        case 384: return 21;
        default: unknownBits = true; return -1;
        }
    default: return -1;
    }
}

}  // namespace

int typeIdFromDatatype(int datatype, int bitpix, int32_t glmin, int32_t glmax, bool& unknownBits)
{
    return typeIdOf(datatype, bitpix, false, glmin, glmax, unknownBits);
}

int typeIdOfLayout(const headercheck::PairLayout& layout, bool& unknownBits)
{
    // NIfTI-1 does not use glmin and glmax: its datatype alone decides the sign (512 is its
    // unsigned 16-bit code).
    return typeIdOf(layout.datatype, layout.bitpix, layout.nifti, layout.glmin, layout.glmax,
                    unknownBits);
}

void swapHeader(nifti_1_header& header)
{
    swapValue(header.sizeof_hdr);
    for (int16_t& d : header.dim)
        swapValue(d);
    swapValue(header.datatype);
    swapValue(header.bitpix);
    swapValue(header.slice_start);
    for (float& p : header.pixdim)
        swapValue(p);
    swapValue(header.vox_offset);
}

// ---- DuffHeader ----

DuffHeader::DuffHeader()
{
    std::memset(bytes_, 0, sizeof bytes_);
    std::memcpy(bytes_, "DUFFVOLM", 8);
    bytes_[8] = 1;
    bytes_[11] = 1;
    putI32(bytes_ + 12, size);
    bytes_[28] = 4;
    putI32(bytes_ + 44, 1);
    std::memcpy(bytes_ + 48, "xyzt", 4);
    std::memcpy(bytes_ + 52, "++++", 4);
    for (int i = 0; i < 16; ++i)
        putF64(bytes_ + 56 + 8 * i, i % 5 == 0 ? 1.0 : 0.0);
    for (int r = 0; r < 8; ++r) {
        unsigned char* record = bytes_ + 184 + 8 * r;
        putI16(record, int16_t(r == 3 || r == 7 ? 1 : 0));
        record[2] = 253;
        record[3] = 0;
        putF32(record + 4, 1.0f);
    }
}

bool DuffHeader::hasMagic() const
{
    return std::memcmp(bytes_, "DUFFVOLM", 8) == 0;
}
int DuffHeader::dataType() const
{
    return bytes_[26];
}
int DuffHeader::dim(int axis) const
{
    return getI32(bytes_ + 32 + 4 * axis);
}
float DuffHeader::res(int axis) const
{
    return getF32(bytes_ + 188 + 8 * axis);
}
void DuffHeader::setDataType(int type)
{
    bytes_[26] = uint8_t(type);
}
void DuffHeader::setDim(int axis, int value)
{
    putI32(bytes_ + 32 + 4 * axis, value);
}
void DuffHeader::setRes(int axis, float value)
{
    putF32(bytes_ + 188 + 8 * axis, value);
}

// ---- Vol3DQuery ----

bool Vol3DQuery::findFile(std::string& name)
{
    if (regularFileExists(name))
        return true;
    if (hasExtension(name, ".gz"))
        return false;
    for (const char* suffix : {".gz", ".duff", ".duff.gz", ".img", ".img.gz", ".nii", ".nii.gz"}) {
        std::string candidate = name + suffix;
        if (regularFileExists(candidate)) {
            name = candidate;
            return true;
        }
    }
    return false;
}

namespace {

// Opens a file of the volume once; null after a message naming it when it can't be read (a
// FIFO, a device or a folder among them).
std::shared_ptr<InputFile> openInput(const std::string& path)
{
    auto file = std::make_shared<InputFile>(path);
    if (file->isOpen())
        return file;
    printLine(std::cerr, "cannot read " + path + ": it " + file->why());
    return nullptr;
}

}  // namespace

bool Vol3DQuery::openImage(const std::string& name)
{
    imageFile = name;
    imageInput = openInput(name);
    refused_ = imageInput == nullptr;
    return imageInput != nullptr;
}

bool Vol3DQuery::query(std::string name)
{
    dataOffset = 0;
    refused_ = false;
    geometry = VolumeGeometry();
    transformWarning.clear();
    pairLayout = headercheck::PairLayout();
    imageInput.reset();
    headerInput.reset();
    if (!findFile(name))
        return false;
    imageFile = name;
    headerType = KERV::Undetermined;

    if (hasExtension(name, ".tiff") || hasExtension(name, ".tif")) {
        printLine(std::cerr, "cannot read " + name + ": TIFF files are not read");
        refused_ = true;
        return false;
    }
    if (hasExtension(name, ".uif")) {
        printLine(std::cout, "reading UIF!");
        headerType = KERV::Uif;
        if (!openImage(name))
            return false;
        readUIFHeader(name);
    } else if (hasExtension(gzStrip(name), ".nii")) {
        if (!openImage(name))
            return false;
        if (!parseNIFTI(name))
            return false;
    } else if (hasExtension(name, ".hdr")) {
        const std::string pairedImage = analyzeImageName(name);
        const std::string base = withoutExtension(name);
        bool found = false;
        for (const std::string& candidate :
             {pairedImage, pairedImage + ".gz", base, base + ".gz"}) {
            if (regularFileExists(candidate)) {
                imageFile = candidate;
                found = true;
                break;
            }
        }
        if (!found) {
            // The image looked for in the letter case the pair takes, as a lone image names
            // its header.
            printLine(std::cerr, name + " has no image " + pairedImage);
            refused_ = true;
            return false;
        }
        headerFile = name;
        headerType = KERV::Analyze75;
        const std::string image = imageFile;
        if (!openImage(image))
            return false;
    } else {
        imageFile = name;
        const std::string stripped = gzStrip(name);
        const std::string lastPart =
            extensionDot(stripped) == std::string::npos ? stripped : extensionOf(stripped);
        std::string pairedHeader;
        headername(pairedHeader, stripped.c_str());
        if (!openImage(name))
            return false;
        if (equalsIgnoringCase(lastPart, "duff")) {
            headerType = KERV::Duff;
        } else if (regularFileExists(pairedHeader)) {
            headerType = KERV::Analyze75;
            headerFile = pairedHeader;
        } else if (equalsIgnoringCase(lastPart, "img")) {
            // An Analyze image without its header: say which header was looked for, in the
            // letter case the pair takes, rather than guess a format for the image.
            printLine(std::cerr, name + " has no header " + pairedHeader);
            refused_ = true;
            return false;
        } else {
            probeMagic(name);
        }
    }

    switch (headerType) {
    case KERV::Analyze75:
        if (!parseAnalyze(name))
            return false;
        break;
    case KERV::Duff:
        if (!readDuffHeader())
            return false;
        break;
    case KERV::Dicom:
        scanDicom(*this, name);
        std::cout << "VQ: " << int(headerType) << std::endl;
        std::cout << "VQ: " << bits << std::endl;
        break;
    default: break;
    }
    measureSizes(name);
    return true;
}

void Vol3DQuery::probeMagic(const std::string&)
{
    unsigned char head[DuffHeader::size] = {};
    GzInput input(*imageInput);
    int64_t got = input.isOpen() ? input.read(head, sizeof head) : -1;
    if (got >= 8 && std::memcmp(head, "DUFFVOLM", 8) == 0) {
        headerType = KERV::Duff;
        return;
    }
    char tag[4] = {0, 0, 0, 0};
    if (imageInput->readAt(128, tag, 4) == 4 && std::memcmp(tag, "DICM", 4) == 0)
        headerType = KERV::Dicom;
}

bool Vol3DQuery::readDuffHeader()
{
    DuffHeader header;
    GzInput input(*imageInput);
    if (!input.isOpen() || input.read(header.bytes(), DuffHeader::size) != DuffHeader::size) {
        printLine(std::cerr, input.isCompressed() ? damagedGzipRefusal(imageFile)
                                                  : "unable to read " + imageFile);
        return false;
    }
    dimX = header.dim(0);
    dimY = header.dim(1);
    dimZ = header.dim(2);
    resX = header.res(0);
    resY = header.res(1);
    resZ = header.res(2);
    datatype = header.dataType();
    switch (datatype) {
    case 0: typeID = 0; break;
    case 1: typeID = 2; break;
    default: typeID = -1; break;
    }
    return true;
}

void Vol3DQuery::measureSizes(const std::string& name)
{
    // The sizes describe the probed file: the header when a header was named.
    const bool header = headerInput && headerInput->path() == name;
    const InputFile* file = header ? headerInput.get() : imageInput.get();
    const int64_t size = file != nullptr ? file->size() : -1;
    fileSize = size < 0 ? 0 : int(size > INT_MAX ? INT_MAX : size);
    compressed = hasExtension(name, ".gz");
    if (!compressed) {
        dataSize = fileSize;
        return;
    }
    const int64_t trailer = file != nullptr ? gzipTrailerSize(*file, size) : -1;
    if (trailer >= 0)
        dataSize = int(uint32_t(trailer));
}

void Vol3DQuery::readUIFHeader(const std::string&)
{
    char text[kUifHeaderSize + 1] = {};
    imageInput->readAt(0, text,
                       kUifHeaderSize);  // missing bytes stay zero: the header ends early
    dimX = 0;
    dimY = 0;
    dimZ = 1;
    const std::string header(text);
    size_t pos = 0;
    auto nextToken = [&](std::string& token) {
        pos = header.find_first_not_of(" \t\n\v\f\r", pos);
        if (pos == std::string::npos) {
            pos = header.size();
            return false;
        }
        size_t end = header.find_first_of(" \t\n\v\f\r", pos);
        if (end == std::string::npos)
            end = header.size();
        token = header.substr(pos, end - pos);
        pos = end;
        return true;
    };
    std::string tag, value;
    while (nextToken(tag) && nextToken(value)) {
        int number = parseInteger(value);
        if (equalsIgnoringCase(tag, "<width=>"))
            dimX = number;
        else if (equalsIgnoringCase(tag, "<height=>"))
            dimY = number;
        else if (equalsIgnoringCase(tag, "<depth=>"))
            bits = number;
        if (pos >= header.size())
            break;
        printLine(std::cout, tag);
    }
    resX = resY = resZ = 1.0f;
    if (bits == 8)
        typeID = 0;
    else if (bits == 24)
        typeID = 8;
}

namespace {

// Types the library does not hold are refused by the readers, naming the type.
const headercheck::ReadableTypes& pairTypes()
{
    static const headercheck::ReadableTypes types{{}, {}, "", true};
    return types;
}

// The whole header file, or why it can't be read.
std::string readHeaderBytes(const InputFile& file, std::vector<unsigned char>& bytes)
{
    const int64_t size = file.size();
    if (size < 0)
        return "its size can't be told";
    if (uint64_t(size) > headercheck::kLargestHeaderFile)
        return "the header file is longer than any header with extensions (" +
               std::to_string(headercheck::kLargestHeaderFile) + " bytes)";
    bytes.resize(size_t(size));
    if (file.readAt(0, bytes.data(), size) != size)
        return "it could not be read";
    return "";
}

// A header's refusal, naming the file and what kind of header it is (NIfTI-1 by its magic).
bool refuseHeader(const std::string& path, const std::string& why,
                  const std::vector<unsigned char>& bytes = {})
{
    const char* kind = headercheck::HeaderKindName(bytes.data(), bytes.size());
    printLine(std::cerr, std::string(kind) + " header " + path + " refused: " + why);
    return false;
}

}  // namespace

// A coded transform that cannot place the grid is never taken for none: the other one places
// it, with a warning for the reader to print, or the header is refused; the refusal, or "".
std::string Vol3DQuery::transformRefusal()
{
    const TransformCheck check = checkTransforms(geometry);
    transformWarning = check.warning;
    refused_ = refused_ || !check.refusal.empty();
    return check.refusal;
}

// An Analyze 7.5 or NIfTI-1 pair: the header is checked as every reader of pairs checks it,
// and its vox_offset says where the voxels start in the image file.
bool Vol3DQuery::parseAnalyze(std::string)
{
    std::string path;
    headername(path, headerFile.c_str());
    if (!headerInput || headerInput->path() != path)
        headerInput = std::make_shared<InputFile>(path);
    refused_ = true;
    if (!headerInput->isOpen())
        return refuseHeader(path, "it can't be opened: it " + headerInput->why());
    std::vector<unsigned char> bytes;
    const std::string unread = readHeaderBytes(*headerInput, bytes);
    if (!unread.empty())
        return refuseHeader(path, unread);
    const headercheck::PairCheck check =
        headercheck::CheckPairHeader(bytes.data(), bytes.size(), pairTypes());
    if (!check.Accepted())
        return refuseHeader(path, check.refusal, bytes);
    refused_ = false;
    const headercheck::PairLayout& layout = check.layout;
    if (layout.voxOffset > uint64_t(INT_MAX)) {
        printLine(std::cerr, "image file " + imageFile + " refused: vox_offset " +
                                 std::to_string(layout.voxOffset) + " lies beyond what is read");
        refused_ = true;
        return false;
    }
    description.assign(reinterpret_cast<const char*>(bytes.data() + 148), 80);
    pairLayout = layout;
    if (layout.nifti) {
        // A NIfTI-1 pair places its grid as a single NIfTI-1 file does.
        geometry = geometryOf(layout.transforms);
        const std::string refusal = transformRefusal();
        if (!refusal.empty())
            return refuseHeader(path, refusal, bytes);
    } else {
        geometry = originatorOf(bytes.data(), layout.swapped);
    }
    swapped = layout.swapped;
    dataOffset = int(layout.voxOffset);
    dimX = layout.dims[0];
    dimY = layout.dims[1];
    dimZ = layout.dims[2];
    resX = layout.pixdim[0];
    resY = layout.pixdim[1];
    resZ = layout.pixdim[2];
    bits = layout.bitpix;
    datatype = layout.datatype;
    // An unknown datatype's width that no type holds leaves typeID -1: the readers refuse it,
    // naming the datatype and bitpix, in their one line.
    bool unknownBits = false;
    typeID = typeIdOfLayout(layout, unknownBits);
    return true;
}

bool Vol3DQuery::parseNIFTI(std::string name)
{
    if (!imageInput || imageInput->path() != name)
        imageInput = openInput(name);
    if (!imageInput) {
        refused_ = true;
        return false;
    }
    // Every failure from here on is a refusal with its one line: no reader guesses a type for
    // a file whose header could not be read.
    refused_ = true;
    GzInput input(*imageInput);
    if (!input.isOpen()) {
        printLine(std::cerr, "cannot read " + name + ": it could not be opened");
        return false;
    }
    unsigned char raw[kAnalyzeHeaderSize] = {};
    const int64_t got = input.read(raw, kAnalyzeHeaderSize);
    if (got != kAnalyzeHeaderSize) {
        // Gzip data cut inside the header, or none, are named as damaged gzip data; a plain
        // file cut inside its header as such.
        if (hasExtension(name, ".gz"))
            printLine(std::cerr, damagedGzipRefusal(name));
        else if (got < 0)
            printLine(std::cerr, "cannot read " + name + ": it could not be read");
        else
            printLine(std::cerr, "NIfTI-1 header of " + name + " refused: the file holds " +
                                     std::to_string(got) +
                                     " bytes, fewer than the 348 of a header");
        return false;
    }
    refused_ = false;
    if (isNifti2(raw)) {
        printLine(std::cerr, "NIfTI-2 is not supported: " + name);
        refused_ = true;
        return false;
    }
    const headercheck::PairCheck check =
        headercheck::CheckSingleFileHeader(raw, sizeof raw, pairTypes());
    if (!check.Accepted()) {
        printLine(std::cerr, "NIfTI-1 header of " + name + " refused: " + check.refusal);
        refused_ = true;
        return false;
    }
    if (check.layout.voxOffset > uint64_t(INT_MAX)) {
        printLine(std::cerr, "image file " + name + " refused: vox_offset " +
                                 std::to_string(check.layout.voxOffset) +
                                 " lies beyond what is read");
        refused_ = true;
        return false;
    }
    pairLayout = check.layout;
    nifti_1_header h;
    std::memcpy(&h, raw, sizeof h);
    imageFile = name;
    headerFile = name;
    headerType = KERV::Nifti1;

    swapped = check.layout.swapped;
    if (swapped)
        swapHeader(h);
    geometry = geometryOf(check.layout.transforms);
    const std::string refusal = transformRefusal();
    if (!refusal.empty()) {
        printLine(std::cerr, "NIfTI-1 header of " + name + " refused: " + refusal);
        return false;
    }
    dataOffset = int(check.layout.voxOffset);
    description.assign(h.descrip, sizeof h.descrip);
    dimX = h.dim[1];
    dimY = h.dim[2];
    dimZ = h.dim[3];
    resX = h.pixdim[1];
    resY = h.pixdim[2];
    resZ = h.pixdim[3];
    bits = h.bitpix;
    datatype = h.datatype;
    bool unknownBits = false;
    typeID = typeIdOfLayout(check.layout, unknownBits);
    return true;
}
