/*
 * Shared machinery of the discriminative appearance models. Each kind's LoadClassifier reads its
 * trees through LoadTreeFile, builds the sample with NewSample, checks every tree against the
 * sample's features with TreeFitsSample and ends with LoadProbLift, which parses prob_lift.txt
 * through ReadProbLiftRecords. SetVolume then hands the sample the box's voxels and sets the inner
 * box. ClassifyVolume runs each auto-context stage over the box, storing probabilities as bytes
 * with ProbabilityByte and feeding them back as context before smoothing. The sample and the stage
 * trees after entry 0 are owned and freed by Clear; the image is only borrowed.
 */
#include "appearance/ovqAppearDiscrmModel.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "Public/InputFile.h"
#include "Public/mcPublic.h"
#include "Public/PathNames.h"

// Each axis must satisfy 0 <= low <= high < extent, so a box with low above high on any axis is
// refused and an accepted box holds at least one voxel.
bool BoxLiesInside(const Rect3D<int>& box, int depth, int height, int width)
{
    return box.left() >= 0 && box.top() >= 0 && box.front() >= 0 && box.left() <= box.right() &&
           box.top() <= box.bottom() && box.front() <= box.back() && box.right() < width &&
           box.bottom() < height && box.back() < depth;
}

namespace {

// trunc(255 x p), computed in the probability's own precision. Only rounding brings a
// probability outside 0 .. 1, and a conversion out of the byte range would be undefined.
template <class T>
unsigned char ProbabilityByte(T p)
{
    // Example: p = 0.5 gives 127.5, truncated to 127, and p = 1 gives 255. The test !(v > 0) also
    // sends NaN to 0, because NaN compares false with everything.
    const T v = T(255) * p;
    if (!(v > T(0)))
        return 0;
    return v >= T(255) ? 255 : static_cast<unsigned char>(v);
}

// A word of the factors file (blanks, tabs and line ends separate words, as "%d %f" reads
// them) and the line it stands on.
struct FactorWord
{
    std::string text;
    int line = 0;
};

std::vector<FactorWord> WordsOf(std::istream& in)
{
    std::vector<FactorWord> words;
    int line = 1;
    bool inWord = false;
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        if (std::isspace(c)) {
            line += c == '\n';
            inWord = false;
            continue;
        }
        if (!inWord)
            words.push_back({std::string(), line});
        words.back().text.push_back(static_cast<char>(c));
        inWord = true;
    }
    return words;
}

