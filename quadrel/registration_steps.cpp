// The registration steps of the labelling run: each builds an argument vector shaped like a
// command line of the registration programs and calls the matching front end in process.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "quadrel/Quadrel09.h"
#include "quadrel/intensity_scale.h"
#include "quadrel/label_readback.h"

namespace {

// Numbers as a default-formatted output stream writes them (0.1 -> "0.1", 100.0 -> "100").
std::string formatNumber(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Argument vector over strings that live as long as the vector.
class ArgVector
{
public:
    void add(const std::string& word) { words_.push_back(word); }
    int count() const { return static_cast<int>(words_.size()); }
    std::vector<const char*> pointers() const
    {
        std::vector<const char*> argv;
        for (const std::string& word : words_)
            argv.push_back(word.c_str());
        return argv;
    }
    void print(std::ostream& out) const
    {
        for (const std::string& word : words_)
            out << word << " ";
        out << std::endl;
    }

private:
    std::vector<std::string> words_;
};

int call(int (*frontEnd)(int, const char**), const ArgVector& args)
{
    std::vector<const char*> argv = args.pointers();
    return frontEnd(args.count(), argv.data());
}

bool usesScalingFile(int costFunction)
{
    return costFunction != 0 && costFunction != 1;
}

}  // namespace

bool Quadrel09::alignLinear()
{
    if (verbosity > 0)
        std::cout << "Performing linear alignment of atlas brain to subject brain" << std::endl;
    ArgVector args;
    for (const std::string& word : {std::string("linearfit"), brainFile, scaledAtlasFile, rglFile})
        args.add(word);
    // Ratio image uniformity divides by the atlas brain: the dim fringe that smoothing leaves
    // outside the brain gives ratios in the thousands, which mislead the first Newton step onto a
    // wrong transform. For that cost only, voxels below a tenth of the common brain level are left
    // out, and the convergence bound is scaled down with the cost, which is then near 1.
    const bool ratioCost = costFunction == 0;
    const std::string threshold = ratioCost ? std::to_string(kRatioCostThreshold) : "1";
    for (const char* word : {"-m", "12", "-b1", "1", "1", "1", "-b2", "1", "1", "1"})
        args.add(word);
    for (const char* flag : {"-t1", "-t2"}) {
        args.add(flag);
        args.add(threshold);
    }
    args.add("-x");
    args.add(costFunction == 0 ? "1" : costFunction == 1 ? "2" : "3");
    if (usesScalingFile(costFunction)) {
        args.add("-gs");
        args.add(initFile);
        args.add("y");
    }
    args.add("-c");
    args.add(formatNumber(ratioCost ? linearConvergence / 10 : linearConvergence));
    if (verbosity > 2)
        args.add("-v");

    // One of the program's own texts, printed before the alignment command: not a debug print.
    std::cout << "HERE!" << std::endl;
    std::cout << "align linear command is:\n";
    args.print(std::cout);
    if (call(frontEnds.alignLinear, args) != 0) {
        std::cerr << "align linear process failed." << std::endl;
        return false;
    }
    currentStep = 2;
    return true;
}

bool Quadrel09::alignWarp()
{
    if (verbosity > 0)
        std::cout << "Performing warp alignment (order=" << warpLevel
                  << ") of atlas brain to subject brain" << std::endl;
    ArgVector args;
    for (const std::string& word : {std::string("warp_fit"), brainFile, scaledAtlasFile, warpFile})
        args.add(word);
    args.add("-c");
    args.add(formatNumber(warpConvergence));
    args.add("-m");
    args.add("2");
    args.add(std::to_string(warpLevel));
    for (const char* word : {"-t1", "1", "-t2", "1", "-f"})
        args.add(word);
    args.add(rglFile);
    if (usesScalingFile(costFunction)) {
        args.add("-fs");
        args.add(initFile);
    }
    if (verbosity > 2)
        args.add("-v");

    if (verbosity > 1) {
        std::cout << "align warp command is:" << std::endl;
        args.print(std::cout);
    }
    if (call(frontEnds.warpFit, args) != 0) {
        std::cerr << "warp process failed." << std::endl;
        return false;
    }
    currentStep = 3;
    return true;
}

bool Quadrel09::labelLobes()
{
    if (verbosity > 0)
        std::cout << "Labeling brain regions" << std::endl;
    labelFile = tempDirectory + "warped.labels.img";
    ArgVector args;
    for (const std::string& word :
         {std::string("warp_reslice"), warpFile, labelFile, std::string("-a"), atlasLabelCopyFile,
          std::string("-n"), std::string("0"), std::string("-o")})
        args.add(word);
    if (verbosity > 1) {
        std::cout << "reslice command is:" << std::endl;
        args.print(std::cout);
    }
    if (call(frontEnds.warpReslice, args) != 0) {
        std::cerr << "reslice process failed." << std::endl;
        return false;
    }
    currentStep = 4;
    return readBackLabels(labelFile, atlasLabelCopyFile, labelVolume);
}

bool Quadrel09::linearAtlas(std::string& name)
{
    name = tempDirectory + "aligned_atlas.img";
    ArgVector args;
    for (const std::string& word : {std::string("reslice"), rglFile, name, std::string("-k"),
                                    std::string("-n"), std::string("1"), std::string("-o")})
        args.add(word);
    const int result = call(frontEnds.reslice, args);
    std::cout << "process returned " << result << std::endl;
    if (result != 0) {
        std::cout << "process failed." << std::endl;
        return false;
    }
    return true;
}
