// Developer volume manipulations: cropped volumes pasted into a full frame, label boundaries,
// point lists drawn into volumes and added to them, and the synthetic four-class volume.
#include "segmentation/ovqDeveloperVolumes.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "Public/RF.h"
#include "Public/mcPublic.h"
#include "features/VolumeSetSupport.h"
#include "gmm-gmr/intensity/IntensityFitTools.h"
#include "Public/PathNames.h"

namespace {

// The point lists and volumes GenerateBrainLines and AddBrainLines go through.
constexpr int kBrainLineVolumes = 6;

// folder/name, the name printed by a format that uses the number once or twice.
std::string Numbered(const char* folder, const char* format, int i)
{
    // The number is passed twice, so a format that names it twice, such as "I%05i/I%05i" with i =
    // 3 giving "I00003/I00003", gets it both times, and a format that names it once ignores the
    // second. Names longer than 63 characters are cut short.
    char name[64];
    std::snprintf(name, sizeof name, format, i, i);
    return PathIn(folder, name);
}

template <class T>
bool LoadVolume(HeapMatrix3D<T>& volume, const std::string& path)
{
    // Callers reuse one matrix across files, so it is emptied before each load. A load that
    // reports success but leaves no voxels also counts as a failure.
    volume.Empty();
    if (!volume.LoadFromFile(path.c_str()) || volume.size() <= 0) {
        std::printf("Unable to read the volume %s\n", path.c_str());
        return false;
    }
    return true;
}

template <class T>
bool SaveVolume(const HeapMatrix3D<T>& volume, const std::string& path)
{
    if (!volume.SaveToFile(path.c_str())) {
        std::printf("Unable to write the volume %s\n", path.c_str());
        return false;
    }
    return true;
}

// True when the voxel differs from one of its six face neighbours (all inside the volume).
bool OnLabelBoundary(const HeapMatrix3D<unsigned char>& labels, int z, int y, int x)
{
    // All six face neighbours are read without bounds checks, so the voxel must lie at least one
    // voxel inside every face. FromLabelsToEdges visits only such interior voxels.
    const unsigned char value = labels.Data(z, y, x);
    return labels.Data(z - 1, y, x) != value || labels.Data(z + 1, y, x) != value ||
           labels.Data(z, y - 1, x) != value || labels.Data(z, y + 1, x) != value ||
           labels.Data(z, y, x - 1) != value || labels.Data(z, y, x + 1) != value;
}

// (int) of a single-precision coordinate, or false when it is not a number a voxel index can
// come from.
bool TruncatedIndex(float value, int& index)
{
    // NaN, infinities and magnitudes above 1e9 are refused because converting a float outside the
    // int range is undefined. Otherwise the cast truncates toward zero, so 3.7 gives 3 and -0.5
    // gives 0.
    if (!std::isfinite(value) || std::fabs(value) > 1e9f)
        return false;
    index = static_cast<int>(value);
    return true;
}

}  // namespace

bool SaveToFullVolume(const char* source, const char* target, const char* framePath)
{
    HeapMatrix3D<unsigned char> frame;
    if (!LoadVolume(frame, framePath != nullptr ? framePath : ""))
        return false;
    std::vector<McString> files;
    GetAllFiles(source != nullptr ? source : "", ".3dm", files);
    bool allDone = true;
    HeapMatrix3D<unsigned char> cropped;
    for (size_t i = 0; i < files.size(); ++i) {
        // Zeroed for every file because the one frame matrix is reused; without this, an earlier
        // paste would stay in later outputs.
        frame.InitValue(0);
        if (!LoadVolume(cropped, files[i].String())) {
            allDone = false;
            continue;
        }
        // Cropped voxel (0, 0, 0) lands at frame voxel (112, 92, 104), and (5, 6, 7) lands at
        // (117, 98, 111). Valid drops any voxel that lands past the frame.
        intensity_fit::ForEachVoxel(cropped, [&](int z, int y, int x) {
            const int fz = z + kFullFrameOffsetZ, fy = y + kFullFrameOffsetY,
                      fx = x + kFullFrameOffsetX;
            if (frame.Valid(fz, fy, fx))
                frame(fz, fy, fx) = cropped.Data(z, y, x);
        });
        // The output number follows the listing position, so a file that fails to load leaves a
        // gap in the nc numbers. The save comes before `&& allDone`, so it still runs after an
        // earlier failure.
        allDone =
            SaveVolume(frame, Numbered(target, "nc%d.3dm", static_cast<int>(i) + 1)) && allDone;
    }
    return allDone;
}

bool FromLabelsToEdges(const char* source, const char* target)
{
    std::vector<McString> files;
    GetAllFiles(source != nullptr ? source : "", "_label.3dm", files);
    bool allDone = true;
    HeapMatrix3D<unsigned char> labels, edges;
    for (const McString& file : files) {
        if (!LoadVolume(labels, file.String())) {
            allDone = false;
            continue;
        }
        // Sized to each labels volume in turn; the outermost layer is never visited and stays 0.
        edges.SetDimension(labels.Depth(), labels.Height(), labels.Width());
        edges.InitValue(0);
        ForEachInterior(labels, 1, 1, [&](int z, int y, int x) {
            if (OnLabelBoundary(labels, z, y, x))
                edges(z, y, x) = 1;
        });
        const std::string name = GetFileNameOnly(std::string(file.String())) + ".3dm";
        allDone = SaveVolume(edges, PathIn(target, name.c_str())) && allDone;
    }
    return allDone;
}

