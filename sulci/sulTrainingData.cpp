// Preparation of a training directory from a source directory of labelled volumes.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Public/ModelSettingsFile.h"
#include "Public/PathNames.h"
#include "gmm-gmr/RegionCompetition.h"
#include "gmm-gmr/intensity/IntensityFitTools.h"
#include "img/ImgIO.h"
#include "safefiles/NameReading.h"
#include "appearance/ovqModelSettings.h"
#include "sulci/sulLabelTable.h"
#include "sulci/sulProcesses_GMM.h"
#include "sulci/sulSubjectFiles.h"

namespace {

using intensity_fit::ForEachVoxel;

// Widening of the labelled region on every side, in voxels.
constexpr int kBoxMargin = 20;

// "dir/I%05i<suffix>".
std::string IndexedName(const std::string& dir, int i, const char* suffix)
{
    // For example, i = 3 with "_label.3dm" gives "I00003_label.3dm", 16 characters; snprintf cuts
    // a name that would not fit rather than overrun the buffer.
    char name[64];
    std::snprintf(name, sizeof name, "I%05i%s", i, suffix);
    return SlashedPathIn(dir, name);
}

// Passes ok through unchanged so callers can chain it in return expressions, and prints only on
// failure.
bool Saved(bool ok, const std::string& path)
{
    if (!ok)
        std::printf("Cannot write %s\n", path.c_str());
    return ok;
}

// Dimensions in depth, height, width order to match HeapMatrix3D; the size message prints them
// width first.
struct Shape
{
    int depth = 0, height = 0, width = 0;
    bool operator==(const Shape& o) const
    {
        return depth == o.depth && height == o.height && width == o.width;
    }
};

template <class T>
Shape ShapeOf(const HeapMatrix3D<T>& v)
{
    return Shape{v.Depth(), v.Height(), v.Width()};
}

// The dimensions in the Analyze header of a volume path ("x.hdr" for "x.img", "x.brain.hdr"
// ...); false, with a message, when the header or the image file is missing. A header that
// cannot be parsed ends the process in the header reader, after its own message.
bool ReadHeaderShape(const std::string& path, Shape& shape)
{
    const safefiles::VolumeFiles pair = safefiles::VolumeFilesOf(path);
    // Checking that both files exist first turns a missing header or image into a false return
    // with a message, before scanheader is reached.
    for (const std::string& file : {pair.header, pair.image})
        if (!DoesFileExist(file)) {
            std::printf("Unable to read %s\n", file.c_str());
            return false;
        }
    int flag[3] = {0, 0, 0};
    const RGL_Key_info key = scanheader(pair.header.c_str(), flag);
    // The key's z, y and x dimensions become depth, height and width.
    shape = Shape{static_cast<int>(key.z_dim), static_cast<int>(key.y_dim),
                  static_cast<int>(key.x_dim)};
    return true;
}

// One whole training run: the pairs, the numbering, the box and the files of each step.
class TrainingPreparation
{
public:
    // A null source or target becomes an empty string, and m_target goes through
    // ReplaceSlashCharacter once here, before any path is built from it.
    TrainingPreparation(const char* source, const char* target, int structures,
                        SubjectFileRecord& subjects)
        : m_source(source != nullptr ? source : ""),
          m_target(target != nullptr ? target : ""),
          m_structures(structures),
          m_subjects(subjects)
    {
        ReplaceSlashCharacter(m_target);
    }

    bool Run(const std::vector<int>& firstLabels)
    {
        // The steps run in this order and && stops at the first failure, because each step uses
        // what earlier ones set: m_shape from FindPairs, m_table, m_numLabels and m_agreeMarker
        // from NumberLabels, and m_box and m_largestValue from FindBox.
        return CheckArguments() && FindPairs() && CheckTargetHoldsNoStaleLabels() &&
               NumberLabels(firstLabels) && FindBox() && WriteTemplates() &&
               NormaliseIntensities() && CheckSettings() && WriteLabelsAtlasAndKnown() &&
               RefineAtlases();
    }

private:
    int NumPairs() const { return static_cast<int>(m_images.size()); }
    std::string Image(int i) const { return m_images[static_cast<size_t>(i)].String(); }
    std::string Label(int i) const { return m_labels[static_cast<size_t>(i)].String(); }

