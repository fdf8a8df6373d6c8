/*
 * Loads the appearance models of one model directory from its settings file and routes each query
 * either to the histogram likelihoods (ModelType 0) or to a discriminative model built by
 * NewModelOfType. LoadAppearanceModels, or LoadAppearanceModelsForEnd, fixes _model_type, the
 * sub-volume box _rect_sub, the intensity type and the classifier version. SetIntensity must come
 * next, so that the discriminative model holds the image and box before classification, seed
 * regions or per-voxel probabilities are asked for. Every method that uses the discriminative
 * model checks both _model_type and the pointer, and returns false, an empty vector, zero or
 * nothing when no model is loaded.
 */
#include "appearance/ovqAppearanceAll.h"

#include <cstdio>
#include <string>

#include "Public/InputFile.h"
#include "Public/mcPublic.h"
#include "pbt/PbtSwitches.h"
#include "appearance/ovqModelSettings.h"
#include "Public/PathNames.h"

namespace {

// The model of a discriminative ModelType, built after the switches its tree reader and sample
// consult; null for any other type.
OVQ_AppearDiscrmModel* NewModelOfType(int type, int classifierVersion)
{
    switch (type) {
    case 1:
        gb_mtree_flag = 0;
        gb_vesk_features = 0;
        return new OVQ_AppearDiscrmModelVeksSepHippo();
    case 2:
        gb_mtree_flag = 1;
        gb_vesk_features = 0;
        return new OVQ_AppearDiscrmModelVeks();
    case 3:
        gb_mtree_flag = 1;
        gb_vesk_features = 1;
        // Only type 3 writes gb_classifier_version; types 1 and 2 leave it at whatever an earlier
        // load set.
        gb_classifier_version = classifierVersion;
        return new OVQ_AppearDiscrmModelOVQ40();
    default: return nullptr;
    }
}

bool IsDiscriminativeType(int type)
{
    // NewModelOfType returns a non-null model for exactly these three types, and
    // LoadAppearanceModels relies on that when it dereferences the result without a check.
    return type >= 1 && type <= 3;
}

}  // namespace

OVQ_AppearanceAll::OVQ_AppearanceAll()
    : _vc_region_likelihood(kNumLabels), _v_region_valid(kNumLabels, false)
{}

OVQ_AppearanceAll::~OVQ_AppearanceAll()
{
    FreeModels();
}

void OVQ_AppearanceAll::FreeModels()
{
    // Deleting a null pointer does nothing, so FreeModels may run any number of times; resetting
    // the pointer is what lets the other methods detect that no model is loaded.
    delete _p_discrm_model;
    _p_discrm_model = nullptr;
}

bool OVQ_AppearanceAll::LoadAppearanceModels(const char* dir, HeapMatrix3D<unsigned char>* atlas)
{
    // Each link is tested in turn, so a histogram model or a model without a sample ignores the
    // atlas instead of dereferencing null.
    if (dir == nullptr) {
        if (atlas != nullptr && _p_discrm_model != nullptr &&
            _p_discrm_model->Get3DSample() != nullptr)
            _p_discrm_model->Get3DSample()->GetAtlasMx() = *atlas;
        return false;
    }
    // Failures after this point return without touching _model_type, which keeps its earlier
    // value; the later methods therefore test the pointer as well.
    FreeModels();
    std::string path = PathIn(dir, "setting.txt");
    ReplaceSlashCharacter(path);
    std::printf("setting file: %s\n", path.c_str());
    OVQ_ModelSettings settings;
    // Only a missing settings file means the histogram model; one that is not a file is refused.
    if (!ModelFileIsRegularOrMissing(path))
        return false;
    // An unreadable settings file still tries the histogram model and sets ModelType 0, but the
    // result is false whatever that load returns.
    if (!ReadModelSettings(path, settings)) {
        LoadHistogramModelFromFile(dir);
        _model_type = 0;
        return false;
    }
    if (!CheckModelSettings(path, settings))
        return false;
    // Optional settings override the current value only when the file held them; otherwise the
    // defaults (intensity type 1, version 0) or an earlier load's values stay.
    if (settings.intensityType.state == OVQ_SettingState::Read)
        _intensity_type = static_cast<unsigned char>(settings.intensityType.value);
    if (settings.classifierVersion.state == OVQ_SettingState::Read)
        _classifier_version = settings.classifierVersion.value;
    const int type = settings.modelType.value;
    if (type == 0) {
        LoadHistogramModelFromFile(dir);
        _model_type = 0;
        return true;
    }
    if (!IsDiscriminativeType(type)) {
        std::fprintf(stderr, "setting file %s: unknown ModelType %d\n", path.c_str(), type);
        return false;
    }
    // The box is stored before the model is built; SetIntensity hands it to the model later.
    _rect_sub = settings.subVolume.value;
    _p_discrm_model = NewModelOfType(type, _classifier_version);
    // When the classifier fails to load, the half-built model is deleted at once, so no model
    // without a classifier stays reachable.
    if (!_p_discrm_model->LoadClassifier(dir, settings.numClasses.value, settings.radius.value)) {
        FreeModels();
        return false;
    }
    // Only type 3 receives the atlas here; for types 1 and 2 the atlas is ignored.
    if (type == 3 && atlas != nullptr)
        _p_discrm_model->Get3DSample()->GetAtlasMx() = *atlas;
    _model_type = type;
    return true;
}

