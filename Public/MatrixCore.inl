// Storage, shape, assignment and records of Matrix<T> and VectorZo<T>; included by Matrix.h.

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <new>
#include <ostream>
#include <string>

#include "Public/Allocation.h"
#include "Public/ByteOrder.h"
#include "Public/OutputFiles.h"
#include "Public/RecordFault.h"
#include "safefiles/ReadOpen.h"

namespace matrix_detail {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "matrix records are written straight from little-endian memory");
static_assert(sizeof(ulpa_Complex) == 16 && sizeof(bool) == 1 && sizeof(float) == 4,
              "element widths of the matrix record");

// Little-endian bytes of the record header.
inline void EncodeHeader(int32_t rows, int32_t cols, unsigned char out[8])
{
    PutLittleEndian(out, rows);
    PutLittleEndian(out + 4, cols);
}

inline void DecodeHeader(const unsigned char in[8], int32_t& rows, int32_t& cols)
{
    rows = GetLittleEndian<int32_t>(in);
    cols = GetLittleEndian<int32_t>(in + 4);
}

// Bytes of the element block a record announces, or -1 when the shape can't be held
// (product beyond 32 bits). Non-positive dimensions announce no elements.
template <class Type>
inline int64_t RecordElementBytes(int32_t rows, int32_t cols)
{
    if (rows <= 0 || cols <= 0)
        return 0;
    const int64_t count = static_cast<int64_t>(rows) * cols;
    if (count > std::numeric_limits<int32_t>::max())
        return -1;
    return count * static_cast<int64_t>(sizeof(Type));
}

// Bytes left in a seekable stream after its current position; -1 when unknown.
inline int64_t BytesLeft(std::istream& in)
{
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return -1;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in)
        return -1;
    return static_cast<int64_t>(end - here);
}

inline int64_t BytesLeft(std::FILE* stream)
{
    const long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(stream);
    if (std::fseek(stream, here, SEEK_SET) != 0 || end < here)
        return -1;
    return static_cast<int64_t>(end - here);
}

// Makes bool elements 0 or 1 whatever byte a record held.
template <class Type>
inline void NormaliseBoolBytes(Type* data, int64_t count)
{
    if constexpr (std::is_same_v<Type, bool>) {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(data);
        for (int64_t i = 0; i < count; ++i)
            bytes[i] = bytes[i] != 0 ? 1 : 0;
    }
}

inline void ReportBadRecord()
{
    ReportRecordFault("Matrix record: truncated or oversized record");
}

}  // namespace matrix_detail

// ---- Matrix: construction and storage ----

template <class Type>
Matrix<Type>::Matrix() = default;

template <class Type>
Matrix<Type>::Matrix(int rows, int cols)
{
    if (rows > 0 && cols > 0) {
        m_rows = rows;
        m_cols = cols;
        AllocateOrThrow();
    }
}

template <class Type>
Matrix<Type>::Matrix(const Matrix<Type>& other) : m_rows(other.m_rows), m_cols(other.m_cols)
{
    AllocateOrThrow();
    CopyElementsFrom(other);
}

template <class Type>
Matrix<Type>::~Matrix()
{
    Matrix<Type>::MatrixFree();
}

template <class Type>
void Matrix<Type>::Empty()
{
    MatrixFree();
}

template <class Type>
int Matrix<Type>::MatrixAlloc(int32_t count)
{
    if (count < 0)
        return -1;
    const int32_t tableSize = m_rows > 0 ? m_rows : 0;
    // Value-initialised: zeros, (0, 0) for ulpa_Complex, so fresh storage is deterministic.
    Type* data = allocation::NewZeroedArray<Type>(count);
    Type** table = nullptr;
    try {
        table = allocation::NewArray<Type*>(tableSize);
    } catch (...) {
        delete[] data;
        throw;
    }
    for (int32_t r = 0; r < tableSize; ++r)
        table[r] = data + static_cast<int64_t>(r) * m_cols;
    m_data = data;
    m_rowTable = table;
    return 0;
}

template <class Type>
int Matrix<Type>::MatrixAlloc(int rows, int cols)
{
    if (rows < 0 || cols < 0)
        return -1;
    const int64_t count = static_cast<int64_t>(rows) * cols;
    if (count > std::numeric_limits<int32_t>::max())
        return -1;
    return MatrixAlloc(static_cast<int32_t>(count));
}

