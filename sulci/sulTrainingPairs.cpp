// The labelled pairs of a source directory.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Public/PathNames.h"
#include "safefiles/FolderEntries.h"
#include "safefiles/NameReading.h"
#include "safefiles/PathIdentity.h"
#include "sulci/sulProcesses_GMM.h"
#include "sulci/sulSubjectFiles.h"

namespace {

// A training pair is "NAME.brain.img" with its header and "NAME.label.img" with its header,
// the extensions in any letter case (the one reading of names).
constexpr char kBrainStem[] = ".brain";
constexpr char kLabelStem[] = ".label";

// The file name of a path: the text after its last '/', byte for byte.
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name without its extension ("2.brain" of "2.brain.IMG").
std::string StemOf(const std::string& name)
{
    return name.substr(0, name.rfind('.'));
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A pair NAME.brain.img/.hdr, in any letter case.
bool IsSubjectPair(const safefiles::ListedPair& pair)
{
    return EndsWith(StemOf(pair.files.header), kBrainStem);
}

// Refuses a file of the source directory whose name the name handling of the volume readers
// would take for another file's.
bool EntryNameKept(const std::string& dir, const std::string& fileName)
{
    const std::string why = WhyNameWouldChange(fileName, GivenNameKind::File);
    if (why.empty())
        return true;
    std::printf("Cannot use %s/%s as a training pair: %s\n", dir.c_str(), fileName.c_str(),
                why.c_str());
    return false;
}

// The label volume that pairs with the subject NAME (of "NAME.brain.hdr"): the image of the
// one Analyze pair "NAME.label" among the entries (NAME.label.img, NAME.label.IMG, ...), or
// "NAME.label.img" when there is none. "" after a line when two such pairs are there: which
// one labels the subject cannot be told.
std::string LabelPathOf(const std::string& dir, const std::string& headerFileName,
                        const std::vector<std::string>& entries)
{
    const std::string name = StemOf(headerFileName);
    const std::string stem = name.substr(0, name.size() - (sizeof kBrainStem - 1)) + kLabelStem;
    std::vector<std::string> found;
    for (const safefiles::ListedPair& pair :
         safefiles::AnalyzePairsAmong(entries, safefiles::PairOrder::ByImage))
        if (StemOf(pair.files.image) == stem)
            found.push_back(pair.files.image);
    if (found.empty())
        return dir + "/" + stem + ".img";
    if (found.size() == 1)
        return dir + "/" + found.front();
    std::printf(
        "Cannot use %s/%s as a training pair: %s holds two label volumes for it, %s and "
        "%s; rename or remove one of them\n",
        dir.c_str(), headerFileName.c_str(), dir.c_str(), found[0].c_str(), found[1].c_str());
    return "";
}

// At most one entry may name the template pair: the choice would depend on the directory order.
bool OneTemplateAtMost(const std::string& dir, const std::vector<McString>& images)
{
    std::vector<std::string> templates;
    for (const McString& image : images)
        if (Sulci_Process::IsTemplateImagePath(image.String()))
            templates.push_back(FileNameOf(image.String()));
    if (templates.size() <= 1)
        return true;
    std::sort(templates.begin(), templates.end());
    std::string names;
    for (const std::string& name : templates)
        names += (names.empty() ? "" : ", ") + name;
    std::printf(
        "%s holds %zu template pairs (%s): the name of exactly one must begin with "
        "\"0.\"\n",
        dir.c_str(), templates.size(), names.c_str());
    return false;
}

}  // namespace

bool Sulci_Process::IsTemplateImagePath(const std::string& imagePath)
{
    // "NAME.brain.hdr": the template pair is the one whose file name begins with "0.".
    return FileNameOf(imagePath).compare(0, 2, "0.") == 0;
}

std::string Sulci_Process::FirstTrainingPairHeader(const std::string& folder,
                                                   const std::vector<std::string>& entries)
{
    for (const safefiles::ListedPair& pair :
         safefiles::AnalyzePairsAmong(entries, safefiles::PairOrder::ByHeader))
        if (IsSubjectPair(pair) && pair.headerListed)
            return folder + "/" + pair.files.header;
    return "";
}

bool Sulci_Process::GetImgLabelFiles(const char* source, std::vector<McString>& images,
                                     std::vector<McString>& labels)
{
    images.clear();
    labels.clear();
    const std::string dir = source != nullptr ? source : "";
    std::vector<std::string> entries;
    safefiles::ListFolder(dir, entries);
    // Each subject by its header, in the directory's order; an image without its header is no
    // pair, and a line says so.
    for (const safefiles::ListedPair& pair :
         safefiles::AnalyzePairsAmong(entries, safefiles::PairOrder::ByHeader)) {
        if (!IsSubjectPair(pair))
            continue;
        if (!pair.headerInAnotherCase.empty()) {
            std::printf("Skipping %s/%s: %s, so neither is a training pair\n", dir.c_str(),
                        pair.files.image.c_str(), safefiles::WhyCasesMakeNoPair(pair).c_str());
            continue;
        }
        if (!pair.headerListed) {
            std::printf("Skipping %s/%s: it has no header %s, so it is no training pair\n",
                        dir.c_str(), pair.files.image.c_str(), pair.files.header.c_str());
            continue;
        }
        if (!EntryNameKept(dir, pair.files.header))
            return false;
        const McString path((dir + "/" + pair.files.header).c_str());
        if (IsTemplateImagePath(path.String()))
            images.insert(images.begin(), path);
        else
            images.push_back(path);
    }
    if (!OneTemplateAtMost(dir, images))
        return false;
    for (McString& image : images) {
        const std::string label = LabelPathOf(dir, FileNameOf(image.String()), entries);
        if (label.empty() || !EntryNameKept(dir, FileNameOf(label)))
            return false;
        // Asked without opening it: the label reader's own open, which does not wait on a
        // FIFO, is the one that reads it.
        const std::string why = safefiles::WhyNotRegularFile(label);
        if (!why.empty()) {
            if (why == "does not exist")
                std::printf("corresponding label file %s doesn't exist\n", label.c_str());
            else
                std::printf("Unable to read the label file %s: it %s\n", label.c_str(),
                            why.c_str());
            return false;
        }
        labels.emplace_back(label.c_str());
    }
    return true;
}

bool Sulci_Process::FindTrainingPairs(const char* source, std::vector<McString>& images,
                                      std::vector<McString>& labels, SubjectFileRecord& subjects)
{
    const char* dir = source != nullptr ? source : "";
    if (subjects.NotedPairs(dir, images, labels))
        return true;
    if (!GetImgLabelFiles(source, images, labels))
        return false;
    if (images.empty()) {
        std::printf("No training pairs (NAME.brain.hdr with NAME.label.img) in %s\n", dir);
        return false;
    }
    if (!IsTemplateImagePath(images.front().String())) {
        std::printf(
            "%s holds no template subject 0 (0.brain.hdr with 0.label.img): the subject "
            "whose labels define the structures must be named 0\n",
            dir);
        return false;
    }
    if (images.size() > static_cast<size_t>(kMaxTrainingPairs)) {
        std::printf(
            "%d training pairs in %s: at most %d can be used (the votes are counted in 8 bits)\n",
            static_cast<int>(images.size()), dir, kMaxTrainingPairs);
        return false;
    }
    subjects.NotePairs(dir, images, labels);
    return true;
}

bool Sulci_Process::CheckNoStaleTrainingLabels(const std::string& target, int pairs)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(target, ec))
        return true;
    std::vector<McString> found;
    GetAllFiles(target, "_label.3dm", found);
    for (McString& path : found) {
        const std::string name = std::filesystem::path(path.String()).filename().string();
        // The run writes "I%05d_label.3dm" for its pairs 0 .. pairs-1.
        const bool ours = name.size() == 16 && name[0] == 'I' &&
                          name.compare(6, 10, "_label.3dm") == 0 &&
                          std::all_of(name.begin() + 1, name.begin() + 6,
                                      [](char c) { return c >= '0' && c <= '9'; });
        if (!ours || std::stoi(name.substr(1, 5)) >= pairs) {
            std::printf(
                "The training directory %s holds %s from an earlier run: remove it or use an "
                "empty directory\n",
                target.c_str(), name.c_str());
            return false;
        }
    }
    return true;
}
