// Conversion of traced-sulcus data sets (two MINC hemisphere volumes and world-coordinate line
// objects per subject) into head volumes with sulcus and end-point label volumes, or into
// per-subject line objects in voxel coordinates mapped through registration transforms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Public/PathNames.h"
#include "img/ImgIO.h"
#include "img/MncIO.h"
#include "img/ovqRgl.h"
#include "sulci/SortedEntries.h"
#include "sulci/sulProcesses_GMM.h"

namespace {

// Sulcus lists of one subject: the left hemisphere's, then the right's.
constexpr int kHemispheres = 2;
// Sulci of a subject that PrepareSulciData converts (half per hemisphere).
constexpr int kPreparedSulci = 20;

// The subject directories of a data set, in name order.
std::vector<std::string> ListSubjects(const char* source)
{
    return SortedSubFolders(source);
}

// The ".mnc" volumes of a subject, in name order (left hemisphere first).
std::vector<std::string> ListHemispheres(const std::string& subject)
{
    return SortedEntries(subject, [](const std::string& name, const std::string&) {
        return name.size() > 4 && name.compare(name.size() - 4, 4, ".mnc") == 0;
    });
}

// The two hemisphere volumes of a subject; false, with a message, when it holds another count.
bool HemisphereFiles(const std::string& subject, std::vector<std::string>& files)
{
    files = ListHemispheres(subject);
    if (files.size() == kHemispheres)
        return true;
    std::printf("The subject %s holds %d .mnc volumes, not 2: skipped\n", subject.c_str(),
                static_cast<int>(files.size()));
    return false;
}

bool MakeTarget(const char* target)
{
    std::error_code ec;
    if (target == nullptr || *target == '\0') {
        std::printf("No target directory given\n");
        return false;
    }
    if (!MakeFolder(target, ec)) {
        std::printf("Unable to create directory %s: %s\n", target, ec.message().c_str());
        return false;
    }
    return true;
}

// True when a MINC volume is open and holds voxels.
bool MincVolumeOpen()
{
    int first = 0, second = 0, third = 0;
    MncGetVolumeSize(first, second, third);
    return first > 0 && second > 0 && third > 0;
}

// Reads the line objects "<subject>/<side><name>_<id>.obj" of the first `count` ids in the
// voxel coordinates of the MINC volume `mnc` into sulci[offset + j]. False, with a message,
// when the volume cannot be opened.
bool ReadHemisphereSulci(const std::string& subject, const std::string& name,
                         const std::string& mnc, char side, bool flip,
                         const std::vector<McString>& ids, int count, std::vector<Sulcus>& sulci,
                         size_t offset)
{
    MncOpenVolume(mnc.c_str());
    if (!MincVolumeOpen()) {
        std::printf("Unable to read the MINC volume %s\n", mnc.c_str());
        MncCloseVolume();
        return false;
    }
    for (int j = 0; j < count; ++j) {
        const std::string path =
            subject + "/" + side + name + "_" + ids[static_cast<size_t>(j)].String() + ".obj";
        std::vector<Point3D<double>> world;
        // A sulcus without its file stays empty and draws nothing.
        if (!Sulci_Process::LoadObjFile(path.c_str(), world))
            world.clear();
        Sulci_Process::ConvertRealToVolume(world, sulci[offset + static_cast<size_t>(j)].Points(),
                                           flip);
    }
    MncCloseVolume();
    return true;
}

// The `count` left sulci at 0.., the right ones at `rightOffset`.. of a list of `size` sulci.
bool ReadSubjectSulci(const std::string& subject, const std::vector<std::string>& mnc, int count,
                      size_t size, size_t rightOffset, std::vector<Sulcus>& sulci)
{
    std::vector<McString> ids;
    Sulci_Process::SetJorlavalid(ids);
    const std::string name = GetFileNameOnly(subject);
    sulci.assign(size, Sulcus());
    return ReadHemisphereSulci(subject, name, mnc[0], 'L', false, ids, count, sulci, 0) &&
           ReadHemisphereSulci(subject, name, mnc[1], 'R', true, ids, count, sulci, rightOffset);
}

bool SaveImg(const std::string& path, const HeapMatrix3D<short>& volume)
{
    if (SaveMatrix3DToImg(path.c_str(), volume) == 1)
        return true;
    std::printf("Unable to write the volume %s\n", path.c_str());
    return false;
}

// The sulcus label volume and the two end-point label volumes of a subject.
bool SaveSulcusLabels(const std::string& base, std::vector<Sulcus>& sulci,
                      HeapMatrix3D<short>& labels)
{
    labels.SetZero();
    Sulci_Process::LabelSulci(sulci, labels);
    if (!SaveImg(base + "_label.img", labels))
        return false;
    labels.SetZero();
    Sulci_Process::LabelSulciEndingPoints(sulci, labels, false);
    if (!SaveImg(base + "_ending.img", labels))
        return false;
    labels.SetZero();
    Sulci_Process::LabelSulciEndingPoints(sulci, labels, true);
    return SaveImg(base + "_end_training.img", labels);
}

// A MINC volume into `volume` through one of the two copy routines.
bool LoadMnc(const char* path, HeapMatrix3D<short>& volume, bool flip)
{
    MncOpenVolume(path);
    int first = 0, second = 0, third = 0;
    MncGetVolumeSize(first, second, third);
    const int64_t count = static_cast<int64_t>(first) * second * third;
    if (first <= 0 || second <= 0 || third <= 0 || count > INT32_MAX) {
        MncCloseVolume();
        return false;
    }
    HeapMatrix3D<short> read;
    if (read.SetDimension(first, second, third) <= 0) {
        MncCloseVolume();
        return false;
    }
    if (flip) {
        // The mirror may leave elements that no voxel reaches.
        read.SetZero();
        MncGetVolumeFlipped(read.PlaneTable());
    } else {
        MncGetVolume(read.PlaneTable());
    }
    MncCloseVolume();
    volume = read;
    return true;
}

// Runs convert on every subject of source that holds its two hemispheres, after making target.
// convert returns false for a write that failed, which ends the run; a subject it cannot read
// it reports and skips by setting skipped. False, with a message, when target cannot be made,
// a write failed or no subject converted.
template <class Convert>
bool ConvertSubjects(const char* source, const char* target, Convert convert)
{
    if (!MakeTarget(target))
        return false;
    int converted = 0;
    for (const std::string& subject : ListSubjects(source)) {
        std::vector<std::string> mnc;
        if (!HemisphereFiles(subject, mnc))
            continue;
        bool skipped = false;
        if (!convert(subject, mnc, skipped))
            return false;
        if (skipped)
            std::printf("The subject %s is skipped\n", subject.c_str());
        else
            ++converted;
    }
    if (converted == 0) {
        std::printf("No subject of %s could be converted\n", source != nullptr ? source : "");
        return false;
    }
    return true;
}

}  // namespace

