// "fslchfiletype.sh ANALYZE INPUT OUTPUT": rewrites a volume as an Analyze 7.5 pair.
#include "vol3d/volumeloader.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The Analyze pair is named by its ".img" or ".hdr" file, or by the name without either.
std::string AnalyzeImageName(std::string name)
{
    const auto endsWith = [&name](const char* suffix) {
        const std::string s = suffix;
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(".hdr"))
        name.replace(name.size() - 4, 4, ".img");
    else if (!endsWith(".img"))
        name += ".img";
    return name;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::string(argv[1]) != "ANALYZE") {
        std::fprintf(stderr, "usage: fslchfiletype.sh ANALYZE INPUT OUTPUT\n");
        return 1;
    }
    std::unique_ptr<Vol3DBase> volume(VolumeLoader::load(argv[2]));
    if (!volume) {
        std::fprintf(stderr, "fslchfiletype.sh: cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string output = AnalyzeImageName(argv[3]);
    if (!volume->write(output)) {
        std::fprintf(stderr, "fslchfiletype.sh: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
