// End points of sulci from end-point label volumes, averaged into the boxes of
// "sulci_endings.txt".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Public/PathNames.h"
#include "Public/mcPublic.h"
#include "img/ImgIO.h"
#include "sulci/SulciEndingsFile.h"
#include "sulci/SulciTextFile.h"
#include "sulci/Sulci_SulcusTools.h"
#include "sulci/sulLabelTable.h"

namespace {

// Ends farther than this from the mean are outliers.
constexpr double kOutlierDistance = 40.0;

// A point counts as found when any coordinate is nonzero; GetEndingPointsSulci leaves an end it
// did not see at (0, 0, 0), so the origin means not found.
bool Found(const Point3D<double>& p)
{
    return p.x() != 0 || p.y() != 0 || p.z() != 0;
}

// The first label volume's table over 0..its largest value (-2 absent, -1 present, else the
// number): 0 first when present, then the first labels, then ascending while fewer than count
// numbers are handed out -- the training numbering with count - 1 structures.
VectorZo<int32_t> NumberedLabelTable(const HeapMatrix3D<short>& labels, int count,
                                     const std::vector<int>& firstLabels)
{
    TrainingLabelTable numbering;
    // count - 1 is passed as the number of structures; std::max holds a negative or zero count at
    // -1.
    numbering.Build(labels, std::max(count, 0) - 1, firstLabels);
    VectorZo<int32_t> table;
    // An empty volume, or one with no value of 0 or more, yields an empty table.
    const int largest = labels.size() > 0 ? labels.GetMax() : -1;
    if (largest < 0)
        return table;
    // There is one entry per value 0..largest, so a largest value of 12 gives 13 entries, and
    // higher values lie outside the table.
    table.SetRowVector(largest + 1);
    for (int v = 0; v <= largest; ++v)
        table(v) = numbering.Entry(v);
    return table;
}

// The box of one end over all volumes: the mean of the found points, the mean again of those
// nearer than the outlier distance, and per axis the largest offset from that mean among the
// points near it. False when no point is left to average.
bool EndBox(const std::vector<std::vector<Sulcus>>& allSulci, size_t s, size_t end,
            OVQ_EndPoint& box)
{
    // Ends not found are (0, 0, 0), so adding them leaves the sum unchanged; only found points
    // count toward the divisor.
    Point3D<double> sum;
    int found = 0;
    for (const std::vector<Sulcus>& sulci : allSulci) {
        const Point3D<double>& p = sulci[s].Points()[end];
        sum += p;
        found += Found(p) ? 1 : 0;
    }
    if (found == 0)
        return false;
    // Example on one axis: found x = 10, 12 and 80 give a first mean of 34. Their distances 24, 22
    // and 46 keep 10 and 12 (strictly below 40), so the mean becomes 11 and the half-size 1.
    const Point3D<double> firstMean = sum / static_cast<double>(found);
    Point3D<double> acceptedSum;
    int accepted = 0;
    for (const std::vector<Sulcus>& sulci : allSulci) {
        const Point3D<double>& p = sulci[s].Points()[end];
        if (Found(p) && p.Distance(firstMean) < kOutlierDistance) {
            acceptedSum += p;
            ++accepted;
        }
    }
    // Every found point can still be rejected: two ends 100 apart are each 50 from their first
    // mean, so the box is left untouched and false is returned.
    if (accepted == 0)
        return false;
    const Point3D<double> mean = acceptedSum / static_cast<double>(accepted);
    double half[3] = {0, 0, 0};
    for (const std::vector<Sulcus>& sulci : allSulci) {
        const Point3D<double>& p = sulci[s].Points()[end];
        // The half-sizes use the points near the second mean, which need not be the same points
        // that were averaged.
        if (!Found(p) || p.Distance(mean) >= kOutlierDistance)
            continue;
        half[0] = std::max(half[0], std::fabs(p.x() - mean.x()));
        half[1] = std::max(half[1], std::fabs(p.y() - mean.y()));
        half[2] = std::max(half[2], std::fabs(p.z() - mean.z()));
    }
    box.Center() = mean;
    box.HalfSize().Set(half[0], half[1], half[2]);
    return true;
}

// A label volume of a source directory and the end-point volume that goes with it.
struct EndingPair
{
    std::string labels;
    std::string endings;
};

// "NAME<sep>label.hdr" with "NAME<sep>ending.img", for the separators '.' and '_'.
std::vector<EndingPair> ListEndingPairs(const std::string& dir)
{
    std::vector<EndingPair> pairs;
    for (const char* separator : {".", "_"}) {
        std::vector<McString> files;
        GetAllFiles(dir, std::string(separator) + "label.hdr", files);
        for (const McString& file : files) {
            const std::string stem = GetFileNameOnly(std::string(file.String()));  // NAME<sep>label
            // Drops the six characters of ".label" or "_label", leaving NAME; the end-point path
            // is then built in the same directory with the same separator.
            const std::string name = stem.substr(0, stem.size() - 6);
            pairs.push_back({file.String(), dir + "/" + name + separator + "ending.img"});
        }
    }
    return pairs;
}

// Reads an Analyze pair after checking that its header exists (the reader ends the process
// without one).
bool ReadAnalyzeVolume(const std::string& path, HeapMatrix3D<short>& volume)
{
    // The header is looked for beside the given path with its extension replaced, so an .img path
    // checks its .hdr.
    if (!DoesFileExist(RemoveFileExtension(path) + ".hdr")) {
        std::printf("volume %s doesn't exist\n", path.c_str());
        return false;
    }
    return ReadImgToMatrix3D(path.c_str(), volume);
}

// Every "...end_training.hdr" volume of the source directory as bytes in "target/end".
bool CopyEndTrainingVolumes(const std::string& sourceDir, const std::string& targetDir)
{
    std::vector<McString> files;
    GetAllFiles(sourceDir, "end_training.hdr", files);
    // Having no training volume is not an error, and the end folder is then not created.
    if (files.empty())
        return true;
    const std::string endDir = SlashedPathIn(targetDir, "end");
    std::error_code error;
    if (!MakeFolder(endDir, error)) {
        std::printf("unable to create directory %s: %s\n", endDir.c_str(), error.message().c_str());
        return false;
    }
    for (size_t j = 0; j < files.size(); ++j) {
        HeapMatrix3D<short> volume;
        if (!ReadAnalyzeVolume(files[j].String(), volume))
            return false;
        HeapMatrix3D<unsigned char> bytes;
        CopyMatrix3D(bytes, volume);
        char name[32];
        // Volumes are renumbered by their position in the listing: the fourth becomes
        // "/I00003_label.3dm".
        std::snprintf(name, sizeof name, "/I%05i_label.3dm", static_cast<int>(j));
        if (!bytes.SaveToFile((endDir + name).c_str())) {
            std::printf("unable to write %s%s\n", endDir.c_str(), name);
            return false;
        }
    }
    return true;
}

}  // namespace