bool Sulci_Process::LoadMncFile(const char* path, HeapMatrix3D<short>& volume)
{
    return LoadMnc(path, volume, false);
}

bool Sulci_Process::LoadMncFileAndFlip(const char* path, HeapMatrix3D<short>& volume)
{
    return LoadMnc(path, volume, true);
}

bool Sulci_Process::LoadVolumeFile(const char* path, HeapMatrix3D<short>& volume)
{
    if (path == nullptr)
        return false;
    const std::string format = HeapMatrixFile::FormatKeyOfPath(path);
    if (format == "mnc")
        return LoadMncFile(path, volume);
    if (format == "hdr" || format == "img") {
        // The Analyze reader ends the process when the header is missing: look first.
        if (!DoesFileExist(RemoveFileExtension(std::string(path)) + ".hdr"))
            return false;
        return ReadImgToMatrix3D(path, volume);
    }
    return false;
}

bool Sulci_Process::CombineLeftAndRightBrains(const char* leftPath, const char* rightPath,
                                              HeapMatrix3D<short>& volume)
{
    HeapMatrix3D<short> left, right;
    if (!LoadMncFile(leftPath, left) || !LoadMncFileAndFlip(rightPath, right)) {
        std::printf("Unable to read the hemispheres %s and %s\n",
                    leftPath != nullptr ? leftPath : "", rightPath != nullptr ? rightPath : "");
        return false;
    }
    if (right.Depth() < left.Depth() || right.Height() < left.Height() ||
        right.Width() < left.Width()) {
        std::printf(
            "The right hemisphere %s (%d x %d x %d) is smaller than the left %s (%d x %d x %d)\n",
            rightPath, right.Depth(), right.Height(), right.Width(), leftPath, left.Depth(),
            left.Height(), left.Width());
        return false;
    }
    for (int z = 0; z < left.Depth(); ++z)
        for (int y = 0; y < left.Height(); ++y)
            for (int x = 0; x < left.Width(); ++x)
                left(z, y, x) = std::max(left(z, y, x), right(z, y, x));
    volume = left;
    return true;
}

