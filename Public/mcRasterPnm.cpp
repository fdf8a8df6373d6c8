// Byte-level reading and writing of PNM files for Raster<T> (see mcRasterPnm.inl).
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "Public/OutputFiles.h"
#include "safefiles/ReadOpen.h"
#include "Public/mcRaster.h"

namespace pnm_detail {

namespace {

// A first line longer than this is refused before its type is read; kLargestMaxValue is the
// highest maximum sample value the header may give.
constexpr size_t kFirstLineLimit = 9;
constexpr size_t kCommentLineLimit = 80;
constexpr int32_t kLargestMaxValue = 65535;

bool IsSpace(unsigned char c)
{
    // The same six bytes that the C locale's isspace accepts, tested directly on the unsigned
    // byte.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDecimalDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Walks the bytes of one file; every read is bounded by its end.
class Cursor
{
public:
    // The cursor keeps a reference, so the vector must outlive it and stay unchanged; Peek reads
    // without a check and may only be called while AtEnd is false.
    explicit Cursor(const std::vector<unsigned char>& bytes) : m_bytes(bytes) {}

    bool AtEnd() const { return m_pos >= m_bytes.size(); }
    unsigned char Peek() const { return m_bytes[m_pos]; }
    size_t Left() const { return m_bytes.size() - m_pos; }
    size_t Position() const { return m_pos; }

    // The characters up to the next line break (consumed, not returned) or the end.
    std::string Line()
    {
        std::string line;
        while (!AtEnd() && Peek() != '\n')
            line.push_back(static_cast<char>(m_bytes[m_pos++]));
        // The break is consumed so that the next read starts on the following line; a last line
        // without a break simply ends at the end of the bytes.
        if (!AtEnd())
            ++m_pos;
        return line;
    }

    void SkipNonDigits()
    {
        while (!AtEnd() && !IsDecimalDigit(Peek()))
            ++m_pos;
    }

    // One formatted decimal: leading whitespace, an optional sign ('-' only when allowed),
    // then at least one digit. False when absent or beyond the range [low, high].
    bool Number(bool allowMinus, int64_t low, int64_t high, int64_t& value)
    {
        while (!AtEnd() && IsSpace(Peek()))
            ++m_pos;
        bool negative = false;
        // A '+' is always accepted but a '-' only with allowMinus; a refused '-' stays unread, so
        // the digit test below fails and the number is absent.
        if (!AtEnd() && (Peek() == '+' || (allowMinus && Peek() == '-'))) {
            negative = Peek() == '-';
            ++m_pos;
        }
        if (AtEnd() || !IsDecimalDigit(Peek()))
            return false;
        int64_t magnitude = 0;
        while (!AtEnd() && IsDecimalDigit(Peek())) {
            magnitude = magnitude * 10 + (m_bytes[m_pos++] - '0');
            // Reading stops once the magnitude passes 2^40, so magnitude * 10 plus a digit never
            // overflows int64; every range the callers pass lies below that cap.
            if (magnitude > (int64_t{1} << 40))
                return false;
        }
        value = negative ? -magnitude : magnitude;
        return value >= low && value <= high;
    }

    const unsigned char* Here() const { return m_bytes.data() + m_pos; }

private:
    const std::vector<unsigned char>& m_bytes;
    size_t m_pos = 0;
};

// The type: the decimal number from the second character of the first line on.
int TypeOfFirstLine(const std::string& line)
{
    if (line.size() < 2)
        return 0;
    // The first character is passed over unchecked; from the second, whitespace and one '+' are
    // skipped and the digits read, so "P5" gives 5 and "P 6" gives 6.
    size_t p = 1;
    while (p < line.size() && IsSpace(static_cast<unsigned char>(line[p])))
        ++p;
    if (p < line.size() && line[p] == '+')
        ++p;
    int type = 0;
    // Growth stops once the type reaches 1000, so a long run of digits cannot overflow; any such
    // type is refused by the caller.
    for (; p < line.size() && IsDecimalDigit(static_cast<unsigned char>(line[p])) && type < 1000;
         ++p)
        type = type * 10 + (line[p] - '0');
    return type;
}

const char* ReadHeader(Cursor& in, PnmHeader& header)
{
    const std::string first = in.Line();
    if (first.size() > kFirstLineLimit)
        return "first line longer than 9 characters";
    header.type = TypeOfFirstLine(first);
    if (header.type != 2 && header.type != 3 && header.type != 5 && header.type != 6)
        return "not a P2, P3, P5 or P6 image";
    // Comment lines are only recognised directly after the first line, each one starting with '#'.
    while (!in.AtEnd() && in.Peek() == '#')
        if (in.Line().size() > kCommentLineLimit)
            return "comment line longer than 80 characters";
    // Every byte that is not a digit is skipped, so the width is read from its first digit.
    in.SkipNonDigits();
    int64_t width = 0;
    int64_t height = 0;
    int64_t maxValue = 0;
    if (!in.Number(false, 1, std::numeric_limits<int32_t>::max(), width) ||
        !in.Number(true, 1, std::numeric_limits<int32_t>::max(), height))
        return "width and height missing or not positive";
    if (!in.Number(true, 1, kLargestMaxValue, maxValue))
        return "maximum value missing or outside 1..65535";
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);
    header.maxValue = static_cast<int32_t>(maxValue);
    // The product is formed in int64 from two values of at most INT32_MAX, so it cannot overflow;
    // 50000 x 50000 is refused here.
    if (width * height > std::numeric_limits<int32_t>::max())
        return "image too large";
    // The rest of the maximum-value line, its break included, is dropped so that raw pixel data
    // starts at the byte after it.
    in.Line();
    return nullptr;
}

}  // namespace

// opened lets the caller tell a file that could not be opened from one that failed while being
// read; bytes is cleared first.
bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes, bool& opened)
{
    bytes.clear();
    opened = false;
    if (path == nullptr)
        return false;
    std::string why;
    std::FILE* file = safefiles::OpenRegularFileForReading(path, why);
    if (file == nullptr)
        return false;
    opened = true;
    unsigned char chunk[65536];
    size_t got;
    // fread returns 0 both at the end of the file and on an error, so ferror is checked after the
    // loop to tell them apart.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

const char* DecodePnm(const std::vector<unsigned char>& bytes, PnmHeader& header,
                      std::vector<int32_t>& samples)
{
    samples.clear();
    Cursor in(bytes);
    // A non-null reason means the header was refused; samples then stay empty.
    if (const char* reason = ReadHeader(in, header))
        return reason;
    const int64_t count =
        int64_t{header.width} * header.height * (IsColourType(header.type) ? 3 : 1);
    const bool raw = header.type == 5 || header.type == 6;
    // Raw data holds one byte a sample; plain data at least a digit and a separator.
    const int64_t least = raw ? count : count * 2 - 1;
    // Checking the length up front lets the raw loop below copy every sample without a bound check
    // of its own.
    if (static_cast<int64_t>(in.Left()) < least)
        return "pixel data shorter than the header announces";
    samples.resize(static_cast<size_t>(count));
    if (raw) {
        const unsigned char* data = in.Here();
        for (int64_t k = 0; k < count; ++k)
            samples[k] = data[k];
        return nullptr;
    }
    // Plain grey samples are signed integers, plain colour samples unsigned; both must fit
    // 32 bits.
    const bool colour = header.type == 3;
    const int64_t low = colour ? 0 : std::numeric_limits<int32_t>::min();
    const int64_t high = std::numeric_limits<int32_t>::max();
    for (int64_t k = 0; k < count; ++k) {
        int64_t value = 0;
        if (!in.Number(!colour, low, high, value))
            return colour ? "missing or invalid colour sample" : "missing or invalid grey sample";
        // The range handed to Number keeps every accepted value inside int32, so this cast loses
        // nothing.
        samples[k] = static_cast<int32_t>(value);
    }
    return nullptr;
}

std::string EncodeHeader(int type, int32_t cols, int32_t rows)
{
    // The maximum value is always written as 255; type 5 at 640 x 480 gives "P5\n640 480\n255\n".
    return "P" + std::to_string(type) + "\n" + std::to_string(cols) + " " + std::to_string(rows) +
           "\n255\n";
}

// The message on standard error tells an open failure from a read failure, and where names the
// caller.
bool ReadImageFile(const char* path, const char* where, std::vector<unsigned char>& bytes)
{
    bool opened = false;
    if (ReadWholeFile(path, bytes, opened))
        return true;
    if (!opened)
        std::cerr << "Fail to open input file " << (path != nullptr ? path : "") << " in " << where
                  << "\n";
    else
        std::cerr << "Fail to read input file " << path << " in " << where << "\n";
    return false;
}

void ReportRefusedFile(const char* path, const char* where, const char* reason)
{
    std::cerr << "Fail to read input file " << path << " in " << where << ": " << reason << "\n";
}

bool KnownOutputType(int type)
{
    // Only types 2, 3, 5 and 6 can be written; any other type is reported before false is
    // returned.
    if (type == 2 || type == 3 || type == 5 || type == 6)
        return true;
    std::cerr << "Unknown image type " << type << " in ColorImage::Write()"
              << "\n";
    return false;
}

bool WriteImageFile(const char* path, const std::string& bytes)
{
    // A null path is refused without calling WriteFileBytes.
    return path != nullptr && WriteFileBytes(path, bytes);
}

}  // namespace pnm_detail