bool ReadBrainLinePoints(const char* path, std::vector<Point3D<float>>& points)
{
    points.clear();
    FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (file == nullptr) {
        std::printf("ERROR: Failed to open file %s\n", path != nullptr ? path : "");
        return false;
    }
    int count = 0;
    // %i also accepts hexadecimal and octal counts. A count of zero or less reads no points and
    // succeeds with an empty list.
    bool complete = std::fscanf(file, "%i\n", &count) == 1;
    for (int k = 0; complete && k < count; ++k) {
        float a = 0, b = 0, c = 0;
        // Reading stops at the first line without three reals; the points read before it stay in
        // `points` even though false is returned.
        complete = std::fscanf(file, "%f  %f  %f\n", &a, &b, &c) == 3;
        if (complete)
            points.emplace_back(a, b, c);
    }
    std::fclose(file);
    if (!complete)
        std::printf("The point list %s is incomplete\n", path);
    return complete;
}

void DrawBrainLinePoints(const std::vector<Point3D<float>>& points, HeapMatrix3D<short>& volume)
{
    const int halfW = volume.Width() / 2, halfH = volume.Height() / 2, halfD = volume.Depth() / 2;
    for (const Point3D<float>& p : points) {
        int x0 = 0, y0 = 0, z0 = 0;
        // In a 256 x 256 x 160 volume (halves 128, 128 and 80), the point (10.6, -5.2, 3.9) gives
        // x = 139.6, truncated to 139; y = 142.8, truncated to 142; and z = 68.9, truncated to 68.
        if (!TruncatedIndex(p.x() + halfW + 1, x0) || !TruncatedIndex(p.y() + halfH + 20, y0) ||
            !TruncatedIndex(p.z() + halfD - 15, z0))
            continue;
        // d steps along x, e along y and f along z. Each of the 27 voxels is checked on its own,
        // so a point near a face still draws the part of its block that fits.
        for (int d = -1; d <= 1; ++d)
            for (int e = -1; e <= 1; ++e)
                for (int f = -1; f <= 1; ++f)
                    if (volume.Valid(z0 + f, y0 + e, x0 + d))
                        volume(z0 + f, y0 + e, x0 + d) = 255;
    }
}

bool GenerateBrainLines(const char* folder)
{
    HeapMatrix3D<short> image, lines;
    std::vector<Point3D<float>> points;
    for (int i = 0; i < kBrainLineVolumes; ++i) {
        if (!LoadVolume(image, Numbered(folder, "I%05i.3dm", i)))
            return false;
        lines.SetDimension(image.Depth(), image.Height(), image.Width());
        lines.InitValue(0);
        // ReadBrainLinePoints clears the list itself, so points from the previous number never
        // carry over.
        if (!ReadBrainLinePoints(Numbered(folder, "I%05i/I%05i", i).c_str(), points))
            return false;
        DrawBrainLinePoints(points, lines);
        if (!SaveVolume(lines, Numbered(folder, "I%05i_bmp.3dm", i)))
            return false;
    }
    return true;
}

bool AddBrainLines(const char* folder, const char* truthFolder)
{
    HeapMatrix3D<short> image, lines;
    for (int i = 0; i < kBrainLineVolumes; ++i) {
        if (!LoadVolume(image, Numbered(folder, "I%05i.3dm", i)) ||
            !LoadVolume(lines, Numbered(truthFolder, "I%05i_bmp.3dm", i)))
            return false;
        if (!SameShape(image, lines)) {
            std::printf("The volume and the lines of number %d differ in size\n", i);
            return false;
        }
        intensity_fit::ForEachVoxel(image, [&](int z, int y, int x) {
            // The sum is taken in int so that adding two shorts cannot overflow. Only the low side
            // needs a clamp, because every sum above 200 becomes 255: 150 + 255 = 405 gives 255,
            // 120 + 0 stays 120, and -32768 + -32768 gives -32768.
            const int sum = image.Data(z, y, x) + lines.Data(z, y, x);
            image(z, y, x) = static_cast<short>(sum > 200 ? 255 : (sum < -32768 ? -32768 : sum));
        });
        if (!SaveVolume(image, Numbered(truthFolder, "I%05i_added_truth.3dm", i)))
            return false;
    }
    return true;
}

bool CreateMultiClass(const char* imagePath, const char* labelPath)
{
    constexpr int kSide = 30;
    // Mean, standard deviation and bin width of each class's intensity, constructed in class
    // order (every construction draws from the process-wide generator).
    RF_gaussian classes[4] = {RF_gaussian(70, 4, 1), RF_gaussian(90, 5, 1), RF_gaussian(100, 3, 1),
                              RF_gaussian(120, 3, 1)};
    HeapMatrix3D<short> labels, image;
    labels.SetDimension(kSide, kSide, kSide);
    image.SetDimension(kSide, kSide, kSide);
    // With kSide 30 both halves are 15, so y / halfH and x / halfW are each 0 or 1, and the label,
    // 0 to 3, indexes `classes`; for example, y = 20 and x = 5 give 2. The side must stay even:
    // with 31, row 30 gives 30 / 15 = 2 and a label past the four classes.
    const int halfH = labels.Height() / 2, halfW = labels.Width() / 2;
    intensity_fit::ForEachVoxel(labels, [&](int z, int y, int x) {
        const int label = (y / halfH) * 2 + x / halfW;
        labels(z, y, x) = static_cast<short>(label);
        // Each voxel draws its own sample from its class, so the image varies along z even though
        // the labels do not. The sample goes through int before short, which drops its fraction.
        image(z, y, x) = static_cast<short>(static_cast<int>(classes[label].Sampling()));
    });
    // The label volume is written only when the image was written.
    return SaveVolume(image, imagePath != nullptr ? imagePath : "") &&
           SaveVolume(labels, labelPath != nullptr ? labelPath : "");
}
