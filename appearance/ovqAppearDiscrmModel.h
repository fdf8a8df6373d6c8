// Discriminative appearance models: multi-class boosting trees evaluated on the features of a
// structure sample turn the image inside the sub-volume box into per-voxel class probabilities.
//
// Class probabilities of a voxel are a VectorZo<double> of the model's class count (class 0 is
// background); stored per class as a box-sized byte volume, a voxel holds trunc(255 x p).
#ifndef APPEARANCE_OVQAPPEARDISCRMMODEL_H
#define APPEARANCE_OVQAPPEARDISCRMMODEL_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/Matrix.h"
#include "Public/mcPoint.h"
#include "features/Object3DSample.h"
#include "pbt/PbtMClassTree.h"

// True when the inclusive box holds at least one voxel and lies inside a volume of the given
// extents.
bool BoxLiesInside(const Rect3D<int>& box, int depth, int height, int width);

// The feature kinds (PbtFid::_kind) that the structure sample computes (features/Edg3DSample.h):
// Haar, intensity, location, context, atlas, difference, profile, curvature, shape index,
// curvedness. Any other kind would read as 0 at every voxel, so a classifier naming one was
// not trained on this sample.
constexpr const char* kSampleFeatureKinds = "HILOtD1CSV";
// True when kind is one of kSampleFeatureKinds.
bool SampleComputesKind(char kind);

// Reads the records of a "prob_lift.txt": each a class number and a factor, separated by blanks
// or line ends ("%d %f"). Every record is checked: false, with a message naming the file, the
// line and the record, for a word that is not a class number or not a factor, a class without
// a factor, a factor that is not a finite number above 0, a class outside 0 .. classes-1 or
// one given twice. factors holds one entry per class, 1 for a class without a record.
bool ReadProbLiftRecords(std::istream& in, const std::string& path, int classes,
                         std::vector<float>& factors);

// Abstract model: the sample, the stage-0 tree "clf", the box, the probability factors of
// "prob_lift.txt", the auto-context stage list and the operations shared by every kind.
class OVQ_AppearDiscrmModel
{
public:
    OVQ_AppearDiscrmModel() = default;
    OVQ_AppearDiscrmModel(const OVQ_AppearDiscrmModel&) = delete;
    OVQ_AppearDiscrmModel& operator=(const OVQ_AppearDiscrmModel&) = delete;
    virtual ~OVQ_AppearDiscrmModel();

    // Reads the kind's files from dir, builds a new sample of numClasses classes and the given
    // radius and reads the probability factors. The switches that the tree reader and the
    // sample's feature pool consult must be set before. False after a reported failure (a
    // required classifier missing, a present file that does not load, a tree with fewer
    // classes than the model reads from it, a feature the sample cannot compute, a probability
    // factor that is not a finite number).
    virtual bool LoadClassifier(const char* dir, int numClasses, int radius) = 0;
    // Takes the image to classify (not owned) and the box (the whole image when box is null);
    // the sample receives the box's voxels. With a name longer than one character the edge map
    // "dir/<name without folder and extension>_edge.3dm" is read. False, with a message, when
    // there is no sample yet or the box does not lie inside the image.
    virtual bool SetVolume(HeapMatrix3D<unsigned char>& image, const char* dir, const char* name,
                           Rect3D<int>* box);
    // Seed labelling at the image's size from stage-0 classes on a half-resolution grid of the
    // box, reduced to the largest piece per class (keepTwo: also the second for 7 and 8).
    virtual void GetSeedRegions(HeapMatrix3D<unsigned char>& seeds, bool keepTwo);
    // The auto-context cascade over the box (which must start at the image origin), then the
    // smoothed labelling. probs, when not null, is an array of the class count that receives
    // the last stage's probabilities. False, with a message, when the model has no stage (the
    // labelling is then all background). The name is not used.
    virtual bool ClassifyVolume(const char* name, HeapMatrix3D<unsigned char>& labels,
                                float smoothness, HeapMatrix3D<unsigned char>* probs);
    // Class probabilities of the image voxel (z, y, x) at a stage; background for a voxel less
    // than the radius inside the box.
    virtual void ComputeMultiClassDiscriminative(VectorZo<double>& p, int z, int y, int x,
                                                 int stage) = 0;
    // Stage-0 probabilities of every box voxel into an array of the class count.
    virtual void ComputeDiscriminativeMask(HeapMatrix3D<unsigned char>* probs);
    // Probability of an edge at the voxel; 0 unless the kind has an edge classifier.
    virtual double ComputeEdgeProb(int z, int y, int x);
    // The edge map of the box from ComputeEdgeProb.
    virtual void ComputeEdgeMask();
    virtual bool LoadEdge(const char* dir, const char* name);
    // Factors of "dir/prob_lift.txt" (ReadProbLiftRecords); 1 for classes without a record or
    // without the file. False, with a message, for a file that is there but is not a regular
    // file or holds a record that cannot be used; every factor is then 1.
    virtual bool LoadProbLift(const char* dir);
    // The most probable class per box voxel (ties to the lower class), then, when
    // |smoothness| > 0, five in-place sweeps over the inner voxels trading -ln(probability
    // byte) against disagreement with the six face neighbours.
    virtual void PerformSmoothing(HeapMatrix3D<unsigned char>* probs,
                                  HeapMatrix3D<unsigned char>& labels, float smoothness);