void Sulci_SulcusTools::GetEndingPointsSulci(std::vector<Sulcus>& sulci,
                                             HeapMatrix3D<short>& endings, int count,
                                             const VectorZo<int32_t>& labelTable)
{
    // Resizing keeps sulci and points already there, so ends absent from this volume keep their
    // earlier values rather than being reset.
    sulci.resize(static_cast<size_t>(std::max(count, 0)));
    for (Sulcus& sulcus : sulci)
        sulcus.Points().resize(2);
    for (int z = 0; z < endings.Depth(); ++z)
        for (int y = 0; y < endings.Height(); ++y)
            for (int x = 0; x < endings.Width(); ++x) {
                const int a = endings.Data(z, y, x);
                // Zero and negative voxels carry no end.
                if (a <= 0)
                    continue;
                // Values of 500 and above are ends: 503 reduces to 3 and fills point 1, while 3
                // fills point 0.
                const int k = a >= 500 ? a - 500 : a;
                if (!labelTable.Valid(k))
                    continue;
                // Table entries are -2 (absent), -1 (present) or the training number; only numbers
                // 1..count choose a sulcus, number b going to index b - 1.
                const int b = labelTable.Data(k);
                if (b > 0 && b <= count)
                    sulci[static_cast<size_t>(b - 1)].Points()[a >= 500 ? 1 : 0].Set(z, y, x);
            }
}

