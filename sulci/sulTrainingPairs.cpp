// The labelled pairs of a source directory.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "safefiles/PathIdentity.h"
#include "sulci/sulProcesses_GMM.h"

bool Sulci_Process::IsTemplateImagePath(const std::string& imagePath)
{
    // "NAME.brain": the template pair is the one whose name starts with the part "0".
    std::string name = GetFileNameOnly(imagePath);
    std::string first;
    GetFirstWord(first, name, '.', false);
    return first == "0";
}

bool Sulci_Process::GetImgLabelFiles(const char* source, std::vector<McString>& images,
                                     std::vector<McString>& labels)
{
    images.clear();
    labels.clear();
    const std::string dir = source != nullptr ? source : "";
    std::vector<McString> found;
    GetAllFiles(dir, ".brain.hdr", found);
    for (McString& path : found) {
        if (IsTemplateImagePath(path.String()))
            images.insert(images.begin(), path);
        else
            images.push_back(path);
    }
    for (McString& image : images) {
        std::string name = GetFileNameOnly(std::string(image.String()));
        std::string stem;
        GetLastWord(stem, name, '.', false);
        const std::string label = dir + "/" + stem + ".label.img";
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
