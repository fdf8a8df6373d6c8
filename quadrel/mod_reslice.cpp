// Command front end of linear reslicing, called in process with a command-line vector: reads the
// options, then runs RGL_do_reslice.
#include "quadrel/frontends.h"
#include "quadrel/reslice_frontend.h"
#include "registration/rgl_parse.h"
#include "registration/rgl_reslice.h"

using namespace reslice_frontend;

namespace {

// Unit name given to report and to OptionReader, so every message from this front end names it.
const char* const kUnit = "mod_reslice";

void printResliceUsage(const char* program)
{
    // The models listed here, 0 to 7 and 10 to 13, are exactly those for which resliceModelWidths
    // returns 0 or more, so a model added to one should be added to the other.
    printUsage(program,
               {"Note: program interpolates output to create cubic voxels unless overridden by "
                "-k, -x, -y or -z options.",
                "Usage: %s reslice_parameter_file output [options]\n\n",
                "\toptions:",
                "\t[-a alternate_reslice_file]",
                "\t[-d divide_by_intensity_scale_factor]",
                "\t[-df divide_by_intensity_scale_factor_file]",
                "\t[-k] (keeps voxel dimensions same as standard file's)",
                "\t[-n model {x_half-window_width y_half-window_width z_half-window_width}]",
                "\t[-o] (grants overwrite permission)",
                "\t[-s multiplicative_intensity_scale_factor]",
                "\t[-sf multiplicative_intensity_scale_factor_file]",
                "\t[-x x_dim x_size [x_shift]]",
                "\t[-y y_dim y_size [y_shift]]",
                "\t[-z z_dim z_size [z_shift]]",
                "\n\tInterpolation models (trilinear is default interpolation model)",
                "\t\t0. nearest neighbor",
                "\t\t1. trilinear",
                "\n\t\t2. windowed sinc in original xy plane, linear along z",
                "\t\t3. windowed sinc in original xz plane. linear along y",
                "\t\t4. windowed sinc in original yz plane, linear along x",
                "\t\t5. 3D windowed sinc",
                "\n\t\t6. 3D windowed scanline sinc",
                "\t\t7. 3D unwindowed scanline sinc",
                "\n\t\t10. 3D scanline chirp-z",
                "\t\t11. scanline chirp-z in original xy plane, linear along z",
                "\t\t12. scanline chirp-z in original xz plane, linear along y",
                "\t\t13. scanline chirp-z in original yz plane, linear along x",
                "\n\tScanline models are only valid for moderate angles and don't allow "
                "perspective distortions",
                "\n\tWindowed models require appropriate half-window widths"});
}

// Models 0, 1, 7 and 10 to 13 take no widths, 2 to 4 two, 5 and 6 three; 8, 9 and above 13
// are refused.
int resliceModelWidths(unsigned model)
{
    // Traced examples: model 7 returns 0 here, though it would otherwise fall past the tests
    // below; 12 returns 0; 3 returns 2; 6 returns 3.
    if (model <= 1 || model == 7 || (model >= 10 && model <= 13))
        return 0;
    if (model <= 4)
        return 2;
    if (model <= 6)
        return 3;
    // Reached by 8, 9 and anything above 13; readCommon gets this function for its -n handling.
    return -1;
}

// One output axis set by -x, -y or -z.
struct OutputAxis
{
    // A dim of 0 means the axis was not given; mod_reslice treats any nonzero dim as a -x, -y or
    // -z option being present.
    unsigned dim = 0;
    float size = 0.0f;
    float shift = 0.0f;
};

// Shared options, filled by the reader's common handling, plus the -k flag and axis grids that
// only reslicing reads.
struct ResliceOptions
{
    CommonOptions common;
    bool keep = false;
    // Indexed 0, 1, 2 for x, y, z, as readOwnOption fills them.
    OutputAxis axis[3];
};

// dim (positive integer), size (float above 0), then an optional shift that is taken only when
// the next word is a float (probed without messages).
bool readAxis(OptionReader& reader, char letter, OutputAxis& axis)
{
    // Two words are required before anything is taken, so takeUnsigned and the take below both
    // have a word; a dim of 0 is refused just like a parse failure.
    bool valid = reader.remaining() >= 2 && takeUnsigned(reader, axis.dim) && axis.dim > 0;
    if (valid) {
        RGL_Error code = 0;
        axis.size = RGL_parse_float(reader.take(), &code);
        valid = code == 0 && axis.size > 0.0f;
    }
    if (!valid) {
        report(kUnit, __LINE__, "-%c must be followed by a positive integer and a positive number",
               letter);
        return false;
    }
    // Reset first, so a repeated -x with no shift does not keep the shift of an earlier one.
    axis.shift = 0.0f;
    if (reader.remaining() >= 1) {
        int code = 0;
        // The probe only peeks; a word that does not parse as a float stays for the option loop,
        // so "-x 128 1.5 -y 64 2" leaves "-y" unconsumed.
        const float shift = parse_float(reader.peek(), &code);
        if (code == 0) {
            axis.shift = shift;
            reader.take();
        }
    }
    return true;
}

bool readOwnOption(OptionReader& reader, const char* option, ResliceOptions& o)
{
    // Only the letter after '-' is looked at, so the rest of the word does not affect the choice.
    switch (option[1]) {
    case 'k': o.keep = true; return true;
    case 'x': return readAxis(reader, 'x', o.axis[0]);
    case 'y': return readAxis(reader, 'y', o.axis[1]);
    case 'z': return readAxis(reader, 'z', o.axis[2]);
    default: return reader.unparsable(option);
    }
}

bool readOptions(OptionReader& reader, ResliceOptions& o)
{
    while (!reader.atEnd()) {
        const char* option = nullptr;
        if (!reader.nextOption(option))
            return false;
        bool handled = false;
        // Shared options are tried first; handled says whether readCommon recognised the option,
        // and the widths callback tells -n how many half-widths to expect.
        const bool ok = reader.readCommon(option, resliceModelWidths, handled);
        // A recognised option fails on readCommon's result; an unrecognised one is passed to
        // readOwnOption, and either failure stops parsing.
        if (handled ? !ok : !readOwnOption(reader, option, o))
            return false;
    }
    return true;
}

}  // namespace

