// Responses of a 3-D Haar filter over an integral volume.
#ifndef FEATURES_HAARRESPONSE_H
#define FEATURES_HAARRESPONSE_H

#include "features/HaarFilter3D.h"
#include "features/ItgImage3D.h"

// Response of filter with its window corner at (front, top, left) = (z, y, x): the sum over
// its cubes of weight / count x clamped box sum; centre-surround filters give the mean of the
// ring minus the mean of the inner box. Counts are the cubes' stored counts, so a cube cut at
// the volume's edge is still divided by its full size. 0 for an invalid filter.
template <class T>
T Haar3DComputeRespSafe(HaarFilter3D& filter, ItgImage3D<T>& itg, int front, int top, int left);

// Clamped standard deviation of the image over the filter's first cube, placed the same way;
// 0 for an invalid filter.
template <class T>
T Haar3DComputeOverallStdSafe(HaarFilter3D& filter, ItgImage3D<T>& itg, int front, int top,
                              int left);

extern template double Haar3DComputeRespSafe<double>(HaarFilter3D&, ItgImage3D<double>&, int, int,
                                                     int);
extern template double Haar3DComputeOverallStdSafe<double>(HaarFilter3D&, ItgImage3D<double>&, int,
                                                           int, int);

#endif
