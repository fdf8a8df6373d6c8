/*
 * Checks the files of a model directory before they are used: the label mapping text, the trained
 * settings of ModelType 3, and the ".3dm" volumes against the settings' sub-volume box.
 * ReadMappingLines parses "original internal" lines into OVQ_MappingLine records, keeping each
 * line's number, and CheckMappingClasses tests them against the class count. CheckModelFiles
 * chains the type-3 settings check with these two. CheckModelVolumes opens each volume once
 * through PresentShape, which checks its header against its byte size, and then compares the
 * shapes with the box and with each other. Every refusal prints a message to stderr naming the
 * file and the reason.
 */
#include "appearance/ovqModelDirectory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <map>

#include "Public/HeapMatrix.h"
#include "Public/InputFile.h"
#include "Public/mcPublic.h"
#include "Public/PathNames.h"
#include "appearance/ovqModelSettings.h"

namespace {

// A mapping line "original internal": two non-negative numbers and nothing else but blanks.
bool ParseMappingLine(const std::string& line, long& original, long& internal)
{
    const char* p = line.c_str();
    char* end = nullptr;
    // errno is cleared first, so that ERANGE can only come from these conversions; strtol skips
    // leading blanks by itself.
    errno = 0;
    original = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE)
        return false;
    p = end;
    internal = std::strtol(p, &end, 10);
    // errno is not cleared again here; an ERANGE from the first number would already have
    // returned.
    if (end == p || errno == ERANGE)
        return false;
    p = end + std::strspn(end, " \t\r");
    // For example, "3 12 " is accepted; "3 12 x" is refused by the trailing text and "-1 2" by the
    // sign test.
    return *p == '\0' && original >= 0 && internal >= 0;
}