int mod_reslice(int argc, const char** argv)
{
    // argv[1] and argv[2], the parameter file and the output, must both exist.
    if (argc < 3) {
        // argc can be 0, so a fixed name stands in for the program.
        printResliceUsage(argc > 0 ? argv[0] : "reslice");
        return 1;
    }
    ResliceOptions o;
    // The reader writes shared options straight into o.common.
    OptionReader reader(kUnit, argc, argv, o.common);
    if (!readOptions(reader, o))
        return 1;
    const bool gridGiven = o.axis[0].dim > 0 || o.axis[1].dim > 0 || o.axis[2].dim > 0;
    if (gridGiven && o.keep) {
        report(kUnit, __LINE__, "-k flag cannot be used with the -x, -y or -z flag");
        return 1;
    }
    // Cubic voxels only when neither -k nor any axis was given; "-x 256 0.9" alone gives 0.
    const RGL_Boolean cubic = gridGiven || o.keep ? 0 : 1;
    const CommonOptions& c = o.common;
    const OutputAxis* a = o.axis;
    // frontEndResult turns the library's error code into this function's return value.
    return frontEndResult(RGL_do_reslice(
        argv[0], argv[1], argv[2], c.alternate, c.model, c.window, cubic,
        static_cast<double>(c.scale), c.multiplyFile, c.divideFile, c.overwrite, a[0].dim,
        a[0].size, a[0].shift, a[1].dim, a[1].size, a[1].shift, a[2].dim, a[2].size, a[2].shift));
}