    // The error_code overload of is_directory reports a missing or unreadable target as false
    // instead of throwing.
    bool CheckArguments()
    {
        if (m_structures < 1 || m_structures > kMaxTrainingStructures) {
            std::printf("The number of structures (-n %d) must lie in 1..%d\n", m_structures,
                        kMaxTrainingStructures);
            return false;
        }
        std::error_code ec;
        if (!std::filesystem::is_directory(m_target, ec)) {
            std::printf("The training directory %s does not exist\n", m_target.c_str());
            return false;
        }
        return true;
    }

    // The pairs, at most kMaxTrainingPairs of them, every volume present and of one size.
    bool FindPairs()
    {
        if (!Sulci_Process::FindTrainingPairs(m_source.c_str(), m_images, m_labels, m_subjects))
            return false;
        // FindTrainingPairs fails on an empty list and notes only non-empty ones, so pair 0 exists
        // here, and its label volume fixes the reference shape.
        if (!ReadShape(Label(0), m_shape))
            return false;
        // Every file of every pair goes through ReadShape, Label(0) a second time, so each file is
        // noted on its first look and checked against it on every later one.
        for (int i = 0; i < NumPairs(); ++i)
            for (const std::string& path : {Image(i), Label(i)}) {
                Shape shape;
                if (!ReadShape(path, shape))
                    return false;
                if (!(shape == m_shape)) {
                    std::printf(
                        "%s is %d x %d x %d voxels, %s %d x %d x %d: all volumes must have one "
                        "size\n",
                        path.c_str(), shape.width, shape.height, shape.depth, Label(0).c_str(),
                        m_shape.width, m_shape.height, m_shape.depth);
                    return false;
                }
            }
        return true;
    }

    // A reused training directory may only hold the label volumes this run rewrites: the
    // training counts the "_label.3dm" files of the directory as its volumes.
    bool CheckTargetHoldsNoStaleLabels() const
    {
        return Sulci_Process::CheckNoStaleTrainingLabels(m_target, NumPairs());
    }

    // A subject's header dimensions; its files noted or checked against their first read.
    bool ReadShape(const std::string& path, Shape& shape)
    {
        // ReadHeaderShape runs inside Read, between the two identity checks of the header and the
        // image file.
        return m_subjects.Read(path, [&] { return ReadHeaderShape(path, shape); });
    }

    // A subject's volume of the pairs' size; its files noted or checked against their first
    // read.
    template <class Reader>
    bool ReadSubjectVolume(const std::string& path, HeapMatrix3D<short>& v, Reader reader)
    {
        // Rejecting a volume of another size inside the lambda makes it a failed read, so Read
        // returns false without the second identity check.
        return m_subjects.Read(path, [&] {
            // A volume the reader refused was named with the reason, in its one line.
            if (!reader(path.c_str(), v))
                return false;
            if (!(ShapeOf(v) == m_shape)) {
                std::printf("Unable to read %s\n", path.c_str());
                return false;
            }
            return true;
        });
    }

    bool ReadVolume(const std::string& path, HeapMatrix3D<short>& v)
    {
        return ReadSubjectVolume(path, v, [](const char* p, HeapMatrix3D<short>& out) {
            return ReadImgToMatrix3D(p, out);
        });
    }

    // A label volume: its values as stored (never halved) and none below 0, the background.
    bool ReadLabels(const std::string& path, HeapMatrix3D<short>& v)
    {
        if (!ReadSubjectVolume(path, v, [](const char* p, HeapMatrix3D<short>& out) {
                return ReadLabelImgToMatrix3D(p, out);
            }))
            return false;
        bool negative = false;
        // Only the first negative voxel is reported, but the scan still visits every voxel and any
        // negative value fails the read.
        ForEachVoxel(v, [&](int z, int y, int x) {
            if (v(z, y, x) < 0 && !negative) {
                negative = true;
                std::printf(
                    "%s holds the label value %d at voxel (%d, %d, %d): label values must be 0 "
                    "(background) or above; relabel that voxel\n",
                    path.c_str(), v(z, y, x), x, y, z);
            }
        });
        return !negative;
    }

