// Allocators of the library's multi-level arrays: v[k][j][i] subscripts over ONE contiguous
// block, one pointer table per level. Arguments are listed innermost (fastest) first, so the
// last argument counts the first subscript. Contents are not initialised. A null result means
// memory ran out (or the element count exceeds 4294967295); the caller reports code 1.
// Each family is released by its own release functions of the same arity (the triangular
// arrays by the double family); a release function given null does nothing.
#pragma once

#include "registration/rgl_types.h"

// Rectangular arrays of double.
double* RGL_matrix1(const unsigned int a);
double** RGL_matrix2(const unsigned int b, const unsigned int a);
double*** RGL_matrix3(const unsigned int c, const unsigned int b, const unsigned int a);
double**** RGL_matrix4(const unsigned int d, const unsigned int c, const unsigned int b,
                       const unsigned int a);
double***** RGL_matrix5(const unsigned int e, const unsigned int d, const unsigned int c,
                        const unsigned int b, const unsigned int a);
double****** RGL_matrix6(const unsigned int f, const unsigned int e, const unsigned int d,
                         const unsigned int c, const unsigned int b, const unsigned int a);
double******* RGL_matrix7(const unsigned int g, const unsigned int f, const unsigned int e,
                          const unsigned int d, const unsigned int c, const unsigned int b,
                          const unsigned int a);

void RGL_free_1(double* pixels);
void RGL_free_2(double** pixels);
void RGL_free_3(double*** pixels);
void RGL_free_4(double**** pixels);
void RGL_free_5(double***** pixels);
void RGL_free_6(double****** pixels);
void RGL_free_7(double******* pixels);

// Rectangular arrays of float.
float* RGL_matrix1f(const unsigned int a);
float** RGL_matrix2f(const unsigned int b, const unsigned int a);
float*** RGL_matrix3f(const unsigned int c, const unsigned int b, const unsigned int a);
float**** RGL_matrix4f(const unsigned int d, const unsigned int c, const unsigned int b,
                       const unsigned int a);
float***** RGL_matrix5f(const unsigned int e, const unsigned int d, const unsigned int c,
                        const unsigned int b, const unsigned int a);
float****** RGL_matrix6f(const unsigned int f, const unsigned int e, const unsigned int d,
                         const unsigned int c, const unsigned int b, const unsigned int a);
float******* RGL_matrix7f(const unsigned int g, const unsigned int f, const unsigned int e,
                          const unsigned int d, const unsigned int c, const unsigned int b,
                          const unsigned int a);

void RGL_free_1f(float* pixels);
void RGL_free_2f(float** pixels);
void RGL_free_3f(float*** pixels);
void RGL_free_4f(float**** pixels);
void RGL_free_5f(float***** pixels);
void RGL_free_6f(float****** pixels);
void RGL_free_7f(float******* pixels);

// Volumes of 16-bit voxels; RGL_create_vol3(x_dim, y_dim, z_dim) gives volume[z][y][x].
RGL_Pixels* RGL_create_vol1(const unsigned int a);
RGL_Pixels** RGL_create_vol2(const unsigned int b, const unsigned int a);
RGL_Pixels*** RGL_create_vol3(const unsigned int c, const unsigned int b, const unsigned int a);
RGL_Pixels**** RGL_create_vol4(const unsigned int d, const unsigned int c, const unsigned int b,
                               const unsigned int a);
RGL_Pixels***** RGL_create_vol5(const unsigned int e, const unsigned int d, const unsigned int c,
                                const unsigned int b, const unsigned int a);
RGL_Pixels****** RGL_create_vol6(const unsigned int f, const unsigned int e, const unsigned int d,
                                 const unsigned int c, const unsigned int b, const unsigned int a);
RGL_Pixels******* RGL_create_vol7(const unsigned int g, const unsigned int f, const unsigned int e,
                                  const unsigned int d, const unsigned int c, const unsigned int b,
                                  const unsigned int a);
RGL_Pixels******** RGL_create_vol8(const unsigned int h, const unsigned int g, const unsigned int f,
                                   const unsigned int e, const unsigned int d, const unsigned int c,
                                   const unsigned int b, const unsigned int a);
RGL_Pixels********* RGL_create_vol9(const unsigned int i, const unsigned int h,
                                    const unsigned int g, const unsigned int f,
                                    const unsigned int e, const unsigned int d,
                                    const unsigned int c, const unsigned int b,
                                    const unsigned int a);

void RGL_free_vol1(RGL_Pixels* pixels);
void RGL_free_vol2(RGL_Pixels** pixels);
void RGL_free_vol3(RGL_Pixels*** pixels);
void RGL_free_vol4(RGL_Pixels**** pixels);
void RGL_free_vol5(RGL_Pixels***** pixels);
void RGL_free_vol6(RGL_Pixels****** pixels);
void RGL_free_vol7(RGL_Pixels******* pixels);
void RGL_free_vol8(RGL_Pixels******** pixels);
void RGL_free_vol9(RGL_Pixels********* pixels);

// Lower-triangular arrays of double: the two innermost subscripts form a triangle with its
// diagonal. RGL_tritrix2(a): a rows, row i holding i+1 doubles; RGL_tritrix3(b, a): a
// triangles of order b; higher arities stack rectangular tables on top. Released with
// RGL_free_2 ... RGL_free_7.
double** RGL_tritrix2(const unsigned int a);
double*** RGL_tritrix3(const unsigned int b, const unsigned int a);
double**** RGL_tritrix4(const unsigned int c, const unsigned int b, const unsigned int a);
double***** RGL_tritrix5(const unsigned int d, const unsigned int c, const unsigned int b,
                         const unsigned int a);
double****** RGL_tritrix6(const unsigned int e, const unsigned int d, const unsigned int c,
                          const unsigned int b, const unsigned int a);
double******* RGL_tritrix7(const unsigned int f, const unsigned int e, const unsigned int d,
                           const unsigned int c, const unsigned int b, const unsigned int a);
