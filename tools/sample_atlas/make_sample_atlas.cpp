// Makes the sample data of quadrel's demo, end-to-end test and benchmark from a template brain
// and an anatomical label atlas on the same grid:
//   atlas_brain.img       the atlas brain, 16-bit Analyze
//   atlas_labels.img      the atlas labels, 8-bit Analyze: 1 left cerebrum, 2 right cerebrum,
//                         3 left cerebellum, 4 right cerebellum, 0 outside the brain
//   subject_brain.img     a realistic subject: the atlas carried through an affine map and a
//   subject_brain.nii.gz  smooth random displacement field, with a bias field and noise, stored
//                         in another encoding than the atlas (signed 16-bit unless chosen)
//   subject_labels.img    the atlas labels carried the same way (nearest neighbour): the truth
// With --all-encodings also subject_brain_<encoding>.img / .nii.gz for every encoding; with
// --known-transform also known_subject_brain.img, known_subject_labels.img and
// subject_from_atlas.warp: the atlas carried through a second-order polynomial warp that the
// registration can recover exactly.
// Every brain voxel gets the region of its nearest labelled voxel of the anatomical atlas.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "registration/rgl_reslice.h"
#include "tools/sample_atlas/aal_classes.h"
#include "tools/sample_atlas/downsample.h"
#include "tools/sample_atlas/encoding.h"
#include "tools/sample_atlas/known_transform.h"
#include "tools/sample_atlas/nearest_label.h"
#include "tools/sample_atlas/sample_grid.h"
#include "tools/sample_atlas/sample_subject.h"
#include "vol3d/vol3d.h"

namespace fs = std::filesystem;

namespace {

const char* const kProgram = "make_sample_atlas";
// Brain intensities are scaled so that the brightest voxel is 255 * 256.
constexpr double kBrightest = 65280.0;

struct Options
{
    std::string templates = "/usr/share/mricron/templates";
    int voxel = 1;
    const Encoding* encoding = findEncoding("int16");
    bool allEncodings = false;
    bool knownTransform = false;
    std::string outdir;
};

int usage()
{
    std::cerr << "usage: " << kProgram
              << " [--templates DIR] [--voxel 1|2] [--subject-encoding NAME] [--all-encodings]"
                 " [--known-transform] OUTDIR\n"
              << "  DIR holds ch2bet.nii.gz, aal.nii.gz and aal.nii.txt (default "
                 "/usr/share/mricron/templates)\n"
              << "  --voxel 2 halves the resolution of the 1 mm templates\n"
              << "  encodings of the subject (default int16):\n";
    for (const Encoding& e : sampleEncodings())
        std::cerr << "    " << e.name << ": " << e.what << "\n";
    return 2;
}

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "--templates" || word == "--voxel" || word == "--subject-encoding") &&
            i + 1 < argc) {
            const std::string value = argv[++i];
            if (word == "--templates") {
                o.templates = value;
            } else if (word == "--subject-encoding") {
                o.encoding = findEncoding(value);
                if (o.encoding == nullptr)
                    return false;
            } else if (value == "1" || value == "2") {
                o.voxel = value[0] - '0';
            } else {
                return false;
            }
        } else if (word == "--all-encodings") {
            o.allEncodings = true;
        } else if (word == "--known-transform") {
            o.knownTransform = true;
        } else if (!word.empty() && word[0] != '-' && o.outdir.empty()) {
            o.outdir = word;
        } else {
            return false;
        }
    }
    return !o.outdir.empty();
}