    bool NumberLabels(const std::vector<int>& firstLabels)
    {
        // Subject 0's labels stay in m_templateLabels: the table is built from them,
        // WriteTemplates saves them, and NormaliseIntensities fits against them.
        if (!ReadLabels(Label(0), m_templateLabels))
            return false;
        m_table.Build(m_templateLabels, m_structures, firstLabels);
        m_numLabels = m_table.NumLabels();
        // NumValues counts the background too, so a template holding only background gives held =
        // 0 and the run stops.
        const int held = m_table.NumValues() - 1;  // one value is the background
        if (held < 1) {
            std::printf(
                "%s, the template's label volume, holds no structure (no value besides the "
                "background): label its structures or choose another subject 0\n",
                Label(0).c_str());
            return false;
        }
        // Only a warning: the run goes on with more classes than labelled structures.
        if (m_structures > held)
            std::printf(
                "Warning: -n %d asks for more structures than %s, the template's label volume, "
                "holds (%d): the model gets %d classes, %d of them without a labelled voxel\n",
                m_structures, Label(0).c_str(), held, ClassesForStructures(m_structures),
                m_structures - held);
        // Every class of the model (0 .. structures) and every internal label lies below it.
        m_agreeMarker = std::max(m_numLabels, ClassesForStructures(m_structures)) + 1;
        return true;
    }

    // The box of every voxel labelled 1 or more in any label volume, widened by the margin and
    // clipped to the volume.
    bool FindBox()
    {
        // The minima start high and the maxima low, so the first labelled voxel sets all six
        // bounds.
        int left = 9999, top = 9999, front = 9999, right = -9999, bottom = -9999, back = -9999;
        for (int i = 0; i < NumPairs(); ++i) {
            HeapMatrix3D<short> labels;
            if (!ReadLabels(Label(i), labels))
                return false;
            for (int z = 0; z < labels.Depth(); ++z)
                for (int y = 0; y < labels.Height(); ++y)
                    for (int x = 0; x < labels.Width(); ++x) {
                        const int v = labels(z, y, x);
                        // Every voxel, background included, feeds m_largestValue, so WideLabels
                        // sees the largest stored value over all label volumes.
                        m_largestValue = std::max(m_largestValue, v);
                        if (v < 1)
                            continue;
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                        front = std::min(front, z), back = std::max(back, z);
                    }
        }
        // The bounds stay inverted, right -9999 against left 9999, only when no voxel held 1 or
        // more.
        if (right < left) {
            std::printf("No labelled voxel (value 1 or more) in the label volumes of %s\n",
                        m_source.c_str());
            return false;
        }
        // With the margin of 20, left = 5 becomes 0, and right = 230 in a width of 240 becomes 239
        // rather than 250.
        auto low = [](int v) { return v >= kBoxMargin ? v - kBoxMargin : 0; };
        auto high = [](int v, int size) {
            return v + kBoxMargin <= size - 1 ? v + kBoxMargin : size - 1;
        };
        // The bounds are inclusive, like the whole-volume box in NormaliseIntensities, which ends
        // at width - 1.
        m_box.Set(low(left), low(top), low(front), high(right, m_shape.width),
                  high(bottom, m_shape.height), high(back, m_shape.depth));
        return true;
    }

    bool WriteTemplates()
    {
        if (!m_table.WriteMapping(SlashedPathIn(m_target, "label_mapping.txt")))
            return false;
        const std::string common = SlashedPathIn(m_target, "mri_intensity_common.3dm");
        if (!Saved(m_templateLabels.SaveToFile(common.c_str()), common))
            return false;
        return Sulci_Process::AppendRegularSetting(m_target.c_str(), 3,
                                                   ClassesForStructures(m_structures), m_box);
    }