bool IsBlank(const std::string& line)
{
    // An empty line has no non-blank character either, so it counts as blank.
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// Number of distinct values of a 16-bit label volume; -1 when it does not load.
int DistinctValues(const std::string& path)
{
    HeapMatrix3D<short> labels;
    if (!DoesFileExist(path) || !labels.LoadFromFile(path.c_str()))
        return -1;
    // There is one flag per 16-bit pattern; casting to unsigned short maps negative labels to
    // distinct keys, so -1 becomes 65535.
    std::vector<bool> seen(size_t(std::numeric_limits<unsigned short>::max()) + 1, false);
    int count = 0;
    for (int z = 0; z < labels.Depth(); ++z)
        for (int y = 0; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x) {
                const auto key = static_cast<unsigned short>(labels.Data(z, y, x));
                if (!seen[key]) {
                    seen[key] = true;
                    ++count;
                }
            }
    return count;
}

// Each line's internal label among the classes, the background 0 mapped to 0, no internal
// label or original value twice.
bool LinesAreDistinctClasses(const std::string& path, const std::vector<OVQ_MappingLine>& lines,
                             int numClasses, std::vector<int>& lineOfClass)
{
    // A zero entry means the class has no line; line numbers start at 1, so 0 is never a real
    // line.
    lineOfClass.assign(static_cast<size_t>(numClasses), 0);
    std::map<long, int> lineOfOriginal;
    bool distinct = true;
    for (const OVQ_MappingLine& l : lines) {
        // For example, "0 0" passes, while "0 3" and "5 0" are both refused.
        if ((l.original == 0) != (l.internal == 0)) {
            std::fprintf(
                stderr,
                "%s: line %d maps the original value %ld to the internal label %ld: the "
                "background 0 must map to the internal label 0 and back (the segmentation is 0 "
                "outside the structures)\n",
                path.c_str(), l.line, l.original, l.internal);
            distinct = false;
            continue;
        }
        // A label out of range is reported and not recorded, so it cannot index past lineOfClass.
        if (l.internal >= numClasses) {
            std::fprintf(
                stderr,
                "%s: line %d maps %ld to the internal label %ld, outside the model's classes "
                "0..%d (setting.txt NumberofClasses %d)\n",
                path.c_str(), l.line, l.original, l.internal, numClasses - 1, numClasses);
            distinct = false;
            continue;
        }
        int& first = lineOfClass[static_cast<size_t>(l.internal)];
        // On a duplicate, the first line is kept for later messages; checking continues, so every
        // faulty line is reported.
        if (first != 0) {
            std::fprintf(stderr,
                         "%s: line %d gives the internal label %ld a second line (line %d)\n",
                         path.c_str(), l.line, l.internal, first);
            distinct = false;
        } else {
            first = l.line;
        }
        const auto [at, inserted] = lineOfOriginal.emplace(l.original, l.line);
        if (!inserted) {
            std::fprintf(stderr,
                         "%s: line %d gives the original value %ld a second line (line %d)\n",
                         path.c_str(), l.line, l.original, at->second);
            distinct = false;
        }
    }
    return distinct;
}

bool ShapeIsBox(const std::string& path, const OVQ_VolumeShape& s, const Rect3D<int>& box)
{
    if (s.depth == box.depth() && s.height == box.height() && s.width == box.width())
        return true;
    std::fprintf(stderr,
                 "The model volume %s is %d x %d x %d voxels (depth x height x width); setting.txt "
                 "Sub-volume %d %d %d %d %d %d is %d x %d x %d: the volume does not belong to this "
                 "model's box (%s)\n",
                 path.c_str(), s.depth, s.height, s.width, box.left(), box.top(), box.front(),
                 box.right(), box.bottom(), box.back(), box.depth(), box.height(), box.width(),
                 kModelDirectoryHint);
    return false;
}

bool BoxInsideShape(const std::string& path, const OVQ_VolumeShape& s, const Rect3D<int>& box)
{
    if (box.right() < s.width && box.bottom() < s.height && box.back() < s.depth)
        return true;
    std::fprintf(
        stderr,
        "setting.txt Sub-volume %d %d %d %d %d %d does not lie inside the model volume %s of "
        "%d x %d x %d voxels (depth x height x width) (%s)\n",
        box.left(), box.top(), box.front(), box.right(), box.bottom(), box.back(), path.c_str(),
        s.depth, s.height, s.width, kModelDirectoryHint);
    return false;
}

// True when a ".3dm" file of `shape` holds exactly its 6 bytes of dimensions and the elements
// of `elementBytes` bytes (`held`, -1 when unknown); prints why not, naming the file and both
// sizes.
bool HoldsExactlyTheVolume(const std::string& path, const OVQ_VolumeShape& shape,
                           size_t elementBytes, long long held)
{
    // For example, a 10 x 20 x 30 volume of 2-byte elements needs 6 + 12000 = 12006 bytes.
    constexpr int64_t kDimensionBytes = 6;
    const bool sizeUnknown = held < 0;
    const bool positive = shape.depth > 0 && shape.height > 0 && shape.width > 0;
    // The product is taken in 64 bits so that large dimensions cannot overflow int; a non-positive
    // dimension makes needed -1, and the file is always refused.
    const int64_t needed = positive ? kDimensionBytes + int64_t(shape.depth) * shape.height *
                                                            shape.width *
                                                            static_cast<int64_t>(elementBytes)
                                    : -1;
    // An unknown file size is refused, never assumed to match.
    if (!sizeUnknown && positive && static_cast<int64_t>(held) == needed)
        return true;
    std::fprintf(
        stderr,
        "The model volume %s is refused: it holds %lld bytes, its dimensions %d x %d x %d (depth "
        "x height x width) of %zu-byte elements need %lld (%s)\n",
        path.c_str(), sizeUnknown ? 0LL : held, shape.depth, shape.height, shape.width,
        elementBytes, static_cast<long long>(needed < 0 ? 0 : needed), kModelDirectoryHint);
    return false;
}

bool ReadVolumeShapeFrom(std::istream& in, OVQ_VolumeShape& shape)
{
    int32_t dims[3] = {0, 0, 0};
    if (!in || !HeapMatrixFile::ReadDimensions(in, VolumeLayout::Dm3, dims))
        return false;
    shape = {dims[0], dims[1], dims[2]};
    return true;
}

// False, with a message, when a present volume is not a regular file, its header cannot be
// read or its size is not its dimensions' (elements of `elementBytes`); shape is then unset or
// not to be used. The file is opened once, for its header and its size.
bool PresentShape(const std::string& path, size_t elementBytes, bool& present,
                  OVQ_VolumeShape& shape)
{
    InputFile file(path);
    // A missing volume counts as passing, with present false and shape left untouched; the callers
    // check only present volumes.
    present = !file.Missing();
    if (!present)
        return true;
    if (!ModelFileOpenedOrMissing(file, path))
        return false;
    if (!ReadVolumeShapeFrom(file.Stream(), shape)) {
        std::fprintf(stderr, "The model volume %s cannot be read\n", path.c_str());
        return false;
    }
    // The size comes from the same open file whose header was just read.
    return HoldsExactlyTheVolume(path, shape, elementBytes, file.Size());
}

}  // namespace

bool ReadMappingLines(const std::string& path, std::vector<OVQ_MappingLine>& lines)
{
    // On failure, lines may hold the lines parsed before the faulty one.
    lines.clear();
    InputFile file(path);
    // Unlike the volumes, a missing mapping is an error.
    if (file.Missing()) {
        std::fprintf(stderr, "The label mapping %s is missing: %s\n", path.c_str(),
                     kModelDirectoryHint);
        return false;
    }
    if (!ModelFileOpenedOrMissing(file, path) || !ModelTextFileHoldsNoNul(file, path))
        return false;
    std::istream& in = file.Stream();
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        // Blank lines are still counted, so messages name the line as it stands in the file.
        if (IsBlank(text))
            continue;
        OVQ_MappingLine line;
        line.line = number;
        if (!ParseMappingLine(text, line.original, line.internal)) {
            std::fprintf(stderr,
                         "%s: line %d is not two non-negative numbers (original value, internal "
                         "label)\n",
                         path.c_str(), number);
            return false;
        }
        // Only the original value is bounded here, at 32767; the internal label is checked against
        // the class count in CheckMappingClasses.
        if (line.original > std::numeric_limits<short>::max()) {
            std::fprintf(stderr, "%s: the label value %ld does not fit a 16-bit label volume\n",
                         path.c_str(), line.original);
            return false;
        }
        lines.push_back(line);
    }
    // Only bad() signals a read error; getline reaching the end of the file sets only eof and
    // fail.
    if (in.bad()) {
        std::fprintf(stderr, "The label mapping %s cannot be read\n", path.c_str());
        return false;
    }
    if (lines.empty()) {
        std::fprintf(stderr, "The label mapping %s holds no line\n", path.c_str());
        return false;
    }
    return true;
}

