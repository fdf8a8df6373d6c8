// The shape priors of the label topology in one include: the PCA model of shape vectors, the
// per-structure level-set model, the set of all labels' models, slice point sampling and the
// parametric boundary model.
#ifndef SHAPE_OVQSHAPEPRIOR3D_H
#define SHAPE_OVQSHAPEPRIOR3D_H

#include "shape/ovqShapeGlobaAll.h"
#include "shape/ovqShapeGlobalPCA.h"
#include "shape/ovqShapePCA.h"
#include "shape/ovqShapeParametricModel.h"
#include "shape/ovqShapeSlice.h"

#endif