void Sulci_Process::ConvertRealToVolume(std::vector<Point3D<double>>& world,
                                        std::vector<Point3D<double>>& voxel, bool flip)
{
    double o0 = 0.0, o1 = 0.0, o2 = 0.0;
    if (flip)
        MncGetVolumeCoordFromWorld(o0, o1, o2, 0.0, 0.0, 0.0);
    voxel.resize(world.size());
    for (size_t i = 0; i < world.size(); ++i) {
        double c0, c1, c2;
        MncGetVolumeCoordFromWorld(c0, c1, c2, world[i].x(), world[i].y(), world[i].z());
        if (flip)
            c2 = 2 * o2 - c2;
        voxel[i] = Point3D<double>(std::trunc(c0), std::trunc(c1), std::trunc(c2));
    }
}

void Sulci_Process::SetJorlavalid(std::vector<McString>& ids)
{
    static const char* const kIds[kNumSulcusIds] = {
        "1",  "2a", "2b", "2c", "3",   "4",   "5",  "6",  "7",  "8",  "9",  "10", "11",  "12",
        "13", "14", "15", "16", "17",  "18",  "19", "20", "21", "22", "30", "31", "32a", "32b",
        "33", "34", "35", "36", "37a", "37b", "38", "50", "51", "53", "54", "55",
    };
    ids.clear();
    for (const char* id : kIds)
        ids.emplace_back(id);
}

bool Sulci_Process::ConvertMncObjDataToImg(const char* source, const char* target)
{
    _vc_sulci_per_volume.clear();
    return ConvertSubjects(
        source, target,
        [&](const std::string& subject, const std::vector<std::string>& mnc, bool& skipped) {
            std::vector<Sulcus> sulci;
            HeapMatrix3D<short> head;
            skipped = !ReadSubjectSulci(subject, mnc, kNumSulcusIds, kHemispheres * kNumSulcusIds,
                                        kNumSulcusIds, sulci) ||
                      !CombineLeftAndRightBrains(mnc[0].c_str(), mnc[1].c_str(), head);
            if (skipped)
                return true;
            const std::string base = std::string(target) + "/" + GetFileNameOnly(subject);
            if (!SaveImg(base + ".img", head) || !SaveSulcusLabels(base, sulci, head))
                return false;
            _vc_sulci_per_volume.push_back(sulci);
            return true;
        });
}

bool Sulci_Process::LoadObjTransform(const char* source, int numSulci, const char* transforms,
                                     const char* target)
{
    const int perSide = std::max(0, std::min(kNumSulcusIds, numSulci / 2));
    return ConvertSubjects(
        source, target,
        [&](const std::string& subject, const std::vector<std::string>& mnc, bool& skipped) {
            std::vector<Sulcus> sulci;
            skipped = !ReadSubjectSulci(subject, mnc, perSide, static_cast<size_t>(2 * perSide),
                                        static_cast<size_t>(perSide), sulci);
            if (skipped)
                return true;
            const std::string name = GetFileNameOnly(subject);
            OVQ_Rgl transform;
            const std::string rgl =
                std::string(transforms != nullptr ? transforms : "") + "/" + name + ".rgl";
            std::vector<Sulcus> mapped;
            if (transform.ReadFile(rgl.c_str()))
                TransformRegSulci(sulci, mapped, transform);
            else
                mapped = sulci;
            for (size_t i = 0; i < mapped.size(); ++i) {
                const std::string path =
                    std::string(target) + "/" + name + "_" + std::to_string(i + 1) + ".obj";
                if (!SaveToObj(mapped[i].Points(), path.c_str(), nullptr))
                    return false;
            }
            return true;
        });
}

void Sulci_Process::TransformRegSulci(std::vector<Sulcus>& input, std::vector<Sulcus>& output,
                                      OVQ_Rgl& transform)
{
    output.clear();
    for (const Sulcus& sulcus : input) {
        Sulcus samples = sulcus;
        samples.InterpolatePoint();
        Sulcus mapped;
        std::vector<Point3D<double>>& points = mapped.Points();
        for (const Point3D<double>& p : samples.Points()) {
            const Point3D<double> q = transform.TransformPoint(p);
            if (points.empty() || !(points.back() == q))
                points.push_back(q);
        }
        output.push_back(mapped);
    }
}

bool Sulci_Process::PrepareSulciData()
{
    const SulciDataDirectories& dirs = _sulci_data_dirs;
    if (dirs.source.empty() || dirs.transforms.empty() || dirs.target.empty()) {
        std::printf(
            "The source, transform and target directories of the sulcus data are not set\n");
        return false;
    }
    return PrepareSulciData(dirs.source.c_str(), dirs.transforms.c_str(), dirs.target.c_str());
}

bool Sulci_Process::PrepareSulciData(const char* source, const char* transforms, const char* target)
{
    return LoadObjTransform(source, kPreparedSulci, transforms, target);
}