template <class Type>
int Matrix<Type>::MatrixFree()
{
    delete[] m_data;
    delete[] m_rowTable;
    m_data = nullptr;
    m_rowTable = nullptr;
    m_rows = 0;
    m_cols = 0;
    return 0;
}

template <class Type>
void Matrix<Type>::AllocateOrThrow()
{
    if (m_rows < 0 || m_cols < 0)
        return;
    int result = -1;
    try {
        result = MatrixAlloc(m_rows, m_cols);
    } catch (const std::bad_alloc&) {
    }
    if (result != 0) {
        MatrixFree();
        throw std::bad_alloc();
    }
}

template <class Type>
void Matrix<Type>::CopyElementsFrom(const Matrix<Type>& other)
{
    for (int32_t r = 0; r < m_rows; ++r)
        for (int32_t c = 0; c < m_cols; ++c)
            m_rowTable[r][c] = other.m_rowTable[r][c];
}

template <class Type>
int Matrix<Type>::SetDimension(int rows, int cols)
{
    if (rows == m_rows && cols == m_cols)
        return 0;
    MatrixFree();
    m_rows = rows;
    m_cols = cols;
    if (rows > 0 && cols > 0)
        AllocateOrThrow();
    return 0;
}

template <class Type>
Matrix<Type>& Matrix<Type>::operator=(const Matrix<Type>& other)
{
    if (this == &other)
        return *this;
    if (m_rows != other.m_rows || m_cols != other.m_cols) {
        MatrixFree();
        m_rows = other.m_rows;
        m_cols = other.m_cols;
        AllocateOrThrow();
    }
    CopyElementsFrom(other);
    return *this;
}

// ---- Matrix: simple fills and the transpose ----

template <class Type>
Matrix<Type> Matrix<Type>::T() const
{
    Matrix<Type> result;
    result.SetDimension(m_cols, m_rows);
    for (int32_t c = 0; c < m_cols; ++c)
        for (int32_t r = 0; r < m_rows; ++r)
            result(c, r) = Data(r, c);
    return result;
}

template <class Type>
void Matrix<Type>::Identity()
{
    for (int32_t r = 0; r < m_rows; ++r)
        for (int32_t c = 0; c < m_cols; ++c)
            m_rowTable[r][c] = static_cast<Type>(r == c ? 1 : 0);
}

template <class Type>
void Matrix<Type>::Zero()
{
    for (int32_t r = 0; r < m_rows; ++r)
        for (int32_t c = 0; c < m_cols; ++c)
            m_rowTable[r][c] = static_cast<Type>(0);
}

template <class Type>
void Matrix<Type>::InitValue(Type value)
{
    if (m_data == nullptr)
        return;
    for (int32_t r = 0; r < m_rows; ++r)
        for (int32_t c = 0; c < m_cols; ++c)
            m_rowTable[r][c] = value;
}

template <class Type>
void Matrix<Type>::SetZero()
{
    if (m_data != nullptr && size() > 0)
        std::memset(static_cast<void*>(m_data), 0, static_cast<size_t>(size()) * sizeof(Type));
}

// ---- Records ----

template <class Type>
std::ostream& Matrix<Type>::operator>>(std::ostream& out)
{
    unsigned char header[8];
    matrix_detail::EncodeHeader(m_rows, m_cols, header);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    if (m_data != nullptr && size() > 0)
        out.write(
            reinterpret_cast<const char*>(m_data),
            static_cast<std::streamsize>(size()) * static_cast<std::streamsize>(sizeof(Type)));
    return out;
}

template <class Type>
std::istream& Matrix<Type>::operator<<(std::istream& in)
{
    MatrixFree();
    unsigned char header[8];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (in.gcount() != static_cast<std::streamsize>(sizeof header)) {
        in.setstate(std::ios::failbit);
        matrix_detail::ReportBadRecord();
        return in;
    }
    int32_t rows = 0;
    int32_t cols = 0;
    matrix_detail::DecodeHeader(header, rows, cols);
    const int64_t bytes = matrix_detail::RecordElementBytes<Type>(rows, cols);
    if (bytes == 0)
        return in;
    const int64_t left = matrix_detail::BytesLeft(in);
    if (bytes < 0 || (left >= 0 && left < bytes)) {
        in.setstate(std::ios::failbit);
        matrix_detail::ReportBadRecord();
        return in;
    }
    SetDimension(rows, cols);
    in.read(reinterpret_cast<char*>(m_data), static_cast<std::streamsize>(bytes));
    if (in.gcount() != static_cast<std::streamsize>(bytes)) {
        MatrixFree();
        in.setstate(std::ios::failbit);
        matrix_detail::ReportBadRecord();
        return in;
    }
    matrix_detail::NormaliseBoolBytes(m_data, size());
    return in;
}

