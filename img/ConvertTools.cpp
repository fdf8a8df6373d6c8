// Volume conversion tools between ".3dm" files and Analyze pairs, and intensity normalisation.
#include "img/ConvertTools.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/mcPublic.h"
#include "img/ImgIO.h"

namespace {

// Trimmed text before the last '.' of text; the whole text when it has no '.'.
std::string PartBeforeLastDot(const std::string& text)
{
    std::string rest = text;
    std::string part;
    GetLastWord(part, rest, '.', false);
    // GetLastWord's result is used only when text holds a '.'; otherwise the whole text comes
    // back.
    return text.find('.') == std::string::npos ? text : part;
}

// Text after the last '.' of text; empty when it has none.
std::string ExtensionOf(const std::string& text)
{
    // rfind takes the last dot, so "scan.v2.img" gives "img".
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? std::string() : text.substr(dot + 1);
}

// The inputs of a conversion: src alone, or every entry of folder src ending in suffix.
std::vector<std::string> ConversionInputs(const char* src, bool single, const char* suffix)
{
    std::vector<std::string> inputs;
    // A null src yields no inputs, so callers convert nothing.
    if (src == nullptr)
        return inputs;
    if (single) {
        inputs.push_back(src);
        return inputs;
    }
    std::vector<McString> files;
    GetAllFiles(src, suffix, files);
    for (const McString& f : files)
        inputs.push_back(f.String() != nullptr ? f.String() : "");
    return inputs;
}

void ReportSkippedInput(const std::string& input)
{
    std::printf("Can not read %s: skipped.\n", input.c_str());
}

void ReportFailedSave(const std::string& output)
{
    std::printf("Can not save %s\n", output.c_str());
}

// Widens vol to short and writes the pair "stem.hdr"/"stem.img" with the default key.
bool SaveWidenedPair(const std::string& stem, const HeapMatrix3D<unsigned char>& vol)
{
    HeapMatrix3D<short> wide;
    CopyMatrix3D(wide, vol);
    // The ".img" suffix makes the pair take the stem whole, even when it holds a '.'.
    const std::string path = stem + ".img";
    // This overload, which takes a matrix, reports success as 1.
    if (SaveMatrix3DToImg(path.c_str(), wide) != 1) {
        ReportFailedSave(path);
        return false;
    }
    return true;
}

// Every voxel v becomes v x factor, truncated toward zero.
void ScaleVoxels(HeapMatrix3D<short>& vol, double factor)
{
    // The product is computed in double and truncated toward zero: with factor 0.5, 7 becomes 3
    // and -7 becomes -3.
    for (int z = 0; z < vol.Depth(); ++z)
        for (int y = 0; y < vol.Height(); ++y)
            for (int x = 0; x < vol.Width(); ++x)
                vol(z, y, x) = static_cast<short>(std::trunc(vol(z, y, x) * factor));
}

}  // namespace

void SaveMatrix3DToImg(const char* src, const char* dst)
{
    HeapMatrix3D<unsigned char> vol;
    vol.LoadFromFile(src);
    // The size test alone decides whether anything was loaded, covering a missing file and an
    // empty volume alike.
    if (vol.size() <= 0) {
        std::printf("No file %s or the data is empty.\n", src != nullptr ? src : "");
        return;
    }
    HeapMatrix3D<short> wide;
    CopyMatrix3D(wide, vol);
    const std::string target = dst != nullptr ? dst : "";
    const std::string extension = ExtensionOf(target);
    // "out.img" and "out.hdr" both become "out"; any other ending, such as "out.nii", is kept
    // whole.
    const std::string path =
        extension == "img" || extension == "hdr" ? PartBeforeLastDot(target) : target;
    if (SaveMatrix3DToImg(path.c_str(), wide) != 1)
        ReportFailedSave(path);
}

void ConvertUCToImg(const char* src, const char* dst, char single)
{
    const std::string target = dst != nullptr ? dst : "";
    for (const std::string& input : ConversionInputs(src, single != 0, ".3dm")) {
        HeapMatrix3D<unsigned char> vol;
        if (!vol.LoadFromFile(input.c_str()) || vol.size() <= 0) {
            ReportSkippedInput(input);
            continue;
        }
        const std::string stem =
            single != 0 ? PartBeforeLastDot(target) : target + "/" + GetFileNameOnly(input);
        SaveWidenedPair(stem, vol);
    }
}