bool Sulci_SulcusTools::SaveSulciEndingPoints(std::vector<std::vector<Sulcus>>& allSulci,
                                              const char* dir)
{
    // With nothing to average, this succeeds without writing either file.
    if (allSulci.empty() || allSulci[0].empty())
        return true;
    // The first volume sets the sulcus count; each volume must hold at least that many sulci, each
    // with exactly two ends.
    const size_t n = allSulci[0].size();
    for (const std::vector<Sulcus>& sulci : allSulci)
        for (size_t s = 0; s < n; ++s)
            if (sulci.size() < n || sulci[s].NumPoints() != 2) {
                std::printf("end points: every volume needs the two ends of %d sulci\n",
                            static_cast<int>(n));
                return false;
            }
    std::vector<OVQ_EndPoint> starts(n), ends(n);
    std::string listing;
    for (size_t s = 0; s < n; ++s) {
        // The listing numbers sulci from 1 but volumes from 0, with start then end on each line.
        AppendFormat(listing, "sulcus %d:\n", static_cast<int>(s + 1));
        for (size_t v = 0; v < allSulci.size(); ++v) {
            const Point3D<double>& a = allSulci[v][s].Points()[0];
            const Point3D<double>& b = allSulci[v][s].Points()[1];
            AppendFormat(listing, "volume %d: %.2f  %.2f  %.2f ; %.2f  %.2f  %.2f\n",
                         static_cast<int>(v), a.x(), a.y(), a.z(), b.x(), b.y(), b.z());
        }
        const char* names[2] = {"start", "end"};
        OVQ_EndPoint* boxes[2] = {&starts[s], &ends[s]};
        // A failed EndBox leaves the box as constructed, so the sulcus still gets its line in the
        // endings file.
        for (size_t e = 0; e < 2; ++e)
            if (!EndBox(allSulci, s, e, *boxes[e]))
                std::printf("sulcus %d: its %s is found in no volume; its box is left at zero\n",
                            static_cast<int>(s + 1), names[e]);
    }
    const std::string base = std::string(dir != nullptr ? dir : "");
    // The endings file is written only after the listing has been written successfully.
    return WriteTextFile(base + "/sulci_endings_ind.txt", listing) &&
           WriteSulciEndings((base + "/sulci_endings.txt").c_str(), starts, ends);
}

bool Sulci_SulcusTools::ProcessSulciEndings(const char* sourceDir, const char* targetDir, int count,
                                            std::vector<int>& firstLabels)
{
    if (sourceDir == nullptr || targetDir == nullptr)
        return false;
    // Pairs list the '.' form before the '_' form; only the label file of the first pair is read.
    const std::vector<EndingPair> pairs = ListEndingPairs(sourceDir);
    if (pairs.empty()) {
        std::printf("no label volume (NAME.label.hdr or NAME_label.hdr) in %s\n", sourceDir);
        return false;
    }
    HeapMatrix3D<short> volume;
    if (!ReadAnalyzeVolume(pairs[0].labels, volume))
        return false;
    // Numbering comes from the first label volume alone and is applied to every end-point volume.
    const VectorZo<int32_t> table = NumberedLabelTable(volume, count, firstLabels);
    // Earlier per-volume results are dropped, with one slot per pair filled in listing order; each
    // read overwrites the shared volume buffer.
    _vc_sulci_per_volume.assign(pairs.size(), std::vector<Sulcus>());
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (!ReadAnalyzeVolume(pairs[i].endings, volume))
            return false;
        GetEndingPointsSulci(_vc_sulci_per_volume[i], volume, count, table);
    }
    // Training volumes are copied only once both endings files are written.
    return SaveSulciEndingPoints(_vc_sulci_per_volume, targetDir) &&
           CopyEndTrainingVolumes(sourceDir, targetDir);
}