// A class number: a whole word of decimal digits with an optional sign, within int.
bool ParseClassNumber(const std::string& word, int& number)
{
    const char* p = word.c_str();
    char* end = nullptr;
    errno = 0;
    // The end pointer refuses an empty word and trailing characters such as "3x" or "3.5"; errno
    // and the int bounds refuse values beyond long or int. A leading + or - is accepted.
    const long value = std::strtol(p, &end, 10);
    if (end == p || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    number = static_cast<int>(value);
    return true;
}

// A factor: a whole word that reads as a float ("%f" keeps what a value beyond the range
// rounds to, inf or 0, and so does this).
bool ParseFactor(const std::string& word, float& factor)
{
    const char* p = word.c_str();
    char* end = nullptr;
    // Accepts any complete strtof form, including "nan", "inf" and hexadecimal floats; RecordFault
    // refuses the values that are not finite.
    factor = std::strtof(p, &end);
    return end != p && *end == '\0';
}

// Why a record "index factor" cannot be used, or "" when it can, and the line of the word at
// fault; `lineOfClass` holds the line of each class's record so far.
std::string RecordFault(const FactorWord& index, const FactorWord* factorWord, int classes,
                        const std::vector<int>& lineOfClass, int& cls, float& factor, int& line)
{
    // The checks run in a fixed order: class number, factor present, factor parses, factor finite
    // and above 0, class in range, class unused. A record with several faults reports only the
    // first. line follows the word at fault, which is the factor's line for a factor fault and the
    // index's line otherwise. Words are cut to 40 characters so each message fits the 256-byte
    // buffer.
    char text[256];
    line = index.line;
    if (!ParseClassNumber(index.text, cls)) {
        std::snprintf(text, sizeof text, "starts with \"%.40s\", which is not a class number",
                      index.text.c_str());
        return text;
    }
    if (factorWord == nullptr) {
        std::snprintf(text, sizeof text, "gives class %d no factor", cls);
        return text;
    }
    if (!ParseFactor(factorWord->text, factor)) {
        std::snprintf(text, sizeof text, "gives class %d \"%.40s\", which is not a factor", cls,
                      factorWord->text.c_str());
        return text;
    }
    line = factorWord->line;
    // A factor of no finite value (nan, inf, beyond the float range) would turn every
    // probability it touches into one that compares with nothing; a factor of 0 or below
    // would take the class out of every label (or invert its ranking).
    if (!std::isfinite(factor) || factor <= 0.0f) {
        std::snprintf(text, sizeof text,
                      "gives class %d the factor %g, which is not a finite number above 0", cls,
                      static_cast<double>(factor));
        return text;
    }
    line = index.line;
    if (cls < 0 || cls >= classes) {
        std::snprintf(text, sizeof text, "gives class %d, outside the model's classes 0..%d", cls,
                      classes - 1);
        return text;
    }
    // A 0 here means the class has no record yet, because WordsOf numbers real lines from 1.
    if (lineOfClass[static_cast<size_t>(cls)] != 0) {
        std::snprintf(text, sizeof text, "gives class %d a second factor (line %d)", cls,
                      lineOfClass[static_cast<size_t>(cls)]);
        return text;
    }
    return "";
}

}  // namespace

bool ReadProbLiftRecords(std::istream& in, const std::string& path, int classes,
                         std::vector<float>& factors)
{
    // Every class starts at 1, so an empty stream gives all 1s and true. A negative class count
    // gives an empty vector, and then every record fails the range check.
    factors.assign(static_cast<size_t>(std::max(classes, 0)), 1.0f);
    std::vector<int> lineOfClass(factors.size(), 0);
    const std::vector<FactorWord> words = WordsOf(in);
    // All words are read before any is parsed; only bad() marks a read error, since get() sets eof
    // and fail at the normal end.
    if (in.bad()) {
        PrintModelFileRefusal(path, "cannot be read to its end");
        return false;
    }
    // Words are taken in pairs, so an odd count leaves the last record without a factor. Example:
    // "1 2.0 3" fails at record 2. On failure, factors may already hold the earlier records.
    for (size_t w = 0, record = 1; w < words.size(); w += 2, ++record) {
        const FactorWord* factorWord = w + 1 < words.size() ? &words[w + 1] : nullptr;
        int cls = 0, line = 0;
        float factor = 0.0f;
        const std::string fault =
            RecordFault(words[w], factorWord, classes, lineOfClass, cls, factor, line);
        if (!fault.empty()) {
            std::fprintf(stderr, "probability factors %s: line %d: record %zu %s\n", path.c_str(),
                         line, record, fault.c_str());
            return false;
        }
        lineOfClass[static_cast<size_t>(cls)] = words[w].line;
        factors[static_cast<size_t>(cls)] = factor;
    }
    return true;
}

OVQ_AppearDiscrmModel::~OVQ_AppearDiscrmModel()
{
    Clear();
}

void OVQ_AppearDiscrmModel::Clear()
{
    // The image is borrowed, so its pointer is dropped but not deleted.
    _pmx3d_image = nullptr;
    delete _p_sample;
    _p_sample = nullptr;
    ClearAutoClassifiers();
}

void OVQ_AppearDiscrmModel::ClearAutoClassifiers()
{
    // The loop starts at 1 because entry 0 is &_clf, a member that must not be deleted.
    for (size_t i = 1; i < _vc_auto_classifiers.size(); ++i)
        delete _vc_auto_classifiers[i];
    _vc_auto_classifiers.clear();
}