void LoadImageSaveShort3DM(const char* src, const char* dst, unsigned char single)
{
    const std::string target = dst != nullptr ? dst : "";
    for (const std::string& input : ConversionInputs(src, single != 0, ".hdr")) {
        int flag[3] = {0, 0, 0};
        // scanheader fills flag and ends the process on a bad header, so an unreadable image is
        // the only case skipped here.
        const RGL_Key_info key = scanheader(input.c_str(), flag);
        // The image is looked for beside the header: "a/b.hdr" leads to "a/b.img".
        const std::string image = PartBeforeLastDot(input) + ".img";
        HeapMatrix3D<short> vol;
        if (ReadImgToMatrix3D(image.c_str(), key, flag, vol) != 1 || vol.size() <= 0) {
            ReportSkippedInput(image);
            continue;
        }
        const std::string output = single != 0 ? PartBeforeLastDot(target) + ".3dm"
                                               : target + "/" + GetFileNameOnly(input) + ".3dm";
        if (!vol.SaveToFile(output.c_str()))
            ReportFailedSave(output);
    }
}

bool LoadImageNormalizeHistogram(const char* src, const char* dst, int)
{
    if (src == nullptr || dst == nullptr)
        return false;
    const std::string source = src;
    // Empty and one-character names are refused for both src and dst.
    if (source.size() <= 1 || std::string(dst).size() <= 1)
        return false;

    // Dropping the last extension lets src name either file of the pair, or the pair without an
    // extension.
    const std::string base = PartBeforeLastDot(source);
    int flag[3] = {0, 0, 0};
    const RGL_Key_info key = scanheader((base + ".hdr").c_str(), flag);
    HeapMatrix3D<short> vol;
    const std::string image = base + ".img";
    if (ReadImgToMatrix3D(image.c_str(), key, flag, vol) != 1 || vol.size() <= 0) {
        ReportSkippedInput(image);
        return false;
    }

    const short maximum = vol.GetMax();
    // For example, a maximum of 320 gives factor 0.5 and a new maximum of 160; a maximum of 180 or
    // less is left as is.
    if (maximum > 180)
        ScaleVoxels(vol, 160.0 / maximum);

    RF rf;
    rf.Set(0, 160, 2);
    rf.InitValue(0.0);
    for (int z = 0; z < vol.Depth(); ++z)
        for (int y = 0; y < vol.Height(); ++y)
            for (int x = 0; x < vol.Width(); ++x)
                if (vol(z, y, x) > 5)
                    rf.AddOneBin(vol(z, y, x), 1);
    VectorZo<double> kernel(3);
    // The three kernel weights sum to 1.
    kernel(0) = 0.25;
    kernel(1) = 0.25;
    kernel(2) = 0.5;
    rf.Smooth(kernel);
    rf.normalize();

    const double peak = Search4TypicalBin(rf);
    std::printf("%s : %.0f\n", GetFileNameOnly(source).c_str(), peak);
    // This brings the typical intensity to 110: a peak of 55 doubles every voxel, so 100 becomes
    // 200 and 130 becomes 260, which the loop below clips to 250.
    ScaleVoxels(vol, 110 / peak);

    HeapMatrix3D<unsigned char> out;
    out.SetDimension(vol.Depth(), vol.Height(), vol.Width());
    for (int z = 0; z < vol.Depth(); ++z)
        for (int y = 0; y < vol.Height(); ++y)
            for (int x = 0; x < vol.Width(); ++x) {
                const short v = vol(z, y, x);
                out(z, y, x) = v > 250 ? 250 : static_cast<unsigned char>(v);
            }

    std::printf("depth=%d, height=%d, width=%d\n", out.Depth(), out.Height(), out.Width());
    std::printf("Saving volume...");
    if (!out.SaveToFile(dst)) {
        // Ends the "Saving volume..." line before the failure message.
        std::printf("\n");
        ReportFailedSave(dst);
        return false;
    }
    return true;
}

double Search4TypicalBin(RF& rf)
{
    const int n = rf.GetCount();
    int best = 0;
    double bestValue = 0;
    auto bin = [&rf](int i) { return rf.pdf(rf.GetValue(i)); };
    // Bins run from n-2 down to 1 so that both neighbours exist; bins 0 and n-1 are never chosen,
    // and best stays 0 while no peak qualifies.
    for (int i = n - 2; i >= 1; --i) {
        const double v = bin(i);
        if (!(v > 0.015 && v > bin(i + 1) && v > bin(i - 1)))
            continue;
        // Scanning toward the dark end, the first qualifying peak no higher than the current best
        // ends the search.
        if (v <= bestValue)
            break;
        // A higher peak 8 or more bins darker than the current best ends the scan without
        // replacing it; a closer one takes over.
        if (best != 0 && std::abs(i - best) >= 8)
            break;
        best = i;
        bestValue = v;
    }
    // Reports the centre of the chosen bin; when no peak qualified, that is the centre of bin 0.
    return rf.GetValue(best) + rf.Delta() / 2;
}
