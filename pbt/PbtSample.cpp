/*
 * Serves feature values either from a set's table, with a row per feature and a column per sample,
 * or by computing them. The set numbers the pool, attaches its table while it iterates and
 * detaches it when the table goes away. A copy or assignment takes the pool but never the table.
 */
#include "pbt/PbtSample.h"

#include <cassert>

PbtSample::PbtSample() : _fids(), _hasFeatureTable(false), _featureTable(nullptr), _indexInTable(0)
{}

PbtSample::PbtSample(const PbtSample& other)
    : _fids(other._fids), _hasFeatureTable(false), _featureTable(nullptr), _indexInTable(0)
{}

PbtSample& PbtSample::operator=(const PbtSample& other)
{
    if (this != &other) {
        _fids = other._fids;
        detachFeatureTable();
    }
    return *this;
}

PbtSample::~PbtSample() = default;

void PbtSample::toVisibleRaster(Raster<unsigned char>&) {}

float PbtSample::getFeature(const PbtFid& fid)
{
    if (_hasFeatureTable) {
        // The row is the fid's linear index and the column is this sample's index in its side.
        assert(fid._linearIndex>=0);
        // A fid of a larger pool than this one has no row in the table.
        assert(fid._linearIndex<getNumFeatures());
        return _featureTable[fid._linearIndex][_indexInTable];
    }
    return static_cast<float>(calculateFeature(fid));
}

int PbtSample::getFeatures(VectorZo<float>& out, const std::vector<PbtFid>& fids)
{
    const int n = static_cast<int>(fids.size());
    out.SetRowVector(n);
    for (int i = 0; i < n; ++i)
        out(i) = getFeature(fids[i]);
    return n;
}

int PbtSample::getAllFeatures(VectorZo<float>& out)
{
    return getFeatures(out, _fids);
}

void PbtSample::numberFeaturePool()
{
    // Linear index i becomes the row of feature i in a set's table. Fids copied from the pool
    // after this call carry that index.
    for (size_t i = 0; i < _fids.size(); ++i)
        _fids[i]._linearIndex = static_cast<int32_t>(i);
}

void PbtSample::attachFeatureTable(float** table, int column)
{
    _hasFeatureTable = true;
    _featureTable = table;
    _indexInTable = column;
}

void PbtSample::detachFeatureTable()
{
    _hasFeatureTable = false;
    // _indexInTable is left as is; it is not read while no table is attached.
    _featureTable = nullptr;
}
