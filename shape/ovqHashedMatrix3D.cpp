// The bucket array and the face store over boundary faces, built once here.
#include "shape/ovqHashedMatrix3D.h"

#include "shape/ovqBndFace.h"

template class SimpleMatrix<OVQ_BndFace>;
template class OVQ_HashedMatrix3D<OVQ_BndFace>;
