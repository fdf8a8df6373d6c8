// Abstract sample: owns the pool of features it can compute and answers feature values,
// from an attached table of precomputed values during training or by computing them.
#ifndef PBT_PBTSAMPLE_H
#define PBT_PBTSAMPLE_H

#include <cstdint>
#include <vector>

#include "Public/Matrix.h"
#include "pbt/PbtFid.h"

template <class T>
class Raster;

// The thing classified or trained on; subclasses fill the pool and compute features.
class PbtSample
{
public:
    PbtSample();
    // Copies the pool; the copy has no table attached.
    PbtSample(const PbtSample& other);
    PbtSample& operator=(const PbtSample& other);
    virtual ~PbtSample();

    // Picture of the current sample; the base leaves the raster unchanged.
    virtual void toVisibleRaster(Raster<unsigned char>& raster);
    virtual float calculateFeature(const PbtFid& fid) = 0;

    // Table value (row fid._linearIndex, column of this sample) when a table is attached,
    // else calculateFeature.
    float getFeature(const PbtFid& fid);
    // out becomes one row of fids.size() values in list order; returns the count.
    int getFeatures(VectorZo<float>& out, const std::vector<PbtFid>& fids);
    int getAllFeatures(VectorZo<float>& out);
    int getNumFeatures() const { return static_cast<int>(_fids.size()); }
    void getAllFeatureIds(std::vector<PbtFid>& fids) const { fids = _fids; }

    // Used by the sample sets: number the pool so that fid i has linear index i, and attach
    // or detach their table (rows per feature, `column` this sample's column). The table stays
    // owned by the set.
    void numberFeaturePool();
    void attachFeatureTable(float** table, int column);
    void detachFeatureTable();
    bool hasFeatureTable() const { return _hasFeatureTable; }

protected:
    std::vector<PbtFid> _fids;
    bool _hasFeatureTable;
    float** _featureTable;
    int32_t _indexInTable;
};

#endif