bool OVQ_AppearDiscrmModel::LoadTreeFile(PbtMClassTree& tree, const std::string& path, int classes,
                                         ClassCount rule, bool required)
{
    // A missing optional file returns true and leaves the tree untouched, so it keeps whatever it
    // held before.
    if (!ModelFileIsRegularOrMissing(path))
        return false;
    if (!DoesFileExist(path)) {
        if (required)
            std::fprintf(stderr, "classifier file %s is missing\n", path.c_str());
        return !required;
    }
    if (tree.loadFromFile(path.c_str()) != 1)
        return false;  // the loader named the file and why
    // The prior's size is taken as the tree's class count. A helper tree (AtLeast) may answer more
    // classes than are read from it, while the model's own trees (Exactly) must match.
    const int held = tree.prior().size();
    if (rule == ClassCount::AtLeast && held < classes) {
        std::fprintf(stderr, "classifier file %s gives %d classes, the model reads %d\n",
                     path.c_str(), held, classes);
        return false;
    }
    if (rule == ClassCount::Exactly && held != classes) {
        std::fprintf(stderr,
                     "classifier file %s gives %d classes, setting.txt NumberofClasses gives %d\n",
                     path.c_str(), held, classes);
        return false;
    }
    return true;
}

bool SampleComputesKind(char kind)
{
    // '\0' is excluded because strchr would find the string's terminator and report a match.
    return kind != '\0' && std::strchr(kSampleFeatureKinds, kind) != nullptr;
}

// The bank maps each Haar index of the sample's pool to its fid, with null in any gap, and holds
// pointers into the pool for this call only. Every fid the tree uses must be of a kind the sample
// computes. A Haar fid must also find a bank entry at its own index whose name matches within
// kNameSize, and a mismatch is reported as a radius that differs from training.
bool OVQ_AppearDiscrmModel::TreeFitsSample(PbtMClassTree& tree, const std::string& path) const
{
    // The bank's Haar fids are numbered by filter; each is named by its filter's shape.
    std::vector<const PbtFid*> bank;
    for (const PbtFid& fid : _p_sample->FeaturePool())
        if (fid._kind == 'H' && fid._index >= 0) {
            if (static_cast<size_t>(fid._index) >= bank.size())
                bank.resize(static_cast<size_t>(fid._index) + 1, nullptr);
            bank[static_cast<size_t>(fid._index)] = &fid;
        }
    std::vector<PbtFid> used;
    tree.getAllLearnedFids(used);
    for (const PbtFid& fid : used) {
        if (!SampleComputesKind(fid._kind)) {
            std::fprintf(
                stderr,
                "classifier file %s holds a feature of kind 0x%02X (%s), which the structure "
                "sample cannot compute (its kinds: %s)\n",
                path.c_str(), static_cast<unsigned char>(fid._kind), fid._name,
                kSampleFeatureKinds);
            return false;
        }
        if (fid._kind != 'H')
            continue;
        const PbtFid* own = fid._index >= 0 && static_cast<size_t>(fid._index) < bank.size()
                                ? bank[static_cast<size_t>(fid._index)]
                                : nullptr;
        if (own == nullptr || std::strncmp(own->_name, fid._name, PbtFid::kNameSize) != 0) {
            std::fprintf(stderr,
                         "classifier file %s was not trained with setting.txt Radius %d: its Haar "
                         "feature %d (%s) is not that filter of the window of this radius\n",
                         path.c_str(), _radius, static_cast<int>(fid._index), fid._name);
            return false;
        }
    }
    return true;
}

bool OVQ_AppearDiscrmModel::LoadPlainTree(const char* dir, int numClasses)
{
    if (!LoadTreeFile(_clf, PathIn(dir, "clf"), numClasses, ClassCount::Exactly, true))
        return false;
    std::vector<PbtFid> fids;
    _clf.getAllLearnedFids(fids);
    std::printf("tree num of features=%d", static_cast<int>(fids.size()));
    return true;
}

void OVQ_AppearDiscrmModel::NewSample(int numClasses, int radius)
{
    // Made before the old one goes: a construction that runs out of memory leaves the model
    // with its old sample, never with a pointer to a deleted one.
    auto sample = std::make_unique<Object3DSample>(numClasses, radius);
    delete _p_sample;
    _p_sample = sample.release();
    _radius = static_cast<int16_t>(radius);
    _num_classes = static_cast<int16_t>(numClasses);
}