    // Labels handed to the structure-based normalisation. Original values above 255 would
    // lose their high bits in the 8-bit label volume it takes; then both volumes carry the
    // internal labels instead.
    bool WideLabels() const { return m_largestValue > 255; }

    // Sizes out to match labels and rewrites each voxel through the table's mapping, background
    // included.
    void MapToInternal(const HeapMatrix3D<short>& labels, HeapMatrix3D<short>& out) const
    {
        out.SetDimension(labels.Depth(), labels.Height(), labels.Width());
        ForEachVoxel(labels, [&](int z, int y, int x) {
            out(z, y, x) = static_cast<short>(m_table.Map(labels.Data(z, y, x)));
        });
    }

    bool NormaliseIntensities()
    {
        HeapMatrix3D<short> templ;
        HeapMatrix3D<short> templateFitLabels;
        // The template's fit labels take the same form as each pair's, original or internal, so
        // the structure fit compares values of one kind.
        if (WideLabels())
            MapToInternal(m_templateLabels, templateFitLabels);
        else
            templateFitLabels = m_templateLabels;
        for (int i = 0; i < NumPairs(); ++i) {
            HeapMatrix3D<short> volume;
            // Pair 0 is the template: its image is saved as the intensity template and fitted over
            // the box, and templ keeps the read image as the reference for every later pair.
            if (i == 0) {
                if (!ReadVolume(Image(0), templ))
                    return false;
                // volume is a separate copy, so whatever the fit does to volume leaves templ as it
                // was read.
                volume = templ;
                const std::string path = SlashedPathIn(m_target, "mri_intensity_template.3dm");
                if (!Saved(volume.SaveToFile(path.c_str()), path))
                    return false;
                Sulci_Process::FitIntensityFunction(templ, volume, m_box, m_target.c_str());
            } else {
                HeapMatrix3D<short> labels;
                if (!ReadVolume(Image(i), volume) || !ReadLabels(Label(i), labels))
                    return false;
                HeapMatrix3D<short> fitLabels;
                if (WideLabels())
                    MapToInternal(labels, fitLabels);
                else
                    fitLabels = labels;
                // The structure fit takes 8-bit labels; WideLabels has already chosen whether
                // these hold original or internal values.
                HeapMatrix3D<unsigned char> byteLabels;
                CopyMatrix3D(byteLabels, fitLabels);
                Rect3D<int> whole;
                // Later pairs are fitted over the whole volume, not only over the box used for the
                // template.
                whole.Set(0, 0, 0, volume.Width() - 1, volume.Height() - 1, volume.Depth() - 1);
                Sulci_Process::FitIntensityFunctionBasedOnStructures3(
                    templ, volume, whole, templateFitLabels, byteLabels, nullptr, nullptr, true,
                    nullptr);
            }
            // What is written is each pair's volume after its fit.
            if (!WriteIntensities(i, volume))
                return false;
        }
        return true;
    }

    bool WriteIntensities(int i, HeapMatrix3D<short>& volume) const
    {
        // Pair 3, for example, writes "3.img" as the whole volume and "I00003.3dm" as the box cut,
        // in 8 bits.
        const std::string full = SlashedPathIn(m_target, std::to_string(i) + ".img");
        // A return of 1 from SaveMatrix3DToImg counts as success.
        if (!Saved(SaveMatrix3DToImg(full.c_str(), volume) == 1, full))
            return false;
        HeapMatrix3D<short> cut;
        CopySubMatrix3D(cut, volume, m_box);
        HeapMatrix3D<unsigned char> bytes;
        CopyMatrix3D(bytes, cut);
        const std::string sub = IndexedName(m_target, i, ".3dm");
        return Saved(bytes.SaveToFile(sub.c_str()), sub);
    }

