// Small dense linear algebra for the statistical models.
//
//   1-based arrays  : v[nl..nh] and m[nrl..nrh][ncl..nch] in the textbook style of numerical C
//                     code; each allocation keeps one spare element in front. A failed
//                     allocation ends the process through nrerror (status 1).
//   jacobi, svdcmp  : eigen-decomposition of a symmetric matrix and singular value
//                     decomposition on 1-based arrays, in double precision.
//   ComputeSVD, Eigen : the same on Matrix<> (0-based), copying through 1-based arrays.
//   LUdcmp, LUbksb  : Crout LU decomposition with implicit partial pivoting, 0-based on
//                     Matrix<double>; DeterminantMagnitude and InverseByLU build on them.
//
// The order and signs of eigenvectors and singular vectors are those of the fixed step
// sequences below; stored shape models depend on them.
#ifndef PUBLIC_MCDECOMPOSE_H
#define PUBLIC_MCDECOMPOSE_H

#include <cstdint>

#include "Public/Matrix.h"

// Writes the three-line numerical error report to stderr and ends the process with status 1.
[[noreturn]] void nrerror(const char* msg);

// 1-based allocation family. Index bounds are the 32-bit "long" of the records.
double* vector_nrutil(int32_t nl, int32_t nh);
int* ivector(int32_t nl, int32_t nh);
unsigned char* cvector(int32_t nl, int32_t nh);
uint32_t* lvector(int32_t nl, int32_t nh);
double* dvector(int32_t nl, int32_t nh);
double** matrix(int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch);
double** dmatrix(int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch);
int** imatrix(int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch);
// Row pointers into rows oldrl..oldrh, columns oldcl.. of a, re-indexed from newrl, newcl.
double** submatrix(double** a, int32_t oldrl, int32_t oldrh, int32_t oldcl, int32_t oldch,
                   int32_t newrl, int32_t newcl);
// Row pointers over the contiguous row-major block a.
double** convert_matrix(double* a, int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch);
double*** f3tensor(int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch, int32_t ndl, int32_t ndh);

void free_vector(double* v, int32_t nl, int32_t nh);
void free_ivector(int* v, int32_t nl, int32_t nh);
void free_cvector(unsigned char* v, int32_t nl, int32_t nh);
void free_lvector(uint32_t* v, int32_t nl, int32_t nh);
void free_dvector(double* v, int32_t nl, int32_t nh);
void free_matrix(double** m, int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch);
void free_dmatrix(double** m, int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch);
void free_imatrix(int** m, int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch);
// Releases the row pointers only.
void free_submatrix(double** b, int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch);
void free_convert_matrix(double** b, int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch);
void free_f3tensor(double*** t, int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch, int32_t ndl,
                   int32_t ndh);

// Cyclic Jacobi method on the symmetric a[1..n][1..n]: eigenvalues d[1..n] (unsorted),
// eigenvectors in the columns of v[1..n][1..n], nrot rotations. 1 on convergence within 50
// sweeps, else 0 with a line on stderr. Destroys the strict upper triangle of a.
int jacobi(double** a, int n, double* d, double** v, int* nrot);

// a[1..m][1..n] = U diag(w[1..n]) V^T with U overwriting a and V in v[1..n][1..n]; singular
// values unsorted and non-negative. Ends the process (nrerror) when m < n or a value does
// not converge in 30 iterations.
void svdcmp(double** a, int m, int n, double* w, double** v);

// U (m x n), W (1 x n), V (n x n) of A by svdcmp. 0 (nothing changed) when A has fewer rows
// than columns, else 1.
int ComputeSVD(Matrix<double>& U, VectorZo<double>& W, Matrix<double>& V, const Matrix<double>& A);

// In-place LU decomposition of the n x n a (n = rows), pivot rows in indx (1 x n, stored as
// doubles) and the row-exchange parity in d. -1 (a unchanged, message on stderr) when a row
// is all zero, else 0; a zero pivot is replaced by 1e-20. Instantiated for double.
template <class T>
int LUdcmp(Matrix<T>& a, Matrix<T>& indx, T& d);

// Solves the system whose LU form is a (with its indx) for the n x 1 column b, in place.
// Instantiated for double.
template <class T>
void LUbksb(Matrix<T>& a, Matrix<T>& indx, Matrix<T>& b);

// Eigenvalues (n x 1) and eigenvectors (columns of the n x n vectors) of the square symmetric
// A by jacobi, in jacobi's order; a non-square A changes nothing. Instantiated for float.
template <class T>
void Eigen(Matrix<T>& A, Matrix<T>& values, Matrix<T>& vectors);

template <>
int LUdcmp<double>(Matrix<double>& a, Matrix<double>& indx, double& d);
template <>
void LUbksb<double>(Matrix<double>& a, Matrix<double>& indx, Matrix<double>& b);
template <>
void Eigen<float>(Matrix<float>& A, Matrix<float>& values, Matrix<float>& vectors);

// |det a| from an LU decomposition of a copy: 0 when LUdcmp finds a zero row; a singular
// matrix without one gives a tiny value from the 1e-20 pivot. Body of Matrix<double>::Det.
double DeterminantMagnitude(const Matrix<double>& a);

// out = inverse of a, column by column through LUbksb; for a matrix with a zero row out is
// all zero and the result false. Body of Matrix<double>::Inv.
bool InverseByLU(const Matrix<double>& a, Matrix<double>& out);

#endif