bool OVQ_AppearDiscrmModel::LoadProbLift(const char* dir)
{
    // The factors are reset before any check and overwritten only after ReadProbLiftRecords
    // succeeds, so a partly read file never leaves mixed factors.
    _v_prob_lift.SetRowVector(_num_classes);
    _v_prob_lift.InitValue(1.0);
    const std::string path = PathIn(dir, "prob_lift.txt");
    InputFile file(path);
    if (!ModelFileOpenedOrMissing(file, path))
        return false;
    // The open check above has passed, so an InputFile that is still closed means the file is
    // absent, which is allowed.
    if (!file.IsOpen())
        return true;
    if (!ModelTextFileHoldsNoNul(file, path))
        return false;
    std::vector<float> factors;
    if (!ReadProbLiftRecords(file.Stream(), path, _num_classes, factors))
        return false;
    // ReadProbLiftRecords sized factors to _num_classes, so this copy stays in bounds.
    for (int i = 0; i < _num_classes; ++i)
        _v_prob_lift(i) = factors[static_cast<size_t>(i)];
    return true;
}

bool OVQ_AppearDiscrmModel::SetVolume(HeapMatrix3D<unsigned char>& image, const char* dir,
                                      const char* name, Rect3D<int>* box)
{
    if (_p_sample == nullptr) {
        std::printf("the appearance model has no classifier loaded\n");
        return false;
    }
    Rect3D<int> rect;
    if (box != nullptr)
        rect = *box;
    else
        rect.Set(0, 0, 0, image.Width() - 1, image.Height() - 1, image.Depth() - 1);
    if (!BoxLiesInside(rect, image.Depth(), image.Height(), image.Width())) {
        std::printf("box %d %d %d %d %d %d does not lie inside the image of %d x %d x %d voxels\n",
                    rect.left(), rect.top(), rect.front(), rect.right(), rect.bottom(), rect.back(),
                    image.Depth(), image.Height(), image.Width());
        return false;
    }
    _pmx3d_image = &image;
    _rect = rect;
    const int r = _radius;
    // The inner box shrinks the box by the radius on every side, and StartAt evaluates only voxels
    // inside it. Example: box 0..99 with radius 5 gives an inner box of 5..94.
    _rect_inner.Set(rect.left() + r, rect.top() + r, rect.front() + r, rect.right() - r,
                    rect.bottom() - r, rect.back() - r);
    // A box already inside the image that has the image's size is the whole image, so it is passed
    // directly. Otherwise the box's voxels are copied into a box-sized volume, and the sample then
    // works in box coordinates either way.
    if (image.size() == rect.size()) {
        _p_sample->setImgs(image);
    } else {
        HeapMatrix3D<unsigned char> cut;
        CopySubMatrix3D(cut, image, rect);
        _p_sample->setImgs(cut);
    }
    // The edge map's load result is not used; SetVolume succeeds either way.
    if (name != nullptr && std::strlen(name) > 1)
        LoadEdge(dir, name);
    return true;
}

bool OVQ_AppearDiscrmModel::StartAt(VectorZo<double>& p, int z, int y, int x)
{
    assert(_p_sample != 0);
    // Outside the inner box no feature is evaluated; p becomes certain background, with class 0 at
    // 1.
    if (!_rect_inner.IsInside(x, y, z)) {
        p.SetRowVector(_num_classes);
        p.InitValue(0.0);
        p(0) = 1.0;
        return false;
    }
    EdgSampleLoc loc;
    loc.volume = -1;
    // The sample is addressed in box coordinates, narrowed to int16_t.
    loc.z = static_cast<int16_t>(z - _rect.front());
    loc.y = static_cast<int16_t>(y - _rect.top());
    loc.x = static_cast<int16_t>(x - _rect.left());
    _p_sample->setSampleLoc(loc);
    return true;
}