    void Clear();
    void ClearAutoClassifiers();
    // Index of the largest entry (the lower index on ties at single precision); -1 when empty.
    int MaxProbClass(const VectorZo<double>& p) const;
    int GetNumClasses() const { return _num_classes; }
    Object3DSample* Get3DSample() { return _p_sample; }

    int NumStages() const { return static_cast<int>(_vc_auto_classifiers.size()); }
    int Radius() const { return _radius; }
    const VectorZo<double>& ProbLift() const { return _v_prob_lift; }
    const Rect3D<int>& Rect() const { return _rect; }
    const HeapMatrix3D<unsigned char>& EdgeMap() const { return _mx3d_edge; }

protected:
    // How the class count of a tree file must compare with the count given to LoadTreeFile:
    // the model's own trees answer exactly its classes, helper trees at least those it reads.
    enum class ClassCount { Exactly, AtLeast };

    // Reads a tree file. A missing file is refused when required and otherwise leaves the tree
    // as it was; a present file must load completely and hold classes as the rule says.
    static bool LoadTreeFile(PbtMClassTree& tree, const std::string& path, int classes,
                             ClassCount rule, bool required);
    // The stage-0 tree "dir/clf" of the kinds 1 and 2, in the tree's default mode; prints the
    // number of features it uses.
    bool LoadPlainTree(const char* dir, int numClasses);
    // Replaces the sample and takes the class count and radius.
    void NewSample(int numClasses, int radius);
    // True when every feature the tree reads is of a kind the sample computes and every Haar
    // feature names the filter that the sample's bank holds at its index, as the features of a
    // tree trained with the sample's radius do; otherwise prints which feature of path does
    // not.
    bool TreeFitsSample(PbtMClassTree& tree, const std::string& path) const;
    // Common start of ComputeMultiClassDiscriminative: outside the inner box p becomes
    // background and the result is false; inside, the sample moves to the voxel.
    bool StartAt(VectorZo<double>& p, int z, int y, int x);
    // Multiplies by the factors and divides by the sum (a zero sum leaves p unchanged).
    void LiftAndNormalise(VectorZo<double>& p) const;

    HeapMatrix3D<unsigned char> _mx3d_edge;
    HeapMatrix3D<unsigned char>* _pmx3d_image = nullptr;
    PbtMClassTree _clf;
    PbtMClassTree _clf_edge;
    Object3DSample* _p_sample = nullptr;
    Rect3D<int> _rect;
    Rect3D<int> _rect_inner;
    int16_t _radius = 0;
    int16_t _num_classes = 0;
    VectorZo<double> _v_prob_lift;
    std::vector<PbtMClassTree*> _vc_auto_classifiers;  // entry 0 is &_clf; later entries owned
};

// ModelType 1: "clf" for all classes and "hip_clf" for classes 1 and 2 with fixed reweighting;
// needs at least seven classes.
class OVQ_AppearDiscrmModelVeksSepHippo : public OVQ_AppearDiscrmModel
{
public:
    static constexpr int kMinClasses = 7;

    ~OVQ_AppearDiscrmModelVeksSepHippo() override;
    bool LoadClassifier(const char* dir, int numClasses, int radius) override;
    void ComputeMultiClassDiscriminative(VectorZo<double>& p, int z, int y, int x,
                                         int stage) override;

private:
    PbtMClassTree _clf_hip;
};

// ModelType 2: one tree "clf".
class OVQ_AppearDiscrmModelVeks : public OVQ_AppearDiscrmModel
{
public:
    ~OVQ_AppearDiscrmModelVeks() override;
    bool LoadClassifier(const char* dir, int numClasses, int radius) override;
    void ComputeMultiClassDiscriminative(VectorZo<double>& p, int z, int y, int x,
                                         int stage) override;
};

// ModelType 3: the auto-context cascade "clf", "clf1" .. "clf19" (numbered from 1 without a
// gap), the known labels "known.3dm", the edge classifier "clf_edge" and the directory's
// "atlas.3dm".
class OVQ_AppearDiscrmModelOVQ40 : public OVQ_AppearDiscrmModel
{
public:
    static constexpr int kMaxStageFiles = 19;

    ~OVQ_AppearDiscrmModelOVQ40() override;
    bool LoadClassifier(const char* dir, int numClasses, int radius) override;
    void ComputeMultiClassDiscriminative(VectorZo<double>& p, int z, int y, int x,
                                         int stage) override;
    double ComputeEdgeProb(int z, int y, int x) override;

    const HeapMatrix3D<unsigned char>& KnownLabels() const { return _mx3d_known; }

private:
    // Appends the stage trees "dir/clf1", "dir/clf2", ... up to the first missing number, and
    // their paths to paths; false, with a message, when a later number is present or a stage
    // does not load with numClasses classes.
    bool LoadStages(const char* dir, int numClasses, std::vector<std::string>& paths);

    HeapMatrix3D<unsigned char> _mx3d_known;
};

#endif
