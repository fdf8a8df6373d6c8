// Sparse matrix in coordinate-list form, as kept by the principal-component shape models.
//
// Record (little-endian, no header): int32 count n, then n int32 rows, n int32 columns and
// n values of T; a count <= 0 is the record alone. Only SparseMatrix<float> is instantiated.
#ifndef PUBLIC_MCMCSPARSEMATRIX_H
#define PUBLIC_MCMCSPARSEMATRIX_H

#include <fstream>

#include "Public/Matrix.h"

// A list of (value, row, column) entries in no particular order; duplicate positions add up.
template <class T>
class SparseMatrix
{
public:
    SparseMatrix() = default;
    ~SparseMatrix() { FreeSparse(); }
    SparseMatrix(const SparseMatrix&) = delete;
    SparseMatrix& operator=(const SparseMatrix&) = delete;

    void FreeSparse();
    // Nothing when n <= 0 or n is the current count; else n fresh, uninitialised entries.
    void SetNumSparse(int n);
    int NumSparse() const { return count; }
    // Entry k = (value, row, col); false (nothing stored) when k is not an entry. Row and
    // column must be >= 0 (assertion).
    bool SetValue(int k, T value, int row, int col);

    // out = this x in, with this acting as a square matrix of in.rows() rows; every entry's
    // row and column must be below in.rows() (assertion). Computed in T.
    void Multiply(Matrix<T>& out, const Matrix<T>& in);

    // Writes the record; the stream's state tells whether it was written.
    std::ofstream& operator>>(std::ofstream& out);
    // Reads a record. A record cut short, too large for the rest of the file or holding a
    // negative row or column leaves the matrix empty and the stream failed.
    std::ifstream& operator<<(std::ifstream& in);

private:
    T* values = nullptr;
    int* _prow = nullptr;
    int* _pcol = nullptr;
    int count = 0;
};

extern template class SparseMatrix<float>;

#endif
