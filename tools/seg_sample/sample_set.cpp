/*
 * Parses the tool's command line and writes a set. makeSegSampleSet checks the target, loads the
 * labelled template and passes it to writeSegSampleSet. That function prepares a SegSubjectMaker,
 * creates train and heldout, and writes structures.txt. It then makes and writes subjects k = 0,
 * 1, ... in turn, training below the training count and held-out after it. Options are written
 * field by field over SegSampleOptions' defaults, so any option not given keeps its default.
 */
#include "tools/seg_sample/sample_set.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A whole number in [low, high] and nothing else.
bool parseInteger(const std::string& text, long long low, long long high, long long& value)
{
    // strtoull itself skips leading whitespace and accepts a sign, negating the value in unsigned
    // arithmetic; this first-character test keeps a sign or a leading space out.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    char* end = nullptr;
    // errno is cleared so that an ERANGE left by an earlier call cannot refuse a good number.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    // The bound is tested on the unsigned value before narrowing. For --training, "300" fails here
    // against 255, while "0" passes here and fails the low test below.
    if (*end != '\0' || errno != 0 || parsed > static_cast<unsigned long long>(high))
        return false;
    value = static_cast<long long>(parsed);
    return value >= low;
}

bool parseSeed(const std::string& text, uint64_t& seed)
{
    // A leading digit is required, which rules out signs and blanks; ERANGE then refuses anything
    // above 2^64 - 1.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0)
        return false;
    seed = parsed;
    return true;
}

bool parseMargin(const std::string& text, double& margin)
{
    char* end = nullptr;
    // strtod accepts forms such as "1e1"; NaN fails the range test because every comparison with
    // NaN is false, and "inf" fails at 100.
    margin = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && margin >= 0.0 && margin <= 100.0;
}

// Prints the message and yields false, so a caller can report and fail in one return.
bool refuse(const std::string& what)
{
    std::cerr << what << std::endl;
    return false;
}

// One option word and its value.
bool takeOption(const std::string& word, const std::string& value, SegSampleOptions& o,
                bool& marginGiven)
{
    long long number = 0;
    if (word == "--templates") {
        o.templates = value;
    } else if (word == "--voxel") {
        if (value != "1" && value != "2")
            return refuse("--voxel takes 1 or 2");
        // `value` is "1" or "2" here, so its first character minus '0' is the size in millimetres.
        o.layout.voxel = value[0] - '0';
    } else if (word == "--margin") {
        if (!parseMargin(value, o.layout.marginMm))
            return refuse("--margin takes millimetres from 0 to 100");
        // The flag is recorded so that parseSegSampleOptions can refuse a margin without --crop,
        // whichever of the two words comes first.
        marginGiven = true;
    } else if (word == "--training") {
        if (!parseInteger(value, 1, kMostTrainingSubjects, number))
            return refuse(
                "--training takes a count from 1 to 255 (the training holds at most "
                "255 subjects)");
        o.training = static_cast<int>(number);
    } else if (word == "--heldout") {
        if (!parseInteger(value, 0, 1000, number))
            return refuse("--heldout takes a count from 0 to 1000");
        o.heldOut = static_cast<int>(number);
    } else if (word == "--seed") {
        if (!parseSeed(value, o.seed))
            return refuse("--seed takes a whole number of 64 bits");
    } else if (word == "--structures") {
        o.structures = splitList(value);
    } else if (word == "--encoding") {
        o.encoding = findEncoding(value);
        // Encodings the segmentation reader cannot take are refused here as well as in
        // checkTarget.
        if (o.encoding == nullptr || !readableBySegmentation(*o.encoding))
            return refuse("unknown or unreadable brain encoding \"" + value + "\"");
    } else {
        return refuse("unknown option " + word);
    }
    return true;
}

// True when the directory does not exist or holds nothing.
bool isFreshDirectory(const std::string& dir)
{
    std::error_code error;
    // A missing path counts as fresh unless the existence check itself failed. An existing path
    // must be an empty directory, and any error along the chain makes it not fresh.
    if (!fs::exists(dir, error))
        return !error;
    return fs::is_directory(dir, error) && fs::is_empty(dir, error) && !error;
}

