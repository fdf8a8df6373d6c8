// Little-endian binary records of the shape models, built and parsed in memory.
//
//   RecordWriter : appends int32, float32, float64 fields and matrix records to a byte buffer.
//   RecordReader : reads them back from a byte buffer; every read is checked against the bytes
//                  left, so a short or oversized record is refused instead of read past.
// Whole files are read in one piece (ReadWholeFile) and written in one piece through
// Public/OutputFiles.h.
#ifndef SHAPE_OVQRECORDIO_H
#define SHAPE_OVQRECORDIO_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "Public/Matrix.h"

namespace ovq_record {

class RecordWriter
{
public:
    void Int32(int32_t v);
    void Float32(float v);
    void Float64(double v);
    // Matrix record: int32 rows, int32 cols, then rows x cols float64 row-major.
    void MatrixRecord(const Matrix<double>& m);

    const std::vector<char>& Bytes() const { return _bytes; }

private:
    void Append(const void* data, size_t n);

    std::vector<char> _bytes;
};

class RecordReader
{
public:
    RecordReader(const char* data, size_t size) : _data(data), _size(size) {}

    // Each reads one field; false (value untouched) when the bytes left are too few.
    bool Int32(int32_t& v);
    bool Float32(float& v);
    bool Float64(double& v);
    // A matrix record; its shape is kept as announced even when it holds no elements, so that
    // writing it again gives the same bytes. False for a negative dimension, more elements than
    // a matrix holds or than the bytes left.
    bool MatrixRecord(Matrix<double>& m);

    size_t Position() const { return _pos; }
    size_t Left() const { return _size - _pos; }

private:
    bool Take(void* out, size_t n);

    const char* _data;
    size_t _size;
    size_t _pos = 0;
};

// The bytes from the stream's read position to its end; false when the stream cannot tell.
bool ReadRest(std::istream& in, std::vector<char>& out);
// The whole file; `opened` tells whether it could be opened at all.
bool ReadWholeFile(const char* path, std::vector<char>& out, bool& opened);
// Writes the bytes and checks the write and the close; false on any failure.
bool WriteAll(std::ostream& out, const std::vector<char>& bytes);

}  // namespace ovq_record

#endif