template <class Type>
bool Matrix<Type>::Save(const char* path)
{
    if (path == nullptr)
        return false;
    return WriteFileFromStream(path, [this](std::ostream& out) {
        *this >> out;
        return !out.fail();
    });
}

template <class Type>
void Matrix<Type>::SaveTo(const char* path)
{
    Save(path);  // a failed write is reported by the writer and keeps an earlier file
}

template <class Type>
void Matrix<Type>::LoadFrom(const char* path)
{
    std::string why;
    std::FILE* stream = safefiles::OpenRegularFileForReading(path, why);
    assert(stream!=0);
    unsigned char header[8];
    if (std::fread(header, 1, sizeof header, stream) != sizeof header) {
        std::fclose(stream);
        MatrixFree();
        matrix_detail::ReportBadRecord();
        return;
    }
    int32_t row_read = 0;
    int32_t col_read = 0;
    matrix_detail::DecodeHeader(header, row_read, col_read);
    // A file of its own must hold a matrix: a dimension <= 0 is a bad record, refused like one.
    const int64_t bytes = row_read > 0 && col_read > 0
                              ? matrix_detail::RecordElementBytes<Type>(row_read, col_read)
                              : -1;
    const int64_t left = matrix_detail::BytesLeft(stream);
    if (bytes < 0 || left < bytes) {
        std::fclose(stream);
        MatrixFree();
        matrix_detail::ReportBadRecord();
        return;
    }
    SetDimension(row_read, col_read);
    const size_t count = static_cast<size_t>(size());
    const bool ok = std::fread(m_data, sizeof(Type), count, stream) == count;
    std::fclose(stream);
    if (!ok) {
        MatrixFree();
        matrix_detail::ReportBadRecord();
        return;
    }
    matrix_detail::NormaliseBoolBytes(m_data, size());
}

// ---- VectorZo: construction, assignment, scalar operators, records ----

template <class Type>
VectorZo<Type>::VectorZo(int n)
{
    SetRowVector(n);
}

template <class Type>
VectorZo<Type>::VectorZo(int n, Type value)
{
    SetRowVector(n);
    this->InitValue(value);
}

template <class Type>
VectorZo<Type>::VectorZo(const VectorZo<Type>& other) : Matrix<Type>()
{
    *this = other;
}

template <class Type>
VectorZo<Type>::~VectorZo() = default;

template <class Type>
VectorZo<Type>& VectorZo<Type>::operator=(const VectorZo<Type>& other)
{
    if (this == &other)
        return *this;
    if (this->m_rows != other.m_rows || this->m_cols != other.m_cols)
        this->SetDimension(other.m_rows, other.m_cols);
    for (int32_t i = 0; i < this->size(); ++i)
        this->m_data[i] = other.m_data[i];
    return *this;
}

template <class Type>
VectorZo<Type> VectorZo<Type>::operator*(Type s)
{
    VectorZo<Type> result;
    result.SetDimension(this->m_rows, this->m_cols);
    for (int32_t r = 0; r < this->m_rows; ++r)
        for (int32_t c = 0; c < this->m_cols; ++c)
            result(r, c) = ElementMul(s, (*this)(r, c));
    return result;
}

template <class Type>
VectorZo<Type> VectorZo<Type>::operator/(Type s)
{
    VectorZo<Type> result;
    result.SetDimension(this->m_rows, this->m_cols);
    for (int32_t r = 0; r < this->m_rows; ++r)
        for (int32_t c = 0; c < this->m_cols; ++c)
            result(r, c) = ElementDiv((*this)(r, c), s);
    return result;
}

template <class Type>
void VectorZo<Type>::operator>>(std::ostream& out)
{
    Matrix<Type>::operator>>(out);
}

template <class Type>
void VectorZo<Type>::operator<<(std::istream& in)
{
    Matrix<Type>::operator<<(in);
}
