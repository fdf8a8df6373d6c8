// The one check of an Analyze 7.5 / NIfTI-1 pair's header and image size.
#include "headercheck/PairHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace headercheck {

namespace {

// Byte positions of the fields the check reads.
enum Offset : size_t {
    // Every offset lies inside the 348-byte record, whose length CheckHeader demands before any
    // field is read; only ExtensionRefusal reads past it, and it checks the remaining length
    // first.
    kSizeofHdr = 0,
    kDim = 40,  // dim[0] .. dim[7], 16-bit each
    kDatatype = 70,
    kBitpix = 72,
    kPixdim = 76,  // pixdim[0] .. pixdim[7], float each
    kVoxOffset = 108,
    kSclSlope = 112,
    kSclInter = 116,
    kGlmax = 140,
    kGlmin = 144,
    kMagic = 344,
};

// A datatype code with the bitpix it implies.
struct Datatype
{
    // The datatype code as the header stores it; code 0 (unknown) is not in the table and
    // DatatypeRefusal handles it apart.
    int code;
    // The bitpix the code implies, which DatatypeRefusal requires the header's bitpix to equal.
    int bits;
    const char* name;
};

// Searched linearly by FindDatatype, so a code listed twice would resolve to its first entry.
constexpr Datatype kDatatypes[] = {
    {1, 1, "1-bit binary"},
    {2, 8, "unsigned 8-bit integer"},
    {4, 16, "signed 16-bit integer"},
    {8, 32, "signed 32-bit integer"},
    {16, 32, "32-bit float"},
    {32, 64, "64-bit complex"},
    {64, 64, "64-bit float"},
    {128, 24, "24-bit RGB"},
    {256, 8, "signed 8-bit integer"},
    {512, 16, "unsigned 16-bit integer"},
    {768, 32, "unsigned 32-bit integer"},
    {1024, 64, "signed 64-bit integer"},
    {1280, 64, "unsigned 64-bit integer"},
    {1536, 128, "128-bit float"},
    {1792, 128, "128-bit complex"},
    {2048, 256, "256-bit complex"},
    {2304, 32, "32-bit RGBA"},
};

// A larger vox_offset lies beyond any image file.
constexpr float kLargestVoxelOffset = 1e15f;

// Returns a pointer into the static table, valid for the program's life, or nullptr for a code not
// listed.
const Datatype* FindDatatype(int code)
{
    for (const Datatype& type : kDatatypes)
        if (type.code == code)
            return &type;
    return nullptr;
}

// A linear search, so an empty list holds no value.
bool Holds(const std::vector<int>& values, int value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The header's fields in the order it was stored in.
class Fields
{
public:
    // Keeps only the pointer, so `bytes` must outlive the Fields; `swapped` reads every multi-byte
    // field big-endian instead of little-endian.
    Fields(const unsigned char* bytes, bool swapped) : bytes_(bytes), swapped_(swapped) {}

    // Builds the value from its least significant byte up, so the result is independent of the
    // host's byte order: unswapped bytes 5C 01 00 00 give 348, and swapped, Index(0, 4) is 3, so
    // bytes 00 00 01 5C also give 348.
    int32_t I32(size_t at) const
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(bytes_[at + Index(i, 4)]) << (8 * i);
        return static_cast<int32_t>(v);
    }
    // Values of 0x8000 and above come out negative, so bytes FF FF read -1.
    int16_t I16(size_t at) const
    {
        const uint16_t v = uint16_t(bytes_[at + Index(0, 2)] | (bytes_[at + Index(1, 2)] << 8));
        return static_cast<int16_t>(v);
    }
    // Takes the same 32 bits as I32 and copies them into a float, so NaN and infinities come
    // through unchanged and callers test them with isfinite or negated comparisons.
    float F32(size_t at) const
    {
        const uint32_t v = static_cast<uint32_t>(I32(at));
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }

private:
    // Position of the i-th least significant byte of an n-byte little-endian (or swapped) value.
    size_t Index(int i, int n) const { return size_t(swapped_ ? n - 1 - i : i); }

    const unsigned char* bytes_;
    bool swapped_;
};

// The printf format attribute lets the compiler check the variadic arguments (from the third on)
// against the format string (the second).
PairCheck Refused(const char* field, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats into a fixed 512-byte buffer, so a longer message is cut at 511 characters; every format
// used here is non-empty, so the returned check is never Accepted.
PairCheck Refused(const char* field, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PairCheck check;
    check.field = field;
    check.refusal = text;
    return check;
}

// The extensions after the extender: each an int32 size (a multiple of 16, at least 16) and a
// code, ending exactly at the end of the file.
PairCheck ExtensionRefusal(const unsigned char* bytes, size_t size, const Fields& fields)
{
    // A bare 348-byte record, with no extender, is accepted.
    if (size == kRecordBytes)
        return {};
    // 349 to 351 bytes hold only part of the extender.
    if (size < kRecordBytes + kExtenderBytes)
        return Refused("length",
                       "the header file holds %zu bytes: a header is 348 bytes, or 352 and more "
                       "with the extender and extensions",
                       size);
    // A file ending right after the extender is accepted whatever the extender's bytes say.
    if (size == kRecordBytes + kExtenderBytes)
        return {};
    // The first extender byte must be non-zero once extensions follow it.
    if (bytes[kRecordBytes] == 0)
        return Refused("extension",
                       "the header file holds %zu bytes but its extender (byte 348) announces no "
                       "extension",
                       size);
    // Walks the extensions one by one; since each length is at most the bytes left, the loop ends
    // only with `at` exactly at `size`.
    size_t at = kRecordBytes + kExtenderBytes;
    while (at < size) {
        // With fewer than 8 bytes left there is no room for a size and a code, so 0 is used and
        // refused below; sizes are read in the header's byte order.
        const int32_t length = size - at >= 8 ? fields.I32(at) : 0;
        // The size_t cast is reached only after `length` is known to be at least 16. Example: 384
        // bytes with a first size of 32 ends exactly at 384; a size of 48 would overrun the 32
        // bytes left.
        if (length < 16 || length % 16 != 0 || size_t(length) > size - at)
            return Refused("extension",
                           "the header extension at byte %zu has size %d: it must be a multiple "
                           "of 16 of at least 16 that ends within the %zu-byte header file",
                           at, static_cast<int>(length), size);
        at += size_t(length);
    }
    return {};
}

// The first failing rule decides the field named in the refusal.
PairCheck DatatypeRefusal(int datatype, int bits, const ReadableTypes& readable)
{
    if (datatype == 0) {
        // Under datatype 0 only the header's bitpix can be matched against what the reader holds.
        if (readable.anyType || Holds(readable.unknownTypeBits, bits))
            return {};
        return Refused("bitpix", "datatype 0 (unknown) with bitpix %d is not read: %s", bits,
                       readable.description.c_str());
    }
    const Datatype* type = FindDatatype(datatype);
    // An unlisted code under anyType passes without any bitpix check, since the table gives it no
    // width.
    if (type == nullptr && readable.anyType)
        return {};
    if (type == nullptr)
        return Refused("datatype", "datatype %d is no Analyze datatype; %s", datatype,
                       readable.description.c_str());
    // Applies even under anyType: datatype 4 with bitpix 8 is refused.
    if (type->bits != bits)
        return Refused("bitpix",
                       "datatype %d (%s) and bitpix %d disagree: that datatype has bitpix %d",
                       datatype, type->name, bits, type->bits);
    if (!readable.anyType && !Holds(readable.datatypes, datatype))
        return Refused("datatype", "datatype %d (%s) is not read: %s", datatype, type->name,
                       readable.description.c_str());
    return {};
}

PairCheck DimensionRefusal(const Fields& fields)
{
    const int dim0 = fields.I16(kDim);
    // Only a volume of 3 or 4 dimensions is read.
    if (dim0 < 3 || dim0 > 4)
        return Refused("dim[0]",
                       "dim[0] %d is not 3 or 4: a volume has three dimensions and at most one "
                       "time point",
                       dim0);
    static const char* const kNames[] = {"dim[1]", "dim[2]", "dim[3]"};
    // dim[i] lies at kDim + 2i, so dim[1] is at byte 42.
    for (int i = 1; i <= 3; ++i) {
        const int size = fields.I16(kDim + 2 * size_t(i));
        if (size <= 0)
            return Refused(kNames[i - 1], "dim[%d] %d is not a dimension above 0", i, size);
    }
    // dim[4] counts only in a 4-D header: dims past dim[0] are unused.
    const int times = fields.I16(kDim + 8);
    // A 3-D header's dim[4] is never read.
    if (dim0 == 4 && (times < 0 || times > 1))
        return Refused("dim[4]", "dim[4] %d is not 0 or 1: only volumes of one time point are read",
                       times);
    return {};
}

PairCheck OffsetRefusal(float offset)
{
    // The negated test also refuses NaN, floor refuses fractions, and infinity fails the upper
    // bound: 352.0 passes, 352.5 is refused.
    if (!(offset >= 0.0f) || offset != std::floor(offset) || offset > kLargestVoxelOffset)
        return Refused("vox_offset", "vox_offset %g is not a whole number of bytes from 0 to %g",
                       static_cast<double>(offset), static_cast<double>(kLargestVoxelOffset));
    return {};
}

PairCheck VoxelSizeRefusal(const Fields& fields)
{
    static const char* const kNames[] = {"pixdim[1]", "pixdim[2]", "pixdim[3]"};
    static const char* const kAxes[] = {"x", "y", "z"};
    for (int i = 1; i <= 3; ++i) {
        // fabs lets a negative size (a mirrored axis) pass, while NaN fails the negated test.
        const float size = std::fabs(fields.F32(kPixdim + 4 * size_t(i)));
        if (!(size >= kSmallestVoxelSize && size <= kLargestVoxelSize))
            return Refused(kNames[i - 1],
                           "pixdim[%d] %g is not a voxel size along %s: it must be a finite "
                           "number of millimetres from %g to %g (a negative one marks a mirrored "
                           "axis)",
                           i, static_cast<double>(fields.F32(kPixdim + 4 * size_t(i))),
                           kAxes[i - 1], static_cast<double>(kSmallestVoxelSize),
                           static_cast<double>(kLargestVoxelSize));
    }
    return {};
}

bool IsNifti(const unsigned char* bytes)
{
    // Four bytes are compared, so the NUL after the three magic characters must be present too.
    return std::memcmp(bytes + kMagic, "ni1", 4) == 0 || std::memcmp(bytes + kMagic, "n+1", 4) == 0;
}

// A NIfTI-1 header's scaling must be numbers (Analyze headers hold other things there).
PairCheck ScalingRefusal(const unsigned char* bytes, const Fields& fields)
{
    // Analyze headers are not checked, and LayoutOf leaves their scaling at 0.
    if (!IsNifti(bytes))
        return {};
    if (!std::isfinite(fields.F32(kSclSlope)))
        return Refused("scl_slope", "scl_slope %g is not a finite number",
                       static_cast<double>(fields.F32(kSclSlope)));
    if (!std::isfinite(fields.F32(kSclInter)))
        return Refused("scl_inter", "scl_inter %g is not a finite number",
                       static_cast<double>(fields.F32(kSclInter)));
    return {};
}

constexpr int32_t kLargestSignedShort = 32767;
constexpr int32_t kSmallestSignedShort = -32768;

// An Analyze header's glmin and glmax tell its 16-bit data signed or unsigned (StoredSigned):
// a glmax below the 16-bit range under a negative glmin, or a negative glmax under a glmin of 0
// or more, tells neither.
PairCheck RangeRefusal(const unsigned char* bytes, const Fields& fields)
{
    // Only Analyze headers of 16-bit voxels are checked; NIfTI-1 leaves glmin and glmax unused.
    if (IsNifti(bytes) || fields.I16(kBitpix) != 16)
        return {};
    const int32_t glmax = fields.I32(kGlmax);
    const int32_t glmin = fields.I32(kGlmin);
    // glmin -5 with glmax -32768 is refused; glmin -5 with glmax 100 passes.
    if (glmin < 0 && glmax <= kSmallestSignedShort)
        return Refused("glmax", "glmax %d is out of the 16-bit range", static_cast<int>(glmax));
    // glmin 0 with glmax -1 is refused.
    if (glmin >= 0 && glmax < 0)
        return Refused("glmax", "glmax %d is below glmin %d", static_cast<int>(glmax),
                       static_cast<int>(glmin));
    return {};
}

PairCheck SingleFileOffsetRefusal(float offset)
{
    // Runs after OffsetRefusal, so the offset is already a finite, non-negative whole number: 348
    // is refused and 352 accepted.
    if (offset < float(kSmallestSingleFileOffset))
        return Refused("vox_offset",
                       "vox_offset %g lies inside the header: the voxels of a single NIfTI-1 "
                       "file start at byte 352 or later",
                       static_cast<double>(offset));
    return {};
}

// dim[0] (1 to 7 in a header of any dimension) tells the byte order of the other fields, as
// NIfTI-1 has readers tell it: a sizeof_hdr whose order disagrees was stored apart from them.
PairCheck ByteOrderRefusal(const Fields& chosen, const Fields& other)
{
    const int dim0 = chosen.I16(kDim);
    const int otherDim0 = other.I16(kDim);
    // Passes when the chosen order gives a plausible dim[0], or when neither order does
    // (DimensionRefusal then reports it). Example: bytes 00 03 with sizeof_hdr little-endian give
    // dim[0] 768 in the chosen order and 3 in the other, so the header is refused.
    if ((dim0 >= 1 && dim0 <= 7) || !(otherDim0 >= 1 && otherDim0 <= 7))
        return {};
    return Refused("sizeof_hdr",
                   "sizeof_hdr is 348 only in the other byte order than the rest of the header "
                   "(dim[0] reads %d in the order of sizeof_hdr and %d in the other): the "
                   "header's fields are not stored in one byte order",
                   dim0, otherDim0);
}

// Every field except the single byte xyzt_units goes through `fields`, so it is read in the
// header's byte order; each srow row holds 4 floats, 16 bytes apart.
Transforms TransformsOf(const Fields& fields, const unsigned char* bytes)
{
    Transforms t;
    t.qfac = fields.F32(kPixdim0Offset);
    t.xyztUnits = bytes[kXyztUnitsOffset];
    t.qformCode = fields.I16(kQformCodeOffset);
    t.sformCode = fields.I16(kSformCodeOffset);
    for (size_t i = 0; i < 3; ++i) {
        t.quatern[i] = fields.F32(kQuaternOffset + 4 * i);
        t.qoffset[i] = fields.F32(kQoffsetOffset + 4 * i);
        for (size_t col = 0; col < 4; ++col)
            t.srow[i][col] = fields.F32(kSrowOffset + 16 * i + 4 * col);
    }
    return t;
}

// Called only once every check has passed.
PairLayout LayoutOf(const unsigned char* bytes, const Fields& fields, bool swapped)
{
    PairLayout layout;
    layout.swapped = swapped;
    layout.nifti = IsNifti(bytes);
    layout.datatype = fields.I16(kDatatype);
    layout.bitpix = fields.I16(kBitpix);
    layout.dim0 = fields.I16(kDim);
    for (int i = 0; i < 3; ++i) {
        layout.dims[i] = fields.I16(kDim + 2 * size_t(i + 1));
        layout.pixdim[i] = fields.F32(kPixdim + 4 * size_t(i + 1));
    }
    // The cast is defined because OffsetRefusal already required a whole number from 0 to 1e15.
    layout.voxOffset = static_cast<uint64_t>(fields.F32(kVoxOffset));
    layout.glmax = fields.I32(kGlmax);
    layout.glmin = fields.I32(kGlmin);
    // An Analyze layout keeps the default scaling and transforms.
    if (layout.nifti) {
        layout.sclSlope = fields.F32(kSclSlope);
        layout.sclInter = fields.F32(kSclInter);
        layout.transforms = TransformsOf(fields, bytes);
    }
    return layout;
}

}  // namespace

uint64_t PairLayout::VoxelBytes() const
{
    // Each dim is a positive int16 of at most 32767, so the product of the three fits in 64 bits.
    const uint64_t count = uint64_t(dims[0]) * uint64_t(dims[1]) * uint64_t(dims[2]);
    // Rounds bits up to whole bytes: 1-bit voxels in 3 x 3 x 3 make 27 bits, and (27 + 7) / 8
    // gives 4 bytes; a non-positive bitpix counts as 0.
    return (count * uint64_t(bitpix > 0 ? bitpix : 0) + 7) / 8;
}

namespace {

// The field rules every header meets; `singleFile` adds the offset rule of a ".nii" and leaves
// out the length and extensions of a ".hdr".
PairCheck CheckHeader(const unsigned char* bytes, size_t size, const ReadableTypes& readable,
                      bool singleFile)
{
    // No field is read before the whole record is known to be present.
    if (size < kRecordBytes)
        return Refused("length", "the header file holds %zu bytes, fewer than the 348 of a header",
                       size);
    const Fields stored(bytes, false);
    const Fields reversed(bytes, true);
    bool swapped = false;
    // The stored order is tried first; the reversed order is used only when the stored one doesn't
    // give 348.
    if (stored.I32(kSizeofHdr) != int32_t(kRecordBytes)) {
        if (reversed.I32(kSizeofHdr) != int32_t(kRecordBytes))
            return Refused("sizeof_hdr",
                           "sizeof_hdr %d is not 348 in either byte order: this is no Analyze "
                           "or NIfTI-1 header",
                           static_cast<int>(stored.I32(kSizeofHdr)));
        swapped = true;
    }
    const Fields& fields = swapped ? reversed : stored;
    // ByteOrderRefusal gets the order not chosen, to compare dim[0] in both.
    PairCheck check = ByteOrderRefusal(fields, swapped ? stored : reversed);
    // A single file's extensions lie before vox_offset and are not checked here.
    if (check.Accepted() && !singleFile)
        check = ExtensionRefusal(bytes, size, fields);
    if (check.Accepted())
        check = DatatypeRefusal(fields.I16(kDatatype), fields.I16(kBitpix), readable);
    if (check.Accepted())
        check = DimensionRefusal(fields);
    if (check.Accepted())
        check = OffsetRefusal(fields.F32(kVoxOffset));
    if (check.Accepted() && singleFile)
        check = SingleFileOffsetRefusal(fields.F32(kVoxOffset));
    if (check.Accepted())
        check = VoxelSizeRefusal(fields);
    if (check.Accepted())
        check = ScalingRefusal(bytes, fields);
    if (check.Accepted())
        check = RangeRefusal(bytes, fields);
    // The layout is filled only when every check has passed; a refusal leaves it at its defaults.
    if (check.Accepted())
        check.layout = LayoutOf(bytes, fields, swapped);
    return check;
}

}  // namespace

PairCheck CheckPairHeader(const unsigned char* bytes, size_t size, const ReadableTypes& readable)
{
    return CheckHeader(bytes, size, readable, false);
}

PairCheck CheckSingleFileHeader(const unsigned char* bytes, size_t size,
                                const ReadableTypes& readable)
{
    return CheckHeader(bytes, size, readable, true);
}

const char* HeaderKindName(const unsigned char* bytes, size_t size)
{
    // The size test comes first, so IsNifti never reads past a shorter buffer.
    return size >= kRecordBytes && IsNifti(bytes) ? "NIfTI-1" : "Analyze";
}

std::string ImageSizeRefusal(const PairLayout& layout, uint64_t imageBytes)
{
    const uint64_t needed = layout.voxOffset + layout.VoxelBytes();  // at most 1e15 + 2^45 * 32
    if (imageBytes == needed)
        return "";
    // Chooses the unit of the message: bitpix 16 reads "2 bytes", bitpix 1 reads "1 bits".
    const bool wholeBytes = layout.bitpix % 8 == 0;
    char text[256];
    std::snprintf(text, sizeof text,
                  "it holds %llu bytes, its header describes %llu (vox_offset %llu and %d x %d x "
                  "%d voxels of %d %s)",
                  static_cast<unsigned long long>(imageBytes),
                  static_cast<unsigned long long>(needed),
                  static_cast<unsigned long long>(layout.voxOffset), layout.dims[0], layout.dims[1],
                  layout.dims[2], wholeBytes ? layout.bitpix / 8 : layout.bitpix,
                  wholeBytes ? "bytes" : "bits");
    return text;
}

bool StoredSigned(int datatype, int bitpix, bool nifti, int32_t glmin, int32_t glmax)
{
    const bool analyze = !nifti;
    switch (datatype) {
    case 2:
    case 512:
    case 768: return false;
    // An Analyze datatype 4 with glmax 40000 is taken as unsigned 16-bit data.
    case 4: return !(analyze && glmax > kLargestSignedShort);
    case 0:
        if (bitpix == 16)
            return !(analyze && glmax > kLargestSignedShort);
        // A NIfTI-1 datatype 0 that is not 16-bit is taken as unsigned.
        return analyze && glmin < 0;
    // Every other code, including 8, 256 and the float types, counts as signed.
    default: return true;
    }
}

bool StoredSigned(const PairLayout& layout)
{
    return StoredSigned(layout.datatype, layout.bitpix, layout.nifti, layout.glmin, layout.glmax);
}

std::string SignWarning(const PairLayout& layout)
{
    // Only NIfTI-1 datatype 4 can draw the warning.
    if (!layout.nifti || layout.datatype != 4)
        return "";
    char text[320];
    const char* const kWhy =
        "the voxels are read as signed 16-bit, as NIfTI-1 defines datatype 4, but may be "
        "unsigned values stored under the signed code (their own code is 512)";
    // glmax is tested first, so when both fields are out of range only glmax is named.
    if (layout.glmax > kLargestSignedShort)
        std::snprintf(text, sizeof text, "glmax %d is above 32767: %s",
                      static_cast<int>(layout.glmax), kWhy);
    else if (layout.glmin < kSmallestSignedShort)
        std::snprintf(text, sizeof text, "glmin %d is below -32768: %s",
                      static_cast<int>(layout.glmin), kWhy);
    else
        return "";
    return text;
}

std::string ReadHeaderFile(std::FILE* stream, std::vector<unsigned char>& bytes)
{
    // Cleared first, so a failed read never leaves bytes from an earlier file.
    bytes.clear();
    unsigned char block[4096];
    for (;;) {
        const size_t got = std::fread(block, 1, sizeof block, stream);
        bytes.insert(bytes.end(), block, block + got);
        // Tested after each block, so at most kLargestHeaderFile plus one block is held before the
        // refusal.
        if (bytes.size() > kLargestHeaderFile)
            return "the header file is longer than any header with extensions (" +
                   std::to_string(kLargestHeaderFile) + " bytes)";
        // A short read means end of file or an error, and ferror tells which; an empty file
        // returns "" with `bytes` empty, which CheckHeader then refuses on its length.
        if (got < sizeof block)
            return std::ferror(stream) ? "it could not be read" : "";
    }
}

}  // namespace headercheck