bool makeDirectory(const std::string& dir)
{
    std::error_code error;
    fs::create_directories(dir, error);
    if (error)
        std::cerr << "unable to create " << dir << ": " << error.message() << std::endl;
    return !error;
}

bool writeStructureList(const std::string& file, const std::vector<Structure>& structures)
{
    // Failures of opening or writing show only as a failed stream after close, which flushes, so
    // one check covers both.
    std::ofstream out(file);
    for (const Structure& s : structures)
        out << s.value << " " << s.name << "\n";
    out.close();
    if (!out)
        std::cerr << "unable to write " << file << std::endl;
    return static_cast<bool>(out);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool readableBySegmentation(const Encoding& encoding)
{
    // Only these 8- and 16-bit integer kinds pass, and the usage text lists only the encodings
    // that pass.
    return encoding.kind == VoxelKind::Uint8 || encoding.kind == VoxelKind::Int16 ||
           encoding.kind == VoxelKind::Uint16;
}

std::string segSampleUsage()
{
    std::ostringstream text;
    text << "usage: make_seg_samples [--templates DIR] [--voxel 1|2] [--crop [--margin MM]]\n"
            "         [--training N] [--heldout M] [--seed S] [--structures A,B,...]\n"
            "         [--encoding NAME] OUTDIR\n"
            "  Writes OUTDIR/train (subjects 0 .. N-1, subject 0 the template), OUTDIR/heldout\n"
            "  (subjects N .. N+M-1 with their truth), each subject as NAME.brain.hdr/.img and\n"
            "  NAME.label.hdr/.img, and OUTDIR/structures.txt.\n"
            "  DIR holds ch2bet.nii.gz, aal.nii.gz and aal.nii.txt (default "
            "/usr/share/mricron/templates)\n"
            "  --voxel      voxel size in mm (default 2)\n"
            "  --crop       a box around the structures plus a margin (default 10 mm) instead "
            "of the whole brain\n"
            "  --training   N training subjects (default 6; 1..255)\n"
            "  --heldout    M held-out subjects (default 2)\n"
            "  --seed       the set's seed (default 20240612)\n"
            "  --structures atlas names, each exact (Putamen_L) or without its side for both "
            "(putamen);\n"
            "               default ";
    // The listed defaults come from the same function as SegSampleOptions' default structures, so
    // the text matches that default.
    const std::vector<std::string>& words = defaultStructureWords();
    for (size_t i = 0; i < words.size(); ++i)
        text << (i ? "," : "") << words[i];
    text << "\n  --encoding   brain encoding (default int16):\n";
    for (const Encoding& e : sampleEncodings())
        if (readableBySegmentation(e))
            text << "                 " << e.name << ": " << e.what << "\n";
    return text.str();
}

bool parseSegSampleOptions(const std::vector<std::string>& words, SegSampleOptions& o)
{
    bool marginGiven = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // --crop takes no value, so it is matched before the generic "--word value" branch.
        if (word == "--crop") {
            o.layout.crop = true;
        } else if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
            // The next word is taken as the value whatever it looks like, so "--seed --crop" hands
            // "--crop" to --seed, which refuses it.
            if (i + 1 >= words.size())
                return refuse(word + " needs a value");
            if (!takeOption(word, words[++i], o, marginGiven))
                return false;
        } else if (!word.empty() && word[0] != '-' && o.outdir.empty()) {
            o.outdir = word;
        } else {
            return refuse("unexpected argument \"" + word + "\"");
        }
    }
    // These checks run after the loop so they see every word.
    if (marginGiven && !o.layout.crop)
        return refuse("--margin needs --crop");
    if (o.outdir.empty())
        return refuse("no output directory given");
    return true;
}

std::string subjectName(int subject)
{
    return std::to_string(subject);
}