std::vector<uint16_t> scaledBrain(const std::vector<double>& raw)
{
    double brightest = 0.0;
    for (double v : raw)
        brightest = std::max(brightest, v);
    const double factor = brightest > 0.0 ? kBrightest / brightest : 0.0;
    std::vector<uint16_t> brain(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        brain[i] = static_cast<uint16_t>(raw[i] > 0.0 ? std::lround(raw[i] * factor) : 0);
    return brain;
}

// True when the structures named "_L" lie at lower x indices than those named "_R" (read from
// the atlas itself, so a mirrored storage order cannot swap the sides).
bool leftIsLowX(const Grid& grid, const std::vector<double>& atlas, const StructureTable& table,
                bool& ok)
{
    double sum[2] = {0, 0};
    double count[2] = {0, 0};
    for (int z = 0; z < grid.nz; ++z)
        for (int y = 0; y < grid.ny; ++y)
            for (int x = 0; x < grid.nx; ++x) {
                const StructureClass& s = table[static_cast<int>(atlas[grid.index(x, y, z)])];
                if (!s.known || s.midline)
                    continue;
                sum[s.left ? 0 : 1] += x;
                count[s.left ? 0 : 1] += 1;
            }
    ok = count[0] > 0 && count[1] > 0;
    return ok && sum[0] / count[0] < sum[1] / count[1];
}

// Region labels 1..4 for every voxel of the brain from the nearest labelled atlas voxel;
// false after a message when the atlas holds a value the name table lacks.
bool regionLabels(const Grid& grid, const std::vector<uint16_t>& brain,
                  const std::vector<double>& atlas, const StructureTable& table,
                  std::vector<uint8_t>& labels)
{
    std::vector<uint8_t> isSource(grid.count(), 0);
    for (int64_t i = 0; i < grid.count(); ++i) {
        const double v = atlas[i];
        if (v == 0.0)
            continue;
        if (v < 0.0 || v > 255.0 || v != std::floor(v) || !table[static_cast<int>(v)].known) {
            std::cerr << "atlas value " << v << " is not in the structure table" << std::endl;
            return false;
        }
        isSource[i] = 1;
    }
    bool sidesFound = false;
    const bool lowXIsLeft = leftIsLowX(grid, atlas, table, sidesFound);
    if (!sidesFound) {
        std::cerr << "the atlas has no structures on one of the two sides" << std::endl;
        return false;
    }
    const std::vector<int64_t> nearest = nearestSource(grid, isSource);
    const double midline = (grid.nx - 1) / 2.0;
    labels.assign(grid.count(), kOutside);
    for (int z = 0; z < grid.nz; ++z)
        for (int y = 0; y < grid.ny; ++y)
            for (int x = 0; x < grid.nx; ++x) {
                const int64_t i = grid.index(x, y, z);
                if (brain[i] == 0 || nearest[i] < 0)
                    continue;
                const bool left = lowXIsLeft ? x < midline : x > midline;
                labels[i] = regionOf(table[static_cast<int>(atlas[nearest[i]])], left);
            }
    return true;
}

void removePair(const std::string& image)
{
    std::error_code ignored;
    fs::remove(image, ignored);
    fs::remove(fs::path(image).replace_extension(".hdr"), ignored);
}

// Reslices `source` through the warp with model `interp` and reads the 16-bit result back.
bool carry(const std::string& warp, const std::string& source, unsigned interp,
           const std::string& scratch, Vol3D<unsigned short>& result)
{
    const unsigned window[3] = {0, 0, 0};
    const RGL_Error code =
        RGL_do_warp_reslice(kProgram, scratch.c_str(), source.c_str(), warp.c_str(), interp, window,
                            1.0, nullptr, nullptr, 1);
    const bool ok = code == 0 && result.read(scratch, KERV::Undetermined);
    removePair(scratch);
    if (!ok)
        std::cerr << "reslicing through " << warp << " failed (" << code << ")" << std::endl;
    return ok;
}

void printCounts(const char* what, const std::vector<uint8_t>& labels)
{
    int64_t count[5] = {0, 0, 0, 0, 0};
    for (uint8_t l : labels)
        if (l <= 4)
            ++count[l];
    std::cout << what << ": voxels of labels 1..4: " << count[1] << " " << count[2] << " "
              << count[3] << " " << count[4] << std::endl;
}

struct SampleSet
{
    Grid grid;
    std::vector<uint16_t> brain;
    std::vector<uint8_t> labels;
};

// The atlas on the templates' own 1 mm grid.
bool makeFineAtlas(const Options& o, SampleSet& atlas)
{
    const std::string dir = o.templates + "/";
    Grid brainGrid, labelGrid;
    std::vector<double> raw, aal;
    StructureTable table;
    if (!loadAsDoubles(dir + "ch2bet.nii.gz", brainGrid, raw) ||
        !loadAsDoubles(dir + "aal.nii.gz", labelGrid, aal) ||
        !readStructureTable(dir + "aal.nii.txt", table))
        return false;
    if (!brainGrid.sameShape(labelGrid)) {
        std::cerr << "the brain and the label atlas have different grids" << std::endl;
        return false;
    }
    atlas.grid = brainGrid;
    atlas.brain = scaledBrain(raw);
    return regionLabels(atlas.grid, atlas.brain, aal, table, atlas.labels);
}

SampleSet halved(const SampleSet& fine)
{
    SampleSet coarse;
    coarse.grid = halvedGrid(fine.grid);
    coarse.brain = halveBrain(fine.grid, fine.brain);
    coarse.labels = halveLabels(fine.grid, fine.labels, coarse.brain);
    return coarse;
}

bool writeSubjectBrain(const std::string& stem, const SampleSubject& subject,
                       const Encoding& encoding)
{
    const std::string description = std::string("sample subject brain, ") + encoding.what;
    return writeEncoded(stem + ".img", subject.grid, subject.brain, encoding, description) &&
           writeEncoded(stem + ".nii.gz", subject.grid, subject.brain, encoding, description);
}

// The realistic subject: its brain made at the templates' resolution (halved for 2 mm data),
// its labels carried from the atlas labels written beside it.
bool makeSubject(const Options& o, const std::string& out, const SampleSet& fine,
                 const SampleSet& atlas)
{
    const std::vector<float> brain(fine.brain.begin(), fine.brain.end());
    const SampleSubject subject =
        makeSampleSubject(fine.grid, brain, atlas.grid, atlas.labels, SubjectRecipe());
    printCounts("subject truth", subject.labels);
    if (!writeSubjectBrain(out + "subject_brain", subject, *o.encoding) ||
        !writeUint8(out + "subject_labels.img", subject.grid, subject.labels,
                    "sample subject labels"))
        return false;
    if (o.allEncodings)
        for (const Encoding& e : sampleEncodings())
            if (!writeSubjectBrain(out + "subject_brain_" + e.name, subject, e))
                return false;
    return true;
}

// The atlas carried through the known second-order warp, with the warp as a ".warp" file.
bool makeKnownSubject(const std::string& out, const SampleSet& atlas)
{
    // The header names the files without their folder, so the file is the same wherever the
    // data are written; the volumes to reslice are always named explicitly.
    const std::string warp = out + "subject_from_atlas.warp";
    if (!writeKnownWarp(warp, atlas.grid, "known_subject_brain.img", "atlas_brain.img"))
        return false;

    Vol3D<unsigned short> brain, labels16;
    if (!carry(warp, out + "atlas_brain.img", 1, out + "scratch_brain.img", brain) ||
        !carry(warp, out + "atlas_labels.img", 0, out + "scratch_labels.img", labels16))
        return false;
    brain.resx = brain.resy = brain.resz = static_cast<float>(atlas.grid.voxel);
    brain.description = "known-transform subject brain";
    if (!brain.write(out + "known_subject_brain.img")) {
        std::cerr << "unable to write the known-transform subject brain" << std::endl;
        return false;
    }
    // The reslicer returns 8-bit labels on its 16-bit scale (value * 256).
    std::vector<uint8_t> truth(labels16.voxelCount());
    for (size_t i = 0; i < truth.size(); ++i) {
        const unsigned v = labels16.data()[i];
        if (v % 256 != 0) {
            std::cerr << "unexpected resliced label value " << v << std::endl;
            return false;
        }
        truth[i] = static_cast<uint8_t>(v / 256);
    }
    return writeUint8(out + "known_subject_labels.img", atlas.grid, truth,
                      "known-transform subject labels");
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parseOptions(argc, argv, o))
        return usage();
    std::error_code error;
    fs::create_directories(o.outdir, error);
    if (error) {
        std::cerr << "unable to create " << o.outdir << ": " << error.message() << std::endl;
        return 1;
    }
    const std::string out = o.outdir + (o.outdir.back() == '/' ? "" : "/");

    SampleSet fine;
    if (!makeFineAtlas(o, fine))
        return 1;
    const SampleSet atlas = o.voxel == 2 ? halved(fine) : fine;
    printCounts("atlas", atlas.labels);
    if (!writeUint16(out + "atlas_brain.img", atlas.grid, atlas.brain, "sample atlas brain") ||
        !writeUint8(out + "atlas_labels.img", atlas.grid, atlas.labels, "sample atlas labels") ||
        !makeSubject(o, out, fine, atlas) || (o.knownTransform && !makeKnownSubject(out, atlas)))
        return 1;
    std::cout << "sample data (" << o.voxel << " mm) written to " << o.outdir << std::endl;
    return 0;
}