void OVQ_AppearDiscrmModel::LiftAndNormalise(VectorZo<double>& p) const
{
    // Only classes present in both vectors are scaled; extra entries of p keep their value before
    // normalising.
    for (int i = 0; i < p.size() && i < _v_prob_lift.size(); ++i)
        p(i) *= _v_prob_lift.Data(i);
    p.NormalizeToOne();
}

bool OVQ_AppearDiscrmModel::ClassifyVolume(const char*, HeapMatrix3D<unsigned char>& labels,
                                           float smoothness, HeapMatrix3D<unsigned char>* probs)
{
    if (_p_sample == nullptr || _pmx3d_image == nullptr) {
        std::printf("the appearance model has no classifier or image to classify\n");
        return false;
    }
    // Without caller storage, the probabilities go into a local array that lives only for this
    // call.
    std::vector<HeapMatrix3D<unsigned char>> own;
    if (probs == nullptr) {
        own.resize(static_cast<size_t>(_num_classes));
        probs = own.data();
    }
    const int depth = _rect.depth(), height = _rect.height(), width = _rect.width();
    for (int c = 0; c < _num_classes; ++c) {
        probs[c].SetDimension(depth, height, width);
        probs[c].SetZero();
    }
    VectorZo<double> p;
    // Each stage reads the context that the previous stage stored through SetAutoContextProb.
    // ClearAutoContextProb after the loop leaves no context behind for later calls.
    for (int stage = 0; stage < NumStages(); ++stage) {
        // The box starts at the origin, so loop coordinates are image coordinates.
        for (int z = 0; z < depth; ++z)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    ComputeMultiClassDiscriminative(p, z, y, x, stage);
                    for (int c = 0; c < _num_classes && c < p.size(); ++c)
                        probs[c](z, y, x) = ProbabilityByte(p(c));
                }
        // These probabilities are the context features of the next stage.
        _p_sample->SetAutoContextProb(probs);
        std::printf("context iteration %d\n", stage + 1);
    }
    _p_sample->ClearAutoContextProb();
    PerformSmoothing(probs, labels, smoothness);
    // This check comes after smoothing, so with no stage the labels are still written from
    // all-zero probabilities before false is returned.
    if (NumStages() == 0) {
        std::printf("the appearance model has no classifier stages: nothing was classified\n");
        return false;
    }
    return true;
}

void OVQ_AppearDiscrmModel::ComputeDiscriminativeMask(HeapMatrix3D<unsigned char>* probs)
{
    const int depth = _rect.depth(), height = _rect.height(), width = _rect.width();
    // Evaluates stage 0 only, and sets no auto-context itself.
    for (int c = 0; c < _num_classes; ++c) {
        probs[c].SetDimension(depth, height, width);
        probs[c].SetZero();
    }
    VectorZo<double> p;
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                ComputeMultiClassDiscriminative(p, z, y, x, 0);
                for (int c = 0; c < _num_classes && c < p.size(); ++c)
                    probs[c](z, y, x) = ProbabilityByte(p(c));
            }
}

double OVQ_AppearDiscrmModel::ComputeEdgeProb(int, int, int)
{
    // The default for kinds without an edge classifier; ModelType 3 overrides it.
    return 0.0;
}

void OVQ_AppearDiscrmModel::ComputeEdgeMask()
{
    const int depth = _rect.depth(), height = _rect.height(), width = _rect.width();
    // The map has the box's size, but its loop coordinates are passed as image coordinates, which
    // agree only when the box starts at the origin.
    _mx3d_edge.SetDimension(depth, height, width);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                _mx3d_edge(z, y, x) = ProbabilityByte(static_cast<float>(ComputeEdgeProb(z, y, x)));
}

bool OVQ_AppearDiscrmModel::LoadEdge(const char* dir, const char* name)
{
    // Example, as the header states: the name "scans/case7.raw" reads "dir/case7_edge.3dm".
    const std::string path =
        PathIn(dir, (GetFileNameOnly(std::string(name)) + "_edge.3dm").c_str());
    return _mx3d_edge.LoadFromFile(path.c_str());
}
