// The voxel sample: one voxel of one volume together with everything needed to compute any of
// its features (image, integral volume, Haar bank, slice gradients, curvature, atlas and the
// previous auto-context stage's class probabilities).
//
// Feature kinds by PbtFid::_kind: 'H' Haar response, 'I' intensity or gradient, 'L' location,
// 'O' context probability, 't' atlas label, 'D' finite difference, '1' intensity profile,
// 'C' curvature quantity, 'S' shape index, 'V' curvedness; any other letter gives 0.
// Trained models name Haar filters and context offsets by their position in the pool, so the
// pools are built in a fixed order (Edg3DSamplePools.cpp, Edg3DSampleContext.cpp,
// Object3DSample.cpp).
//
// Features that need neighbours (gradients, differences, profiles) give 0 for a voxel too close
// to the border; the drivers only ask for voxels at least the window radius inside.
#ifndef FEATURES_EDG3DSAMPLE_H
#define FEATURES_EDG3DSAMPLE_H

#include <string>
#include <vector>

#include "Public/Curvature3D.h"
#include "Public/HeapMatrix.h"
#include "Public/mcPoint.h"
#include "features/EdgSampleLoc.h"
#include "features/HaarFilter3D.h"
#include "features/ItgImage3D.h"
#include "features/OVQ_2DGrad.h"
#include "pbt/PbtSample.h"

// Concrete sample of one voxel location; computes every feature kind on demand.
class Edg3DSample : public PbtSample
{
public:
    // No window and no pool: the form used for curvature only, and the start of
    // Object3DSample.
    Edg3DSample();
    // numClasses probability volumes, a window of the given radius, and this class's own
    // pool. The text is not used.
    Edg3DSample(int numClasses, int radius, const char* unused);
    Edg3DSample(const Edg3DSample&) = delete;
    Edg3DSample& operator=(const Edg3DSample&) = delete;
    ~Edg3DSample() override;

    float calculateFeature(const PbtFid& fid) override;

    // Makes loc the current voxel; a volume index other than the loaded one first loads that
    // volume's image, probability volumes and atlas from the training-data folder. An image
    // that cannot be read ends the process with a message (status 1).
    virtual void setSampleLoc(EdgSampleLoc loc);
    // Training-data folder; null changes nothing.
    virtual void setDirData(char* dir);
    // Forgets the loaded volume, so that the next setSampleLoc loads even the same index.
    virtual void ClearSample();
    // Takes a copy of image and prepares its integral volume, statistics and gradients.
    virtual void setImgs(HeapMatrix3D<unsigned char>& image);
    // Copies numClasses probability volumes (0..255) of the previous stage.
    virtual void SetAutoContextProb(HeapMatrix3D<unsigned char>* probs);
    virtual void ClearAutoContextProb();
    virtual Curvature3D<unsigned char>& Get3DCurvature();
    virtual void SetNormParam(float s);

    // Pool builders; each appends its fids to the pool (CreateFeatures empties it first).
    virtual void CreateFeatures();
    virtual void CreateContextFeatures();
    virtual void CreateContextFeaturesSulci();
    virtual float CalculateContextFeatureSulic(const PbtFid& fid);
    virtual void CreateCurvatureFeatures();
    virtual void CreateDerivativeFeatures();
    virtual void Create1DFeatures();
    virtual void CreateIntensityAndGradFeatures();
    virtual void CreateShapeIndexAndCurvedness();
    virtual void CreateLocationFeatures();
    // This class's own Haar bank for a window of depth D, height H, width W.
    virtual void CreateHaarFilters(std::vector<HaarFilter3D*>& filters, int D, int H, int W);

