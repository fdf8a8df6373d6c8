// The labelled pairs of a source directory.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Public/PathNames.h"
#include "safefiles/PathIdentity.h"
#include "sulci/sulProcesses_GMM.h"

namespace {

constexpr char kImageSuffix[] = ".brain.hdr";

// The file name of a path: the text after its last '/', byte for byte.
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

// The label volume that pairs with a "NAME.brain.hdr" entry: exactly "NAME.label.img".
std::string LabelPathOf(const std::string& dir, const std::string& imageFileName)
{
    const std::string name =
        imageFileName.substr(0, imageFileName.size() - (sizeof kImageSuffix - 1));
    return dir + "/" + name + ".label.img";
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

bool Sulci_Process::GetImgLabelFiles(const char* source, std::vector<McString>& images,
                                     std::vector<McString>& labels)
{
    images.clear();
    labels.clear();
    const std::string dir = source != nullptr ? source : "";
    std::vector<McString> found;
    GetAllFiles(dir, kImageSuffix, found);
    for (McString& path : found) {
        if (!EntryNameKept(dir, FileNameOf(path.String())))
            return false;
        if (IsTemplateImagePath(path.String()))
            images.insert(images.begin(), path);
        else
            images.push_back(path);
    }
    if (!OneTemplateAtMost(dir, images))
        return false;
    for (McString& image : images) {
        const std::string label = LabelPathOf(dir, FileNameOf(image.String()));
        if (!EntryNameKept(dir, FileNameOf(label)))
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
                                      std::vector<McString>& labels)
{
    if (!GetImgLabelFiles(source, images, labels))
        return false;
    const char* dir = source != nullptr ? source : "";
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
