// The appearance models of one model directory: which model kind its "setting.txt" names, the
// model itself, the sub-volume box, the intensity-normalisation method, the per-label intensity
// likelihoods, and the appearance forces of the boundary evolution.
#ifndef APPEARANCE_OVQAPPEARANCEALL_H
#define APPEARANCE_OVQAPPEARANCEALL_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/Matrix.h"
#include "Public/mcPoint.h"
#include "appearance/ovqAppearDiscrmModel.h"
#include "appearance/ovqAprncRegionLikelihood.h"

// Model set of a model directory. ModelType 0 is the histogram model (one likelihood per label
// value 0..255); 1 to 3 are the discriminative kinds. Loading a discriminative kind sets the
// process-wide switches gb_mtree_flag, gb_vesk_features (and for 3 gb_classifier_version),
// which stay set for the rest of the process.
class OVQ_AppearanceAll
{
public:
    static constexpr int kNumLabels = 256;

    OVQ_AppearanceAll();
    OVQ_AppearanceAll(const OVQ_AppearanceAll&) = delete;
    OVQ_AppearanceAll& operator=(const OVQ_AppearanceAll&) = delete;
    virtual ~OVQ_AppearanceAll();

    // Deletes the discriminative model; the likelihoods stay.
    virtual void FreeModels();
    // Loads the models of dir (the "appearance" sub-directory of a model directory) by its
    // "setting.txt". True when the settings were read and, for ModelType 1 to 3, the model
    // loaded. False without "setting.txt" (after trying the histogram model), and, with a
    // message, for unusable settings, an unknown ModelType or a model that does not load. With a
    // null dir only hands atlas to the loaded model's sample (as its atlas labels) and returns
    // false.
    virtual bool LoadAppearanceModels(const char* dir, HeapMatrix3D<unsigned char>* atlas);
    // Reads "dir/end/setting.txt": the histogram model of dir for ModelType 0 or no file, only
    // the box for 1 to 3. True when the file was read and usable.
    virtual bool LoadAppearanceModelsForEnd(const char* dir);
    // Keeps a copy of the image and hands it to the discriminative model with the box (dir and
    // name select an edge map). False when the model refuses it (box outside the image).
    virtual bool SetIntensity(const HeapMatrix3D<unsigned char>& image, const char* dir,
                              const char* name);

    // Histogram model files (ovqAppearnceLikelihood.cpp): "dir/appearance.mod" (empty) and
    // "dir/<label>.apr" for every valid label, put in place together; false, with the earlier
    // files kept, when a file cannot be written.
    virtual bool SaveToFile(const char* dir);
    // False, changing nothing, without "dir/appearance.mod"; else reads every "dir/<i>.apr"
    // (a missing one leaves label i invalid) and makes ModelType 0.
    virtual bool LoadHistogramModelFromFile(const char* dir);
    // Learns all 256 likelihoods from the image (at least as large as labels) and its labels,
    // then saves labels first..last as "dir/<offset + i>.apr". False when the image is smaller
    // or a file cannot be written.
    virtual bool LearnAppearanceModelIid(const HeapMatrix3D<short>& image,
                                         const HeapMatrix3D<short>& labels, const char* dir,
                                         int first, int last, int offset);

    // Appearance force on the face of orientation o (0, 1, 2 for z, y, x) between voxel
    // (z, y, x) and its predecessor along that axis, one of which carries label id.
    virtual double StatForce(short id, char o, int z, int y, int x);
    virtual double EdgeForce(short id, char o, int z, int y, int x);
    // Stage-0 class probabilities of a voxel (empty without a discriminative model).
    virtual void Discriminative(VectorZo<double>& p, int z, int y, int x);
    virtual void GetSeedRegionsBasedOnClassification(HeapMatrix3D<unsigned char>& seeds);
    // The cascade and the smoothed labelling; false, with a message, without a discriminative
    // model or when the model classifies nothing.
    virtual bool ClassifyVolume(const char* name, HeapMatrix3D<unsigned char>& labels,
                                float smoothness, HeapMatrix3D<unsigned char>* probs);
    virtual Rect3D<int> GetRectSub() const;
    // The box becomes (0, 0, 0) .. (width-1, height-1, depth-1).
    virtual void SetRect(int width, int height, int depth);
    // Class count of the discriminative model; 0 without one.
    virtual int GetNumClasses() const;
    virtual void ComputeDiscriminativeMask(HeapMatrix3D<unsigned char>* probs);
    virtual void ComputeEdgeMask();
    // (z2, y2, x2) = (z, y, x), (z1, y1, x1) its predecessor along o; true when both lie inside
    // the label map.
    virtual bool NeighnoringRegions(int& z1, int& y1, int& x1, int& z2, int& y2, int& x2, char o,
                                    int z, int y, int x);
    virtual double StatForceIid(short id, char o, int z, int y, int x);
    virtual double StatForceDiscriminative(short id, char o, int z, int y, int x);

    int IntensityNormalizationType() const { return _intensity_type; }
    // The label map the forces read (not owned; kept alive by the caller).
    void SetLabelmap(HeapMatrix3D<unsigned char>& labels) { _pmx3d_label = &labels; }

    int ModelType() const { return _model_type; }
    int ClassifierVersion() const { return _classifier_version; }
    OVQ_AppearDiscrmModel* DiscriminativeModel() { return _p_discrm_model; }
    bool RegionValid(int label) const { return _v_region_valid.Data(label); }
    OVQ_AprncRegionLikelihood& RegionLikelihood(int label)
    {
        return _vc_region_likelihood[static_cast<size_t>(label)];
    }

protected:
    // True when voxel 1 of the pair carries id_region; otherwise voxel 2 must (assertion).
    bool FirstCarries(short id_region, int k1, int j1, int i1, int k2, int j2, int i2) const;

    OVQ_AppearDiscrmModel* _p_discrm_model = nullptr;
    HeapMatrix3D<unsigned char> _mx3d_image;
    HeapMatrix3D<unsigned char>* _pmx3d_label = nullptr;
    std::vector<OVQ_AprncRegionLikelihood> _vc_region_likelihood;
    VectorZo<bool> _v_region_valid;
    int _model_type = 0;
    Rect3D<int> _rect_sub;
    unsigned char _intensity_type = 1;
    int _classifier_version = 0;
};

#endif