    // Feature computations (Edg3DSampleDifferential.cpp for the differential kinds).
    virtual float CalculateDerivative(const PbtFid& fid, int z, int y, int x);
    virtual float Compute1DFeature(const PbtFid& fid);
    // Shape index and curvedness of the sample's own _k1, _k2 at every voxel of k1's shape.
    virtual void Compute3DShapeIndexForAll(HeapMatrix3D<float>& shapeIndex,
                                           HeapMatrix3D<float>& curvedness, HeapMatrix3D<float>& k1,
                                           HeapMatrix3D<float>& K2);
    virtual float GetLocationFeature(int formula);
    virtual float GetCurvatureFeature(int quantity, int z, int y, int x);
    // Offset, scale and typical intensity of the image.
    virtual void ComputeNormalizationIntensity();

    // Read access for callers and tests.
    const std::vector<HaarFilter3D*>& HaarFilters() const { return _haarFilters; }
    const std::vector<Point3D<int>>& ContextOffsets() const { return _contextOffsets; }
    const std::vector<PbtFid>& FeaturePool() const { return _fids; }
    const HeapMatrix3D<unsigned char>& Image() const { return _image; }
    int WindowSpan() const { return _windowSpan; }
    int NumClasses() const { return _numClasses; }
    int CurrentVolume() const { return _curVolume; }
    float IntensityOffset() const { return _intensityOffset; }
    float IntensityScale() const { return _intensityScale; }
    float TypicalIntensity() const { return _typicalIntensity; }
    // Principal-curvature volumes read by the curvature quantities 12 and 13 and by
    // Compute3DShapeIndexForAll; nothing in the sample fills them.
    HeapMatrix3D<float>& K1() { return _k1; }
    HeapMatrix3D<float>& K2() { return _k2; }
    HeapMatrix3D<float>& ShapeIndexVolume() { return _shapeIndex; }
    HeapMatrix3D<float>& CurvednessVolume() { return _curvedness; }

protected:
    // Sets the window of the given radius (span 2r, extents 2r + 1).
    void SetWindow(int radius);
    float HaarFeature(const PbtFid& fid);
    float IntensityFeature(const PbtFid& fid);
    float AtlasFeature();
    float ContextFeature(const PbtFid& fid);
    // Class probability at (z, y, x), or -1 outside its volume or without volumes.
    float ProbabilityAt(int cls, int z, int y, int x) const;
    // Loads the image, probability volumes and atlas of one training volume.
    void LoadVolumeFiles(int volume);
    // Appends the offsets of every radius of radii over the angle grid (degrees).
    void AppendSphereOffsets(const std::vector<double>& radii, double thetaStep, double phiStep);

    int32_t _windowSpan = 0;
    int32_t _windowWidth = 0;
    int32_t _windowHeight = 0;
    int32_t _windowDepth = 0;
    std::string _dirData;
    std::vector<HaarFilter3D*> _haarFilters;
    OVQ_2DGrad _grad;
    int32_t _curVolume = -1;
    int32_t _cornerZ = 0;
    int32_t _cornerY = 0;
    int32_t _cornerX = 0;
    int32_t _x = 0;
    int32_t _y = 0;
    int32_t _z = 0;
    HeapMatrix3D<unsigned char> _image;
    ItgImage3D<double> _itg;
    Curvature3D<unsigned char> _curvature;
    HeapMatrix3D<float> _k1;
    HeapMatrix3D<float> _k2;
    HeapMatrix3D<float> _shapeIndex;
    HeapMatrix3D<float> _curvedness;
    HeapMatrix3D<unsigned char> _atlas;
    std::vector<Point3D<int>> _contextOffsets;
    // One volume per class; empty when there are none.
    std::vector<HeapMatrix3D<unsigned char>> _contextProbs;
    float _typicalIntensity = 1.0f;
    float _intensityOffset = 0.0f;
    float _intensityScale = 1.0f;
    int32_t _numClasses = 4;
    // The atlas path whose load failed, so that it is not tried again for every voxel.
    std::string _failedAtlasPath;
};

// Shape index and curvedness of the principal curvatures k1, k2.
void Compute3DShapeIndex(float& s, float& c, float k1, float k2);

#endif