bool CheckMappingClasses(const std::string& path, const std::vector<OVQ_MappingLine>& lines,
                         int numClasses, const std::string& templateLabelsPath)
{
    std::vector<int> lineOfClass;
    if (!LinesAreDistinctClasses(path, lines, numClasses, lineOfClass))
        return false;
    int mapped = 0;
    // mapped is the length of the run of classes from 0 that have a line. For 5 classes with lines
    // for 0, 1 and 2 it is 3.
    while (mapped < numClasses && lineOfClass[static_cast<size_t>(mapped)] != 0)
        ++mapped;
    if (mapped == numClasses)
        return true;
    // Lines for 0 .. mapped-1 only; the classes above have none when the template's labels
    // hold no more values, as training warned then.
    const bool onlyTopClassesMissing = static_cast<int>(lines.size()) == mapped;
    if (onlyTopClassesMissing && DistinctValues(templateLabelsPath) == mapped)
        return true;
    std::fprintf(stderr,
                 "%s: no line for the internal label %d of the model's %d classes (setting.txt "
                 "NumberofClasses %d)\n",
                 path.c_str(), mapped, numClasses, numClasses);
    return false;
}

bool CheckModelFiles(const std::string& appearance, int modelType, int numClasses)
{
    // Only ModelType 3 rereads setting.txt for the trained-settings check.
    if (modelType == 3) {
        const std::string path = PathIn(appearance.c_str(), "setting.txt");
        OVQ_ModelSettings settings;
        if (!ReadModelSettings(path, settings) || !CheckTrainedModelSettings(path, settings))
            return false;
    }
    // A non-positive class count skips the mapping check entirely, and the mapping file is not
    // even opened.
    if (numClasses <= 0)
        return true;
    const std::string path = PathIn(appearance.c_str(), "label_mapping.txt");
    std::vector<OVQ_MappingLine> lines;
    return ReadMappingLines(path, lines) &&
           CheckMappingClasses(path, lines, numClasses,
                               PathIn(appearance.c_str(), "mri_intensity_common.3dm"));
}

bool ReadVolumeShape(const std::string& path, OVQ_VolumeShape& shape)
{
    InputFile file(path);
    // Unlike PresentShape, this reads only the header and does not compare the file size with the
    // dimensions.
    return file.IsOpen() && ReadVolumeShapeFrom(file.Stream(), shape);
}

bool CheckModelVolumes(const std::string& appearance, const Rect3D<int>& box)
{
    const std::string atlas = PathIn(appearance.c_str(), "atlas.3dm"),
                      known = PathIn(appearance.c_str(), "known.3dm"),
                      templ = PathIn(appearance.c_str(), "mri_intensity_template.3dm"),
                      common = PathIn(appearance.c_str(), "mri_intensity_common.3dm");
    bool consistent = true;
    // atlas.3dm and known.3dm hold 8-bit labels, the intensity template and its labels 16-bit
    // values, as training writes them.
    for (const std::string& boxSized : {atlas, known}) {
        bool present;
        OVQ_VolumeShape shape;
        if (!PresentShape(boxSized, sizeof(unsigned char), present, shape))
            consistent = false;
        else if (present)
            consistent &= ShapeIsBox(boxSized, shape, box);
    }
    bool templatePresent, commonPresent;
    OVQ_VolumeShape templateShape, commonShape;
    // A broken template or template label file stops the check at once, since its shape cannot be
    // compared.
    if (!PresentShape(templ, sizeof(short), templatePresent, templateShape) ||
        !PresentShape(common, sizeof(short), commonPresent, commonShape))
        return false;
    if (templatePresent)
        consistent &= BoxInsideShape(templ, templateShape, box);
    // The template's labels must have the template's shape; when only the labels are present, the
    // box is checked against them instead.
    if (commonPresent && templatePresent &&
        (commonShape.depth != templateShape.depth || commonShape.height != templateShape.height ||
         commonShape.width != templateShape.width)) {
        std::fprintf(
            stderr,
            "The model volume %s is %d x %d x %d voxels (depth x height x width), the "
            "intensity template %s %d x %d x %d: the template's labels have the template's "
            "shape (%s)\n",
            common.c_str(), commonShape.depth, commonShape.height, commonShape.width, templ.c_str(),
            templateShape.depth, templateShape.height, templateShape.width, kModelDirectoryHint);
        consistent = false;
    } else if (commonPresent && !templatePresent) {
        // BoxInsideShape compares only the box's right, bottom and back edges with the volume's
        // dimensions.
        consistent &= BoxInsideShape(common, commonShape, box);
    }
    return consistent;
}
