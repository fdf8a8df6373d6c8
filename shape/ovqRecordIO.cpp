/*
 * Copies fields as raw host bytes, which the asserts below tie to little-endian 32- and 64-bit
 * layouts. RecordWriter appends to a growing buffer. RecordReader moves its cursor only after Take
 * finds enough bytes left. Both MatrixRecord forms use the same layout: two dimensions, then the
 * elements in the matrix's linear order. The file helpers read from the current position to the
 * end in one read, and write a buffer in one write.
 */
#include "shape/ovqRecordIO.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "Public/InputFile.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "records are the memory image of little-endian fields");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "float32 and float64 fields");

namespace ovq_record {

void RecordWriter::Append(const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    _bytes.insert(_bytes.end(), p, p + n);
}

void RecordWriter::Int32(int32_t v)
{
    Append(&v, sizeof v);
}

void RecordWriter::Float32(float v)
{
    Append(&v, sizeof v);
}

void RecordWriter::Float64(double v)
{
    Append(&v, sizeof v);
}

void RecordWriter::MatrixRecord(const Matrix<double>& m)
{
    Int32(m.rows());
    Int32(m.cols());
    // An empty shape writes only its dimensions; a 0 x 5 matrix gives 8 bytes.
    if (m.rows() <= 0 || m.cols() <= 0)
        return;
    for (int32_t k = 0; k < m.size(); ++k)
        Float64(m.Data(k));
}

bool RecordReader::Take(void* out, size_t n)
{
    // The check comes before the copy, so a short read leaves both the value and the cursor
    // unchanged.
    if (Left() < n)
        return false;
    std::memcpy(out, _data + _pos, n);
    _pos += n;
    return true;
}

bool RecordReader::Int32(int32_t& v)
{
    return Take(&v, sizeof v);
}

bool RecordReader::Float32(float& v)
{
    return Take(&v, sizeof v);
}

bool RecordReader::Float64(double& v)
{
    return Take(&v, sizeof v);
}

bool RecordReader::MatrixRecord(Matrix<double>& m)
{
    const size_t start = _pos;
    int32_t rows = 0, cols = 0;
    // The cursor goes back to start, so a refused record consumes none of its dimension bytes.
    if (!Int32(rows) || !Int32(cols) || rows < 0 || cols < 0) {
        _pos = start;
        return false;
    }
    // The product is taken in 64 bits: 65536 x 65536 is 2^32, past int32, and is refused here. A 3
    // x 4 matrix needs 96 bytes after its dimensions.
    const int64_t count = int64_t(rows) * int64_t(cols);
    if (count > std::numeric_limits<int32_t>::max() || uint64_t(count) * sizeof(double) > Left()) {
        _pos = start;
        return false;
    }
    m.SetDimension(rows, cols);
    // No element read can fail, since the byte count was checked above.
    for (int32_t k = 0; k < int32_t(count); ++k)
        Float64(m(k));
    return true;
}

bool ReadRest(std::istream& in, std::vector<char>& out)
{
    out.clear();
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return false;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    // Seeking back restores the read position before the bytes are read.
    in.seekg(here);
    if (!in || end == std::istream::pos_type(-1) || end < here)
        return false;
    out.resize(static_cast<size_t>(end - here));
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    // A short read shows as a smaller gcount and fails.
    return static_cast<size_t>(in.gcount()) == out.size();
}

bool ReadWholeFile(const char* path, std::vector<char>& out, bool& opened)
{
    out.clear();
    InputFile file(path != nullptr ? path : "");
    opened = file.IsOpen();
    return opened && ReadRest(file.Stream(), out);
}

bool WriteAll(std::ostream& out, const std::vector<char>& bytes)
{
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing makes a failed buffered write show in the stream state tested next.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace ovq_record