    // The internal labels of pair i inside the box.
    bool ReadBoxLabels(int i, HeapMatrix3D<unsigned char>& out)
    {
        HeapMatrix3D<short> labels;
        if (!ReadLabels(Label(i), labels))
            return false;
        // out has the box's size, and each box voxel is read from the full volume.
        out.SetDimension(m_box.depth(), m_box.height(), m_box.width());
        ForEachVoxel(out, [&](int z, int y, int x) {
            // Box coordinates shift by the box's front, top and left to index the full label
            // volume.
            const int m = m_table.Map(labels(z + m_box.front(), y + m_box.top(), x + m_box.left()));
            // Mapped values index votes in WriteLabelsAtlasAndKnown, which holds m_numLabels
            // volumes.
            assert(m < m_numLabels && "label < num_labels");
            out(z, y, x) = static_cast<unsigned char>(m);
        });
        return true;
    }

    // Votes per internal label, the agreement of all pairs, the label sub-volumes (the marker
    // where all pairs agree), the majority atlas and the map of known labels. Only the box
    // is ever written, so the counting is limited to it.
    bool WriteLabelsAtlasAndKnown()
    {
        const int d = m_box.depth(), h = m_box.height(), w = m_box.width();
        // One 8-bit count volume per internal label; the pair limit checked in FindTrainingPairs
        // keeps the counts within 8 bits.
        std::vector<HeapMatrix3D<unsigned char>> votes(static_cast<size_t>(m_numLabels));
        for (HeapMatrix3D<unsigned char>& v : votes) {
            v.SetDimension(d, h, w);
            v.InitValue(0);
        }
        HeapMatrix3D<short> agreement;
        agreement.SetDimension(d, h, w);
        // -1 marks a voxel where the pairs disagree.
        agreement.InitValue(-1);
        for (int i = 0; i < NumPairs(); ++i) {
            HeapMatrix3D<unsigned char> labels;
            if (!ReadBoxLabels(i, labels))
                return false;
            // Pair 0 seeds each voxel with its label, and a later pair that differs sets -1, which
            // then stays; labels 2, 2, 3 leave -1, and 2, 2, 2 leave 2.
            ForEachVoxel(labels, [&](int z, int y, int x) {
                const int m = labels(z, y, x);
                ++votes[static_cast<size_t>(m)](z, y, x);
                short& a = agreement(z, y, x);
                if (i == 0)
                    a = static_cast<short>(m);
                else if (a != -1 && a != m)
                    a = -1;
            });
        }
        // The box labels are read again instead of kept from the first pass, so only one pair's
        // labels are held at a time and each read is checked against the first.
        for (int i = 0; i < NumPairs(); ++i) {
            HeapMatrix3D<unsigned char> labels;
            if (!ReadBoxLabels(i, labels))
                return false;
            ForEachVoxel(labels, [&](int z, int y, int x) {
                // Each pair's label file carries the marker wherever all pairs agree and its own
                // label elsewhere.
                if (agreement(z, y, x) >= 0)
                    labels(z, y, x) = static_cast<unsigned char>(m_agreeMarker);
            });
            const std::string path = IndexedName(m_target, i, "_label.3dm");
            if (!Saved(labels.SaveToFile(path.c_str()), path))
                return false;
        }
        HeapMatrix3D<unsigned char> atlas, known;
        atlas.SetDimension(d, h, w);
        known.SetDimension(d, h, w);
        // Only a strictly larger count replaces best, so a tie keeps the lowest label; every pair
        // casts one vote per voxel, so each voxel has a count.
        ForEachVoxel(atlas, [&](int z, int y, int x) {
            int best = 0, bestVotes = 0;
            for (int k = 0; k < m_numLabels; ++k)
                if (votes[static_cast<size_t>(k)](z, y, x) > bestVotes) {
                    best = k;
                    bestVotes = votes[static_cast<size_t>(k)](z, y, x);
                }
            atlas(z, y, x) = static_cast<unsigned char>(best);
            // known is the reverse of the label files: the agreed label where all pairs agree, and
            // the marker where they do not.
            known(z, y, x) =
                static_cast<unsigned char>(agreement(z, y, x) >= 0 ? best : m_agreeMarker);
        });
        const std::string atlasPath = SlashedPathIn(m_target, "atlas.3dm"),
                          knownPath = SlashedPathIn(m_target, "known.3dm");
        // If the atlas cannot be saved, known is not written.
        return Saved(atlas.SaveToFile(atlasPath.c_str()), atlasPath) &&
               Saved(known.SaveToFile(knownPath.c_str()), knownPath);
    }

