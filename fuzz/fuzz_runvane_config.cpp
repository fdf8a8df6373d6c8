// The pipeline driver's configuration file: model folder and module records, then the wiring of
// the switched-on modules.
#include "fuzz_support.h"
#include "runvane/RunFlow.h"

namespace {

void WriteSeed(const std::string& dir, const std::string& name, const std::string& text)
{
    fuzz_support::WriteFile(dir + "/" + name, reinterpret_cast<const uint8_t*>(text.data()),
                            text.size());
}

// The driver writes no configuration files; seeds are configurations as users write them.
void WriteSeeds(const std::string& dir)
{
    WriteSeed(
        dir, "full",
        "/models/brain\nRGL_ORIENT 1 .\nSKULL_STRIP 1 -f 0.4\nAFFINE_TRANSFORM 1 .\nDEFORM 1 .\n"
        "SEGMIRA 1 -s, 0.5\nDFINVERSE 1 .\nBACK_WARPING 1 .\nAFFINE_INVERSE 1 .\nRGL_ORIENT2 1 "
        ".\n");
    WriteSeed(dir, "short", "model/\nSEGMIRA 1\nRGL_ORIENT 0\n");
    // segmira's options in every form its grammar reads: attached and next-word values,
    // spelled-out names, an unknown letter and a value left off the end.
    WriteSeed(dir, "segmira-options",
              "model\nSKULL_STRIP 1 .\nSEGMIRA 1 -s0.5 -t 2 -n+3 -rtrain 0 -number 4 -x y -t\n");
    // Unused letters with attached and next-word values, one before an option, blanks and tabs
    // after a line's last word.
    WriteSeed(dir, "unused-letters",
              "model\nSKULL_STRIP 1 . \t\nSEGMIRA 1 -S1.5 -s0.1 -Q 1 -S -t 2 -Q \n");
    // Saved with CRLF line ends, the last line ended by a lone '\r'.
    WriteSeed(dir, "crlf", "model\r\nSKULL_STRIP 1 .\r\nSEGMIRA\t1\t-s 0.5\r");
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string config = fuzz_support::TakeInput("config.txt", data, size);
    MODULE_LIST list;
    std::string modelFolder;
    ConfigSetting(list, config, fuzz_support::WorkDir() + "/", modelFolder);
    ClearModuleList(list);
    return 0;
}
