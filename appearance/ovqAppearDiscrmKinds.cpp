// The three discriminative model kinds: the classifier files each reads and how each combines
// its trees' outputs.
#include <cassert>
#include <cstdio>
#include <string>

#include "Public/InputFile.h"
#include "Public/mcPublic.h"
#include "pbt/PbtSwitches.h"
#include "appearance/ovqAppearDiscrmModel.h"
#include "appearance/ovqModelSettings.h"
#include "Public/PathNames.h"

// ---- ModelType 1 ----

OVQ_AppearDiscrmModelVeksSepHippo::~OVQ_AppearDiscrmModelVeksSepHippo() = default;

// Both trees are read before NewSample, and TreeFitsSample runs only after it, because the check
// walks the new sample's feature pool. "clf" is required with exactly numClasses classes.
// "hip_clf" is optional and needs at least 3 classes, because entries 1 and 2 of its output are
// read.
bool OVQ_AppearDiscrmModelVeksSepHippo::LoadClassifier(const char* dir, int numClasses, int radius)
{
    // The reweighting addresses the classes 0, 1, 2, 5 and 6.
    if (numClasses < kMinClasses) {
        std::fprintf(stderr, "ModelType 1 needs at least %d classes, the settings give %d\n",
                     kMinClasses, numClasses);
        return false;
    }
    const std::string hip = PathIn(dir, "hip_clf");
    if (!LoadPlainTree(dir, numClasses) ||
        !LoadTreeFile(_clf_hip, hip, 3, ClassCount::AtLeast, false))
        return false;
    NewSample(numClasses, radius);
    if (!TreeFitsSample(_clf, PathIn(dir, "clf")) || !TreeFitsSample(_clf_hip, hip))
        return false;
    return LoadProbLift(dir);
}

void OVQ_AppearDiscrmModelVeksSepHippo::ComputeMultiClassDiscriminative(VectorZo<double>& p, int z,
                                                                        int y, int x, int)
{
    if (!StartAt(p, z, y, x))
        return;
    _clf.classify(p, *_p_sample);
    // When background reaches 0.97, or p(0) is NaN, the tree's output is returned untouched.
    if (!(p(0) < 0.97))
        return;
    // Example: p(0) = 0.5 and p(5) = p(6) = 0.1 become 0.4, 0.14 and 0.13. NormalizeToOne then
    // rescales the whole vector back to a sum of 1.
    p(5) *= 1.4;
    p(6) *= 1.3;
    p(0) *= 0.8;
    p.NormalizeToOne();
    // An empty prior means "hip_clf" was absent at load, so the reweighted output is final.
    if (_clf_hip.prior().size() == 0)
        return;
    VectorZo<double> h;
    _clf_hip.classify(h, *_p_sample);
    // Classes 1 and 2 take 1.2 times the "hip_clf" values, and every other class is rescaled so
    // that they keep their proportions and fill the remainder. Example: p(1) = p(2) = 0.1 give
    // restOld 0.8. Then h(1) = 0.3 and h(2) = 0.1 give 0.36 and 0.12, so rest is 0.52 and the
    // others are multiplied by 0.65. When 1.2(h(1)+h(2)) exceeds 1, the others become 0.
    const double restOld = 1.0 - p(1) - p(2);
    p(1) = 1.2 * h(1);
    p(2) = 1.2 * h(2);
    const double rest = 1.0 - p(1) - p(2);
    const float restNew = rest > 0 ? static_cast<float>(rest) : 0.0f;
    if (restOld > 0)
        for (int i = 0; i < p.size(); ++i)
            if (i != 1 && i != 2)
                p(i) = restNew * p(i) / restOld;
}

// ---- ModelType 2 ----

OVQ_AppearDiscrmModelVeks::~OVQ_AppearDiscrmModelVeks() = default;

bool OVQ_AppearDiscrmModelVeks::LoadClassifier(const char* dir, int numClasses, int radius)
{
    if (!LoadPlainTree(dir, numClasses))
        return false;
    NewSample(numClasses, radius);
    if (!TreeFitsSample(_clf, PathIn(dir, "clf")))
        return false;
    return LoadProbLift(dir);
}

void OVQ_AppearDiscrmModelVeks::ComputeMultiClassDiscriminative(VectorZo<double>& p, int z, int y,
                                                                int x, int)
{
    if (!StartAt(p, z, y, x))
        return;
    _clf.classify(p, *_p_sample);
    // stage is ignored, so every stage of ClassifyVolume gives this same tree output, multiplied
    // by the factors and renormalised.
    LiftAndNormalise(p);
}

// ---- ModelType 3 ----

OVQ_AppearDiscrmModelOVQ40::~OVQ_AppearDiscrmModelOVQ40() = default;