    // The settings file must be complete: the segmentation reads it back.
    bool CheckSettings() const
    {
        const std::string path = SlashedPathIn(m_target, kSettingsFileName);
        OVQ_ModelSettings settings;
        // An unreadable file, an intensity type not read from it, or a CheckModelSettings failure
        // all end the run with the same message.
        if (!ReadModelSettings(path, settings) ||
            settings.intensityType.state != OVQ_SettingState::Read ||
            !CheckModelSettings(path, settings)) {
            std::printf("The settings file %s could not be written completely\n", path.c_str());
            return false;
        }
        return true;
    }

    // The atlas refined to every pair's own intensities by region competition.
    // The competition reads the pair's image again: checked against its first read.
    bool RefineAtlases()
    {
        const std::string atlas = SlashedPathIn(m_target, "atlas.3dm");
        for (int i = 0; i < NumPairs(); ++i) {
            const std::string output = IndexedName(m_target, i, "_atlas.img");
            // Each pair gets a fresh copy of the box, because Calculate takes it by pointer.
            Rect3D<int> box = m_box;
            // A new competition object for each pair, so no object state carries from one pair to
            // the next.
            const auto competition = std::make_unique<CRegionCompetition>(4.0, 0.3, 1.4);
            // Calculate opens the image by name, so wrapping it in Read checks the image's files
            // before and after that open; a return of 0 counts as success.
            const bool refined = m_subjects.Read(Image(i), [&] {
                return competition->Calculate(Image(i).c_str(), atlas.c_str(), 15, output.c_str(),
                                              &box) == 0;
            });
            // This message also follows a changed-file message from Read, since either failure
            // makes refined false.
            if (!refined) {
                std::printf("Region competition failed for %s\n", Image(i).c_str());
                return false;
            }
        }
        return true;
    }

    std::string m_source;
    std::string m_target;
    int m_structures;
    // A reference: the caller's record must outlive the preparation.
    SubjectFileRecord& m_subjects;
    std::vector<McString> m_images;
    std::vector<McString> m_labels;
    Shape m_shape;
    HeapMatrix3D<short> m_templateLabels;
    TrainingLabelTable m_table;
    int m_numLabels = 0;
    int m_agreeMarker = 0;
    // Starts at -1, below any value a label volume holds, so the first voxel FindBox visits
    // replaces it.
    int m_largestValue = -1;
    Rect3D<int> m_box;
};

}  // namespace

// A fresh record, so file identities and noted pairs are checked only within this one call.
bool Sulci_Process::PrepareSubcorticalTrainingData(const char* source, const char* target,
                                                   int structures)
{
    SubjectFileRecord subjects;
    return PrepareSubcorticalTrainingData(source, target, structures, subjects);
}

// Passing in the record lets the caller share noted pairs and file states with other steps of the
// same training; firstLabels stays empty here.
bool Sulci_Process::PrepareSubcorticalTrainingData(const char* source, const char* target,
                                                   int structures, SubjectFileRecord& subjects)
{
    std::vector<int> firstLabels;
    TrainingPreparation preparation(source, target, structures, subjects);
    return preparation.Run(firstLabels);
}

// Runs the same preparation with a fresh record, but hands the caller's firstLabels to the label
// table's Build; Run takes them by const reference and does not fill them.
bool Sulci_Process::ProcessDataAndLabel(const char* source, const char* target, int structures,
                                        std::vector<int>& firstLabels)
{
    SubjectFileRecord subjects;
    TrainingPreparation preparation(source, target, structures, subjects);
    return preparation.Run(firstLabels);
}
