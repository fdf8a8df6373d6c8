#include "safefiles/FormatNames.h"

#include <cctype>

#include "safefiles/PathIdentity.h"

namespace safefiles {

namespace {

// Every extension the name handling of either half knows: the segmentation programs choose
// ".3dm", ".mx3", Analyze and MINC files by the text after a path's last '.' (the whole path
// when it has none), quadrel's volume library reads and writes Analyze, NIfTI-1, DUFF, UIF
// and gzip files and refuses TIFF by extension, and takes a name without one whole as its
// last part (a file named "duff" is read as DUFF).
const char* const kFormatWords[] = {"img", "hdr",  "3dm", "mx3", "mnc", "nii",
                                    "gz",  "duff", "uif", "tif", "tiff"};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name without a final ".gz" in any letter case.
std::string WithoutGz(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && Lower(name.substr(dot)) == ".gz" ? name.substr(0, dot)
                                                                        : name;
}

// `lower` ("img") in the letter case of `model` ("HDR"), letter by letter.
std::string InCaseOf(std::string lower, const std::string& model)
{
    for (size_t i = 0; i < lower.size() && i < model.size(); ++i)
        if (std::isupper(static_cast<unsigned char>(model[i])))
            lower[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(lower[i])));
    return lower;
}

// name with ".gz" in each letter case.
std::vector<std::string> GzipNamesOf(const std::string& name)
{
    return {name + ".gz", name + ".GZ", name + ".Gz", name + ".gZ"};
}

}  // namespace

std::string WhyOnlyAFormatWord(const std::string& path)
{
    const std::string name = FileNameOf(path);
    const std::string word = WithoutGz(name);
    if (word.find('.') != std::string::npos)
        return "";
    if (IsFormatWord(word))
        return name + " is only the extension of a file format, which would be taken for " +
               "the format and mean other files; give a base name before it (x." + name + ")";
    return "";
}

bool IsFormatWord(const std::string& word)
{
    for (const char* known : kFormatWords)
        if (Lower(word) == known)
            return true;
    return false;
}

std::vector<std::string> NamesReadWithHeader(const std::string& header)
{
    const std::vector<std::string> images = ImagesOfHeader(header);
    if (images.empty())
        return images;
    const std::string base = header.substr(0, header.size() - 4);
    return {images.front(), images.front() + ".gz", base, base + ".gz"};
}

std::vector<std::string> ImagesOfHeader(const std::string& header)
{
    const size_t dot = header.rfind('.');
    const size_t slash = header.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        Lower(header.substr(dot + 1)) != "hdr")
        return {};
    const std::string image = header.substr(0, dot) + "." + InCaseOf("img", header.substr(dot + 1));
    std::vector<std::string> images = {image};
    for (const std::string& gzip : GzipNamesOf(image))
        images.push_back(gzip);
    return images;
}

std::string WhyHeaderBelongsToAnotherImage(const std::string& header,
                                           const std::vector<std::string>& written)
{
    for (const std::string& image : ImagesOfHeader(header)) {
        if (KindOf(image) != FileKind::Regular)
            continue;
        bool writtenHere = false;
        for (const std::string& file : written)
            writtenHere = writtenHere || SameFile(file, image);
        if (!writtenHere)
            return "its header " + header + " is also the header of the image " + image +
                   ", which this run does not write; choose another name";
    }
    return "";
}

}  // namespace safefiles