bool writeSubjectPair(const std::string& dir, const std::string& name, const SampleSubject& subject,
                      const Encoding& encoding)
{
    const std::string stem = dir + "/" + name;
    // Labels are widened to signed 16-bit, so values 0 to 255 keep their values in the label file.
    const std::vector<int16_t> labels(subject.labels.begin(), subject.labels.end());
    // Because of &&, a failed brain file leaves that subject's label file unwritten.
    return writeEncoded(stem + ".brain.img", subject.grid, subject.brain, encoding,
                        std::string("sample subject brain, ") + encoding.what) &&
           writeVolume<int16_t>(stem + ".label.img", subject.grid, labels,
                                "sample subject structure labels");
}

int missingStructure(const std::vector<uint8_t>& labels, const std::vector<Structure>& chosen)
{
    // Sized 256 so that any uint8_t label can index it.
    std::vector<bool> present(256, false);
    for (uint8_t l : labels)
        present[l] = true;
    for (const Structure& s : chosen)
        if (!present[s.value])
            return s.value;
    return 0;
}

namespace {

// False after a message when OUTDIR/train or OUTDIR/heldout cannot take a new set.
bool checkTarget(const SegSampleOptions& o)
{
    // Both directories are checked before anything is created, so a refused run leaves the output
    // as it was.
    for (const std::string& dir : {o.outdir + "/train", o.outdir + "/heldout"})
        if (!isFreshDirectory(dir))
            return refuse(dir +
                          " already holds files (or cannot be read): choose a new output "
                          "directory");
    if (o.encoding == nullptr || !readableBySegmentation(*o.encoding))
        return refuse("the brain encoding must be one of 8 or 16 bits");
    return true;
}

}  // namespace

bool writeSegSampleSet(const SegSampleOptions& o, const LabelledTemplate& atlas)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string train = o.outdir + "/train", heldOut = o.outdir + "/heldout";
    SegSubjectMaker maker;
    // The target is checked and the maker prepared before any directory is made, so a bad layout
    // or template leaves nothing on disk.
    if (!checkTarget(o) || !maker.prepare(atlas, o.layout) || !makeDirectory(train) ||
        !makeDirectory(heldOut) ||
        !writeStructureList(o.outdir + "/structures.txt", atlas.structures))
        return false;
    const Grid& g = maker.outputGrid();
    std::cout << "subjects of " << g.nx << " x " << g.ny << " x " << g.nz << " voxels of "
              << g.voxel << " mm, " << atlas.structures.size() << " structures" << std::endl;

    // Subjects are numbered across both directories, and only the seed and k choose a recipe. With
    // --training 6 --heldout 2, k = 0..5 go to train and 6 and 7 to heldout, and training subject
    // 3 is the same whatever the held-out count.
    for (int k = 0; k < o.training + o.heldOut; ++k) {
        const bool training = k < o.training;
        const SampleSubject subject = maker.make(o.seed, k);
        // A subject that loses a chosen structure ends the run, and the subjects before it stay
        // written.
        const int missing = missingStructure(subject.labels, atlas.structures);
        if (missing != 0) {
            std::ostringstream text;
            text << "subject " << k << " has no voxel of structure " << missing
                 << ": widen the margin";
            return refuse(text.str());
        }
        if (!writeSubjectPair(training ? train : heldOut, subjectName(k), subject, *o.encoding))
            return false;
        std::cout << (training ? "training" : "held-out") << " subject " << subjectName(k)
                  << (k == 0 ? " (the template)" : "") << std::endl;
    }
    std::cout << o.training << " training and " << o.heldOut << " held-out subjects written to "
              << o.outdir << " in " << secondsSince(start) << " s" << std::endl;
    return true;
}

bool makeSegSampleSet(const SegSampleOptions& o)
{
    LabelledTemplate atlas;
    // checkTarget runs before the template files are read, so a used output directory fails early;
    // writeSegSampleSet checks again because it can be called on its own.
    return checkTarget(o) && loadLabelledTemplate(o.templates, o.structures, atlas) &&
           writeSegSampleSet(o, atlas);
}
