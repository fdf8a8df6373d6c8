/*
 * Keeps a sparse matrix as three parallel heap arrays of values, rows and columns, all count long;
 * SetNumSparse allocates them and FreeSparse releases them together. SetValue fills one entry at a
 * time, Multiply adds each entry's products into a dense result, and the stream operators write
 * and read the raw arrays as one record. Reading frees the arrays first and checks the record's
 * size against the rest of the file before allocating, so a failed read leaves an empty matrix.
 */
#include "Public/mcmcSparseMatrix.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

// The arrays are written straight from memory, so the record's little-endian layout holds only on
// a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the record is the memory image of little-endian fields");

namespace {
bool WriteBytes(std::ofstream& out, const void* data, size_t bytes)
{
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    return static_cast<bool>(out);
}

bool ReadBytes(std::ifstream& in, void* data, size_t bytes)
{
    in.read(static_cast<char*>(data), static_cast<std::streamsize>(bytes));
    // Success needs every requested byte; a short read at the end of the file fails.
    return static_cast<size_t>(in.gcount()) == bytes;
}

// Bytes from the read position to the end of the file, or -1 when that can't be told.
int64_t BytesLeft(std::ifstream& in)
{
    const std::streampos here = in.tellg();
    if (here == std::streampos(-1))
        return -1;
    // The read position is restored after the end is measured; a stream that cannot seek gives -1,
    // and the size check is then skipped.
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(here);
    if (end == std::streampos(-1) || !in)
        return -1;
    return static_cast<int64_t>(end - here);
}

bool AllNonNegative(const int* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (v[i] < 0)
            return false;
    return true;
}
}  // namespace

template <class T>
void SparseMatrix<T>::FreeSparse()
{
    delete[] values;
    delete[] _prow;
    delete[] _pcol;
    values = nullptr;
    _prow = nullptr;
    _pcol = nullptr;
    count = 0;
}

template <class T>
void SparseMatrix<T>::SetNumSparse(int n)
{
    // A call with the current count keeps the arrays and their contents.
    if (n <= 0 || n == count)
        return;
    FreeSparse();
    values = new T[static_cast<size_t>(n)];
    _prow = new int[static_cast<size_t>(n)];
    _pcol = new int[static_cast<size_t>(n)];
    count = n;
}

template <class T>
bool SparseMatrix<T>::SetValue(int index, T value, int row, int col)
{
    if (index < 0 || index >= count)
        return false;
    values[index] = value;
    _prow[index] = row;
    _pcol[index] = col;
    assert(_prow[index]>=0);
    assert(_pcol[index]>=0);
    return true;
}

template <class T>
void SparseMatrix<T>::Multiply(Matrix<T>& out, const Matrix<T>& in)
{
    // out takes in's shape and starts at zero; for each column c every entry adds value x in(col,
    // c) to out(row, c), so an entry 2 at row 0, column 1 adds twice row 1 of in to row 0.
    out.SetDimension(in.rows(), in.cols());
    out.InitValue(T(0));
    for (int k = 0; k < count; ++k)
        assert(_prow[k] < in.rows() && _pcol[k] < in.rows());
    for (int c = 0; c < in.cols(); ++c)
        for (int k = 0; k < count; ++k)
            out(_prow[k], c) += static_cast<T>(in.Data(_pcol[k], c) * values[k]);
}

template <class T>
std::ofstream& SparseMatrix<T>::operator>>(std::ofstream& out)
{
    const int32_t n = count;
    // The count is written first; a count of zero or less is the whole record.
    if (!WriteBytes(out, &n, sizeof(n)) || n <= 0)
        return out;
    const size_t entries = static_cast<size_t>(n);
    static_assert(sizeof(int) == sizeof(int32_t), "rows and columns are stored as int32");
    // Each array is written only when the previous write succeeded.
    if (WriteBytes(out, _prow, entries * sizeof(int)) &&
        WriteBytes(out, _pcol, entries * sizeof(int)))
        WriteBytes(out, values, entries * sizeof(T));
    for (int i = 0; i < count; ++i) {
        assert(_prow[i]>=0);
        assert(_pcol[i]>=0);
    }
    return out;
}

template <class T>
std::ifstream& SparseMatrix<T>::operator<<(std::ifstream& in)
{
    FreeSparse();
    int32_t n = 0;
    if (!ReadBytes(in, &n, sizeof(n))) {
        in.setstate(std::ios::failbit);
        return in;
    }
    if (n <= 0)
        return in;
    // Computed in 64 bits: 1000 float entries need 12000 bytes, and a count claiming more than the
    // file holds is refused before any allocation.
    const int64_t needed = int64_t(n) * int64_t(2 * sizeof(int32_t) + sizeof(T));
    const int64_t left = BytesLeft(in);
    if (left >= 0 && needed > left) {
        in.setstate(std::ios::failbit);
        return in;
    }
    // FreeSparse has set count to 0, so n > 0 always gets fresh arrays here.
    SetNumSparse(n);
    const size_t entries = static_cast<size_t>(n);
    const bool read = ReadBytes(in, _prow, entries * sizeof(int)) &&
                      ReadBytes(in, _pcol, entries * sizeof(int)) &&
                      ReadBytes(in, values, entries * sizeof(T));
    // A damaged record (cut short or with a negative index) is refused rather than kept.
    if (!read || !AllNonNegative(_prow, count) || !AllNonNegative(_pcol, count)) {
        FreeSparse();
        in.setstate(std::ios::failbit);
    }
    return in;
}

// The only instantiation, matching the extern declaration in the header.
template class SparseMatrix<float>;
