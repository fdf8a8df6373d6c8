// The labelled pairs of a source directory.
#include <cstdio>
#include <string>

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
        if (!DoesFileExist(label)) {
            std::printf("corresponding label file %s doesn't exist\n", label.c_str());
            return false;
        }
        labels.emplace_back(label.c_str());
    }
    return true;
}
