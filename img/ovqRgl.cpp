// Linear registration transform reader.
#include "img/ovqRgl.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "safefiles/ReadOpen.h"

static_assert(sizeof(OvqRglKey) == 40 && sizeof(OvqRglRecord) == OvqRglRecord::kSize,
              "the in-memory record mirrors the 720-byte file record");

namespace {

// Little-endian field readers over a record's bytes.
uint32_t ReadU32(const unsigned char* p)
{
    // Bytes 01 02 00 00 give 513.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

double ReadF64(const unsigned char* p)
{
    // Byte 7 is shifted in first, so it ends up as the highest byte; memcpy then gives the double
    // with exactly those bits.
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Four 4-byte integers at offsets 0 to 12 and three 8-byte doubles at 16 to 32 make the 40 bytes
// of a key.
OvqRglKey ReadKey(const unsigned char* p)
{
    OvqRglKey key;
    key.bits = ReadU32(p);
    key.x_dim = ReadU32(p + 4);
    key.y_dim = ReadU32(p + 8);
    key.z_dim = ReadU32(p + 12);
    key.x_size = ReadF64(p + 16);
    key.y_size = ReadF64(p + 24);
    key.z_size = ReadF64(p + 32);
    return key;
}

// Copies the text of a field up to its first zero byte, at most limit bytes; the rest of dst
// stays zero.
template <size_t N>
void CopyBoundedText(char (&dst)[N], const unsigned char* src, size_t limit)
{
    static_assert(N > 0, "text field");
    // Clamping to N - 1 keeps the last byte zero, so the text is always terminated: with N = 128,
    // at most 127 bytes are copied.
    if (limit > N - 1)
        limit = N - 1;
    // Clearing first leaves every byte after the first zero in the source as zero.
    std::memset(dst, 0, N);
    for (size_t i = 0; i < limit && src[i] != 0; ++i)
        dst[i] = static_cast<char>(src[i]);
}

// Offsets of the fields that differ between the two record layouts.
struct RecordLayout
{
    size_t s_file, s, r_file, r, comment, s_hash, r_hash, s_volume, r_volume, reserved;
};

// The 16 doubles of the matrix take 128 bytes. The offsets then follow 128-byte texts, 40-byte
// keys, 4-byte hashes and 2-byte volume numbers, and the 116 reserved bytes end at 720.
constexpr RecordLayout kCurrentLayout = {128, 256, 296, 424, 464, 592, 596, 600, 602, 604};
// The old matrix holds 12 doubles, 96 bytes, so every field sits 32 bytes earlier and the record
// ends at 572 + 116 = 688.
constexpr RecordLayout kOldLayout = {96, 224, 264, 392, 432, 560, 564, 568, 570, 572};

// Everything but the matrix; texts at most 127 characters, reserved at most reservedLimit.
void DecodeFieldsAfterMatrix(OvqRglRecord& record, const unsigned char* bytes,
                             const RecordLayout& at, size_t reservedLimit)
{
    CopyBoundedText(record.s_file, bytes + at.s_file, OvqRglRecord::kTextSize - 1);
    record.s = ReadKey(bytes + at.s);
    CopyBoundedText(record.r_file, bytes + at.r_file, OvqRglRecord::kTextSize - 1);
    record.r = ReadKey(bytes + at.r);
    CopyBoundedText(record.comment, bytes + at.comment, OvqRglRecord::kTextSize - 1);
    record.s_hash = ReadU32(bytes + at.s_hash);
    record.r_hash = ReadU32(bytes + at.r_hash);
    record.s_volume = ReadU16(bytes + at.s_volume);
    record.r_volume = ReadU16(bytes + at.r_volume);
    CopyBoundedText(record.reserved, bytes + at.reserved, reservedLimit);
}

void PrintReadError(int line, const char* filename)
{
    std::printf("%s: %d: ", "ovqRgl", line);
    std::printf("file read error for file %s\n", filename);
}

}  // namespace

OvqRglRecord DecodeRglRecord(const unsigned char* bytes)
{
    OvqRglRecord record;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            record.e[i][j] = ReadF64(bytes + 8 * (4 * i + j));
    // CopyBoundedText cuts this limit to 115, and the memcpy below then replaces the result with
    // all 116 raw bytes.
    DecodeFieldsAfterMatrix(record, bytes, kCurrentLayout, OvqRglRecord::kReservedSize);
    // The reserved bytes are kept as they are; only the texts are cut.
    std::memcpy(record.reserved, bytes + kCurrentLayout.reserved, OvqRglRecord::kReservedSize);
    return record;
}

OvqRglRecord DecodeOldRglRecord(const unsigned char* bytes)
{
    OvqRglRecord record;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            record.e[i][j] = ReadF64(bytes + 8 * (3 * (i + 1) + j));
    for (int j = 0; j < 3; ++j)
        record.e[3][j] = ReadF64(bytes + 8 * j);
    // With this column, c[3] is always 1 in TransformPoint, so points from old records are never
    // scaled.
    record.e[0][3] = record.e[1][3] = record.e[2][3] = 0.0;
    record.e[3][3] = 1.0;
    DecodeFieldsAfterMatrix(record, bytes, kOldLayout, OvqRglRecord::kReservedSize - 1);
    return record;
}

bool OVQ_Rgl::ReadFile(const char* filename)
{
    // A null name is tried as the empty string, which fails to open and is reported.
    const char* name = filename != nullptr ? filename : "";
    std::string why;
    FILE* file = safefiles::OpenRegularFileForReading(name, why);
    if (file == nullptr) {
        std::printf("unable to open file %s for input\n", name);
        return false;
    }

    std::array<unsigned char, OvqRglRecord::kSize> bytes{};
    // Any file shorter than 720 bytes falls back to the old layout, so a 700-byte file is decoded
    // from its first 688 bytes; longer files are read only to byte 720.
    if (std::fread(bytes.data(), 1, OvqRglRecord::kSize, file) == OvqRglRecord::kSize) {
        m_record = DecodeRglRecord(bytes.data());
    } else {
        bytes.fill(0);
        // The first read moved the position, so the stream is rewound before the old record is
        // read.
        if (std::fseek(file, 0, SEEK_SET) != 0 ||
            std::fread(bytes.data(), 1, OvqRglRecord::kOldSize, file) != OvqRglRecord::kOldSize) {
            // m_record is assigned only after a full read, so it is unchanged on this path.
            PrintReadError(__LINE__, name);
            std::fclose(file);
            return false;
        }
        m_record = DecodeOldRglRecord(bytes.data());
    }

    // A failed close returns false even though m_record has already been replaced.
    if (std::fclose(file) != 0) {
        std::printf("failed to close file %s\n", name);
        return false;
    }
    return true;
}

Point3D<double> OVQ_Rgl::TransformPoint(const Point3D<double>& p)
{
    const double x = p.x();
    const double y = p.y();
    const double z = p.z();
    double c[4];
    for (int j = 0; j < 4; ++j)
        c[j] = ((y * m_record.e[1][j] + x * m_record.e[0][j]) + z * m_record.e[2][j]) +
               m_record.e[3][j];
    return Point3D<double>(c[0] / c[3], c[1] / c[3], c[2] / c[3]);
}