// _vc_auto_classifiers is rebuilt with &_clf as its unowned entry 0. paths is kept parallel to it
// so that each stage is checked against the sample under its own file name. The edge tree, the
// known labels and the stage files after "clf" may be absent.
bool OVQ_AppearDiscrmModelOVQ40::LoadClassifier(const char* dir, int numClasses, int radius)
{
    std::string clf = PathIn(dir, "clf");
    ReplaceSlashCharacter(clf);
    if (!LoadTreeFile(_clf, clf, numClasses, ClassCount::Exactly, true))
        return false;
    _clf.setProbabilistic(true);
    ClearAutoClassifiers();
    _vc_auto_classifiers.push_back(&_clf);
    std::vector<std::string> paths = {clf};
    if (!LoadStages(dir, numClasses, paths))
        return false;
    const std::string edge = PathIn(dir, "clf_edge");
    if (!LoadTreeFile(_clf_edge, edge, 2, ClassCount::AtLeast, false))
        return false;
    _clf_edge.setProbabilistic(true);
    NewSample(numClasses, radius);
    for (size_t i = 0; i < _vc_auto_classifiers.size(); ++i)
        if (!TreeFitsSample(*_vc_auto_classifiers[i], paths[i]))
            return false;
    if (!TreeFitsSample(_clf_edge, edge))
        return false;
    const std::string known = PathIn(dir, "known.3dm");
    if (!ModelFileIsRegularOrMissing(known))
        return false;
    if (DoesFileExist(known) && !_mx3d_known.LoadFromFile(known.c_str())) {
        std::fprintf(stderr, "known-label volume %s does not load\n", known.c_str());
        return false;
    }
    if (!CopyName(gb_str_name_atlas, sizeof gb_str_name_atlas, PathIn(dir, "atlas.3dm").c_str(),
                  "the atlas path"))
        return false;
    ReplaceSlashCharacter(gb_str_name_atlas);
    return LoadProbLift(dir);
}

bool OVQ_AppearDiscrmModelOVQ40::LoadStages(const char* dir, int numClasses,
                                            std::vector<std::string>& paths)
{
    // The stages are numbered from 1 without a gap: a stage trained on the context of a stage
    // that is missing would read other probabilities than it was trained on.
    std::string missing;
    for (int i = 1; i <= kMaxStageFiles; ++i) {
        const std::string path = PathIn(dir, ("clf" + std::to_string(i)).c_str());
        if (!ModelFileIsRegularOrMissing(path))
            return false;
        if (!DoesFileExist(path)) {
            if (missing.empty())
                missing = path;
            continue;
        }
        if (!missing.empty()) {
            std::fprintf(stderr,
                         "stage file %s follows the missing stage file %s: the stage files are "
                         "numbered from 1 without a gap (%s)\n",
                         path.c_str(), missing.c_str(), kModelDirectoryHint);
            return false;
        }
        // Room first, so that the stage is never left unowned when memory runs out.
        _vc_auto_classifiers.reserve(_vc_auto_classifiers.size() + 1);
        PbtMClassTree* stage = new PbtMClassTree();
        // The stage is appended before it is loaded. A stage that fails to load is therefore still
        // owned and later deleted by ClearAutoClassifiers, and paths stays index for index with
        // _vc_auto_classifiers.
        _vc_auto_classifiers.push_back(stage);
        paths.push_back(path);
        if (!LoadTreeFile(*stage, path, numClasses, ClassCount::Exactly, true))
            return false;
        stage->setProbabilistic(true);
    }
    return true;
}

void OVQ_AppearDiscrmModelOVQ40::ComputeMultiClassDiscriminative(VectorZo<double>& p, int z, int y,
                                                                 int x, int stage)
{
    if (!StartAt(p, z, y, x))
        return;
    const int kz = z - _rect.front(), ky = y - _rect.top(), kx = x - _rect.left();
    // Known labels are in box coordinates. Where the volume is not Valid, or holds _num_classes or
    // more, the voxel counts as unknown and goes to the stage's tree, because _num_classes + 1 is
    // never a class.
    const int k = _mx3d_known.Valid(kz, ky, kx) ? _mx3d_known.Data(kz, ky, kx) : _num_classes + 1;
    // A known class gives a one-hot vector. LiftAndNormalise scales it by a positive factor and
    // normalises it back to 1 for that class.
    if (k < _num_classes) {
        p.SetRowVector(_num_classes);
        p.InitValue(0.0);
        p(k) = 1.0;
    } else {
        assert(stage >= 0 && stage < NumStages());
        _vc_auto_classifiers[static_cast<size_t>(stage)]->classify(p, *_p_sample);
    }
    LiftAndNormalise(p);
}

double OVQ_AppearDiscrmModelOVQ40::ComputeEdgeProb(int z, int y, int x)
{
    VectorZo<double> p;
    // Returns 0 when no edge tree was loaded or the voxel lies within the radius of the box
    // border. Otherwise it returns the edge tree's probability of class 1.
    if (!_clf_edge.IsValid() || !StartAt(p, z, y, x))
        return 0.0;
    _clf_edge.classify(p, *_p_sample);
    return p(1);
}
