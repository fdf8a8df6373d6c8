// Command front end of warp reslicing, called in process with a command-line vector: reads the
// options, then runs RGL_do_warp_reslice.
#include "quadrel/frontends.h"
#include "quadrel/reslice_frontend.h"
#include "registration/rgl_reslice.h"

using namespace reslice_frontend;

namespace {

// Unit name given to report and OptionReader for this front end's messages.
const char* const kUnit = "mod_warp_reslice";

void printWarpResliceUsage(const char* program)
{
    // The models listed, 0 to 5, are exactly those warpModelWidths accepts.
    printUsage(
        program,
        {"Note: program will not interpolate to create cubic voxels",
         "Usage: %s .warp_file output [options]\n\n", "\toptions:", "\t[-a alternate_reslice_file]",
         "\t[-o] (grants overwrite permission)", "\t[-d divide_by_intensity_scale_factor]",
         "\t[-df divide_by_intensity_scale_factor_file]",
         "\t[-n menu_model_number {x_half_window_width y_half_window_width "
         "z_half_window_width}]",
         "\t[-s multiplicative_intensity_scale_factor]",
         "\t[-sf multiplicative_intensity_scale_factor_file]",
         "\n\tInterpolation models (trilinear is default interpolation model)",
         "\t\t0. nearest neighbor", "\t\t1. trilinear",
         "\t\t2. windowed sinc in original xy plane, linear along z",
         "\t\t3. windowed sinc in original xz plane. linear along y",
         "\t\t4. windowed sinc in original yz plane, linear along x", "\t\t5. 3D windowed sinc"});
}

// Models 0 and 1 take no widths, 2 to 4 two, 5 three; others are refused.
int warpModelWidths(unsigned model)
{
    // Examples: model 1 returns 0, 4 returns 2, 5 returns 3, and 6 returns -1 even though linear
    // reslicing accepts it.
    if (model <= 1)
        return 0;
    if (model <= 4)
        return 2;
    if (model == 5)
        return 3;
    return -1;
}

bool readOptions(OptionReader& reader)
{
    while (!reader.atEnd()) {
        const char* option = nullptr;
        if (!reader.nextOption(option))
            return false;
        bool handled = false;
        const bool ok = reader.readCommon(option, warpModelWidths, handled);
        // This front end has no options of its own, so anything readCommon does not recognise is
        // unparsable.
        if (!handled)
            return reader.unparsable(option);
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

int mod_warp_reslice(int argc, const char** argv)
{
    if (argc < 3) {
        printWarpResliceUsage(argc > 0 ? argv[0] : "warp_reslice");
        return 1;
    }
    CommonOptions o;
    OptionReader reader(kUnit, argc, argv, o);
    if (!readOptions(reader))
        return 1;
    // The argument order differs from the command line: the output argv[2] comes before the
    // alternate file, and the warp file argv[1] comes after it.
    return frontEndResult(RGL_do_warp_reslice(argv[0], argv[2], o.alternate, argv[1], o.model,
                                              o.window, static_cast<double>(o.scale),
                                              o.multiplyFile, o.divideFile, o.overwrite));
}