bool OVQ_AppearanceAll::LoadAppearanceModelsForEnd(const char* dir)
{
    // Only the settings come from the "end" sub-directory; the histogram model below is read from
    // dir itself.
    const std::string path = PathIn(dir, "end/setting.txt");
    std::printf("setting file for end points: %s\n", path.c_str());
    OVQ_ModelSettings settings;
    if (!ModelFileIsRegularOrMissing(path))
        return false;
    const bool read = ReadModelSettings(path, settings);
    if (read && !CheckModelSettings(path, settings))
        return false;
    if (read && settings.intensityType.state == OVQ_SettingState::Read)
        _intensity_type = static_cast<unsigned char>(settings.intensityType.value);
    if (read && settings.classifierVersion.state == OVQ_SettingState::Read)
        _classifier_version = settings.classifierVersion.value;
    // For types 1 to 3 no model is built and _model_type is left unchanged; only the box is taken.
    if (!read || settings.modelType.value == 0) {
        LoadHistogramModelFromFile(dir);
        _model_type = 0;
    } else if (IsDiscriminativeType(settings.modelType.value)) {
        _rect_sub = settings.subVolume.value;
    }
    return read;
}

bool OVQ_AppearanceAll::SetIntensity(const HeapMatrix3D<unsigned char>& image, const char* dir,
                                     const char* name)
{
    _mx3d_image = image;
    if (_model_type == 0 || _p_discrm_model == nullptr)
        return true;
    // A box with a negative right edge is passed as null rather than as a box.
    return _p_discrm_model->SetVolume(_mx3d_image, dir, name,
                                      _rect_sub.right() < 0 ? nullptr : &_rect_sub);
}

bool OVQ_AppearanceAll::ClassifyVolume(const char* name, HeapMatrix3D<unsigned char>& labels,
                                       float smoothness, HeapMatrix3D<unsigned char>* probs)
{
    if (_model_type == 0 || _p_discrm_model == nullptr) {
        std::fprintf(stderr, "the appearance models hold no discriminative model\n");
        return false;
    }
    return _p_discrm_model->ClassifyVolume(name, labels, smoothness, probs);
}

void OVQ_AppearanceAll::GetSeedRegionsBasedOnClassification(HeapMatrix3D<unsigned char>& seeds)
{
    if (_model_type == 0 || _p_discrm_model == nullptr)
        return;
    // keepTwo is true only for types 1 and 2; type 3 passes false.
    _p_discrm_model->GetSeedRegions(seeds, _model_type == 1 || _model_type == 2);
}

void OVQ_AppearanceAll::Discriminative(VectorZo<double>& p, int z, int y, int x)
{
    if (_p_discrm_model == nullptr) {
        p.SetRowVector(0);
        return;
    }
    _p_discrm_model->ComputeMultiClassDiscriminative(p, z, y, x, 0);
}

void OVQ_AppearanceAll::ComputeDiscriminativeMask(HeapMatrix3D<unsigned char>* probs)
{
    if (_p_discrm_model != nullptr)
        _p_discrm_model->ComputeDiscriminativeMask(probs);
}

void OVQ_AppearanceAll::ComputeEdgeMask()
{
    if (_p_discrm_model != nullptr)
        _p_discrm_model->ComputeEdgeMask();
}

Rect3D<int> OVQ_AppearanceAll::GetRectSub() const
{
    return _rect_sub;
}

void OVQ_AppearanceAll::SetRect(int width, int height, int depth)
{
    // For example, SetRect(128, 96, 64) gives x 0..127, y 0..95 and z 0..63.
    _rect_sub.Set(0, 0, 0, width - 1, height - 1, depth - 1);
}

int OVQ_AppearanceAll::GetNumClasses() const
{
    return _p_discrm_model != nullptr ? _p_discrm_model->GetNumClasses() : 0;
}
