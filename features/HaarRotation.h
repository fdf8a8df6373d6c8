// Rotation of a whole Haar bank: rotation matrices from angles or from two directions,
// rotating a point, and transforming every filter of a bank so that the rotated window
// starts at (0, 0, 0).
#ifndef FEATURES_HAARROTATION_H
#define FEATURES_HAARROTATION_H

#include <vector>

#include "Public/Matrix.h"
#include "Public/mcPoint.h"
#include "features/HaarFilter3D.h"
#include "features/WQL_Size3D.h"

// R = G2 G1 G0 of the plane rotations by angles[0..2] (radians) and Rinv its inverse.
void ComputeRotationMatrix(Matrix<double>& R, Matrix<double>& Rinv, double* angles);
// Rotation that takes the frame of base to that of direction turned by angle about it.
void ComputeRotationMatrixWithBase(Matrix<double>& R, Matrix<double>& Rinv,
                                   const Point3D<float>& base, const Point3D<float>& direction,
                                   float angle);
// out = M * in.
void ComputeRoatedPos(const Matrix<double>& M, Point3D<float>& out, Point3D<float>& in);
// Rotates every filter of the list by M, shifted so that the rotated window of the given
// size starts at the origin.
void TransformAllHaar(std::vector<HaarFilter3D*>& filters, WQL_Size3D size, Matrix<double>& M);

#endif
