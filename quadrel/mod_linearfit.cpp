// Command front end of linear registration, called in process with a command-line vector:
// parses and checks the options, then runs RGL_do_linearfit.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "quadrel/frontend_support.h"
#include "quadrel/frontends.h"
#include "registration/report_location.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_linearfit.h"
#include "registration/rgl_parse.h"

namespace {

// Unit name handed to OptionWalker and to output_name_acceptable for this front end.
const char* const kUnit = "mod_linearfit";

// Prints the source location first and then the message, as one comma expression, so the macro
// works wherever an expression fits.
#define LINEAR_FRONT_END_REPORT(...) (RGL_PRINT_LOCATION(), std::printf(__VA_ARGS__))

// Option values, starting from the defaults of the usage text.
struct LinearFitOptions
{
    // 0 is not a menu model. model_given records that -m was seen, and check_combination refuses a
    // run without it.
    unsigned int model = 0;
    bool model_given = false;
    // Smoothing values for the standard file (k1, from -b1) and the reslice file (k2, from -b2),
    // passed per file to RGL_do_linearfit.
    float k1[3] = {0, 0, 0};
    float k2[3] = {0, 0, 0};
    float precision = 1e-5f;
    // RGL_Boolean flags hold 0 or 1. -d clears dynamic, and the one value is passed for both
    // files.
    RGL_Boolean dynamic = 1;
    // File options stay nullptr when not given, and that null is passed on as "no such file".
    const char* standard_mask = nullptr;
    const char* reslice_mask = nullptr;
    const char* initialization_file = nullptr;
    const char* scaling_initialization_file = nullptr;
    const char* termination_file = nullptr;
    // The overwrite answers default to no, and parse_termination resets them to 0 each time -g or
    // -gs appears.
    RGL_Boolean overwrite_termination = 0;
    const char* scaling_termination_file = nullptr;
    RGL_Boolean overwrite_scaling_termination = 0;
    unsigned int noprogtries = 5;
    RGL_Boolean posdefreq = 1;
    // A count of 0 for one file drops that file's mask in check_combination. Both 0 is refused,
    // and more than 1 is allowed only with cost function 1.
    unsigned int partitions1 = 1;
    unsigned int partitions2 = 1;
    RGL_Boolean interaction = 1;
    unsigned int iterations = 25;
    // Three sampling values passed in order to RGL_do_linearfit; print_sampling_usage shows the
    // same defaults.
    unsigned int sampling[3] = {81, 1, 3};
    long int threshold1 = 7000;
    long int threshold2 = 7000;
    RGL_Boolean verbosity = 0;
    // 1 is ratio image uniformity, 2 least squares, 3 least squares with intensity rescaling, as
    // the usage menu lists them.
    unsigned int costfxn = 1;
    RGL_Boolean zooming = 0;
};

void print_usage(const char* program)
{
    // The defaults shown come from a default-built LinearFitOptions, so the usage text follows the
    // struct's initial values.
    const LinearFitOptions defaults;
    std::printf("\nUsage:%s standard_file reslice_file rgl_out -m model_menu_number [options]\n",
                program);
    for (const char* line :
         {"\tModel Menu:", "\t\t3-D models:", "\t\t\t 6. rigid body 6 parameter model",
          "\t\t\t 7. global rescale 7 parameter model",
          "\t\t\t 9. traditional 9 parameter model (std must be on AC-PC line)",
          "\t\t\t12. affine 12 parameter model", "\t\t\t15. perspective 15 parameter model",
          "\n\t\t2-D models (constrained to in-plane, no interpolation):",
          "\t\t\t23. 2-D rigid body 3 parameter model",
          "\t\t\t24. 2-D global rescale 4 parameter model",
          "\t\t\t25. 2-D affine/fixed determinant 5 parameter model",
          "\t\t\t26. 2-D affine 6 parameter model", "\t\t\t28. 2-D perspective 8 parameter model",
          "", "\n\toptions: (defaults in parentheses)"})
        std::printf("%s\n", line);
    frontend_support::print_smoothing_usage(defaults.k1, defaults.k2, defaults.precision);
    for (const char* line :
         {"\t[-d] use static partitioning (like earlier versions)", "\t[-e1 standard_file_mask]",
          "\t[-e2 reslice_file_mask]", "\t[-f initialization_file]",
          "\t[-fs scaling_initialization_file]", "\t[-g termination_file [overwrite?(y/n)]]",
          "\t[-gs scaling_termination_file [overwrite?(y/n)]"})
        std::printf("%s\n", line);
    std::printf("\t[-h halt_after_(%u)_iterations_without_improvement]\n", defaults.noprogtries);
    std::printf(
        "\t[-j] use non-positive definite Hessian matrices (not validated, use at your own "
        "risk)\n");
    std::printf("\t[-p1 segment_standard_file_into_(%u)_partitions]\n", defaults.partitions1);
    std::printf("\t[-p2 segment_reslice_file_into_(%u)_partitions]\n", defaults.partitions2);
    std::printf("\t[-q] assume non-interaction of spatial parameter derivatives\n");
    frontend_support::print_sampling_usage(defaults.iterations, defaults.sampling,
                                           defaults.threshold1, defaults.threshold2);
    std::printf("\t[-v] verbose reporting of interim results\n");
    std::printf("\t[-x cost_function(%u)]\n", defaults.costfxn);
    for (const char* line :
         {"\t\t1. standard deviation of ratio image", "\t\t2. least squares",
          "\t\t3. least squares with intensity rescaling",
          "\t[-z] (no additional argument; turns on pre-alignment interpolation)"})
        std::printf("%s\n", line);
}

bool valid_model(unsigned int model)
{
    // Only the model numbers in the usage menu pass; any other value, 0 included, is refused.
    for (unsigned int m : {6u, 7u, 9u, 12u, 15u, 23u, 24u, 25u, 26u, 28u})
        if (m == model)
            return true;
    return false;
}

// The options of linear registration; each handler consumes its arguments and reports its own
// failure.
class OptionParser : public frontend_support::OptionWalker
{
public:
    OptionParser(int argc, const char** argv, LinearFitOptions& options)
        : OptionWalker(kUnit, argc, argv), o_(options)
    {}

    // False after the message of the first option that cannot be parsed.
    bool parse()
    {
        return OptionWalker::parse(
            "Unable to parse argument %s, which was expected to begin with a '-'\n");
    }

private:
    LinearFitOptions& o_;

    bool parse_option(const char* option) override
    {
        // option[2] is read only when option[1] is not the terminator, so a lone "-" does not read
        // past its end. side marks the -x1/-x2 forms and plain_or_s the -x/-xs forms. For example,
        // "-e2" sends the name to reslice_mask, while "-e" or "-e3" is unparsable.
        const char second = option[1] != '\0' ? option[2] : '\0';
        const bool side = second == '1' || second == '2';
        const bool plain_or_s = second == '\0' || second == 's';
        switch (option[1]) {
        case 'b':
            // Only -b1 and -b2 exist; a bare -b is unparsable.
            return side ? read_smoothing(second, second == '1' ? o_.k1 : o_.k2, false)
                        : unparsable(option);
        case 'c': return read_precision(&o_.precision);
        // Flag options take no argument and cannot fail.
        case 'd': o_.dynamic = 0; return true;
        case 'e':
            return side ? read_name(second == '1' ? &o_.standard_mask : &o_.reslice_mask,
                                    "An image file name must follow -e1 or -e2")
                        : unparsable(option);
        case 'f':
            return plain_or_s ? read_name(second == 's' ? &o_.scaling_initialization_file
                                                        : &o_.initialization_file,
                                          "An initialization parameter file name must follow -f "
                                          "or -fs")
                              : unparsable(option);
        // -g and -gs are accepted; -g1 or -g2 is unparsable.
        case 'g': return plain_or_s ? parse_termination(second) : unparsable(option);
        case 'h':
            return read_unsigned(&o_.noprogtries, "-h must be followed by a non-negative integer");
        case 'j': o_.posdefreq = 0; return true;
        case 'm': return parse_model();
        case 'p': return side ? parse_partitions(second) : unparsable(option);
        case 'q': o_.interaction = 0; return true;
        case 'r':
            return read_unsigned(&o_.iterations, "-r must be followed by an unsigned integer");
        case 's': return read_sampling(o_.sampling);
        case 't':
            return side ? read_threshold(second, second == '1' ? &o_.threshold1 : &o_.threshold2)
                        : unparsable(option);
        case 'v': o_.verbosity = 1; return true;
        case 'x': return parse_cost();
        case 'z': o_.zooming = 1; return true;
        default: return unparsable(option);
        }
    }

    // -g/-gs: the file name and an optional overwrite answer (not overwriting without one).
    bool parse_termination(char which)
    {
        // The references pick which pair of fields to fill, so one body serves both -g and -gs.
        const char*& file = which == 's' ? o_.scaling_termination_file : o_.termination_file;
        RGL_Boolean& overwrite =
            which == 's' ? o_.overwrite_scaling_termination : o_.overwrite_termination;
        if (!read_name(&file, "A termination parameter file name must follow -g or -gs"))
            return false;
        // The answer is reset before the optional argument is looked at. Only a first character of
        // 'y' means overwrite, so "yes" counts but "Y" does not.
        overwrite = 0;
        if (peek_value() != nullptr)
            overwrite = take()[0] == 'y' ? 1 : 0;
        return true;
    }

    bool parse_model()
    {
        const char* menu = "-m must be followed by a spatial transformation model from the menu";
        unsigned int model = 0;
        // read_unsigned reports its own failure; a number outside the menu gets the same message
        // through fail.
        if (!read_unsigned(&model, menu))
            return false;
        if (!valid_model(model))
            return fail(menu);
        o_.model = model;
        o_.model_given = true;
        return true;
    }

    bool parse_partitions(char which)
    {
        // Checked before take(), so a missing count is reported rather than read.
        if (remaining() < 1) {
            LINEAR_FRONT_END_REPORT("-p%c must be followed by a non-negative integer\n", which);
            return false;
        }
        RGL_Error code = 0;
        unsigned int& partitions = which == '1' ? o_.partitions1 : o_.partitions2;
        partitions = RGL_parse_uint(take(), &code);
        // Any parse error from the library ends option parsing with false.
        if (code != 0) {
            LINEAR_FRONT_END_REPORT("-p%c must be followed by a non-negative integer\n", which);
            return false;
        }
        return true;
    }

    bool parse_cost()
    {
        unsigned int cost = 0;
        const char* failure = "-x must be followed by a valid cost function number from the menu";
        if (!read_unsigned(&cost, failure))
            return false;
        // Only menu entries 1 to 3 pass; 0 is refused as well.
        if (cost < 1 || cost > 3)
            return fail(failure);
        o_.costfxn = cost;
        return true;
    }
};

bool same_name(const char* a, const char* b)
{
    // A missing name on either side never counts as a clash.
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The checks across options, after the loop; false after the message of the first failure.
bool check_combination(const char* program, const char* rgl_file, LinearFitOptions& o)
{
    // The order matters. The mask warnings clear masks before the later checks look at them, and
    // the first refusal ends the checks.
    if (!o.model_given) {
        LINEAR_FRONT_END_REPORT(
            "You must specify a spatial transformation model using the -m argument\n");
        std::printf("Type %s to see a list of models and usage\n", program);
        return false;
    }
    // Only a warning; the run goes on.
    if (o.zooming && (o.standard_mask != nullptr || o.reslice_mask != nullptr))
        std::printf(
            "WARNING: Using a mask file together with the -z option may not be a good idea\n");
    if (o.partitions1 == 0 && o.standard_mask != nullptr) {
        std::printf(
            "WARNING: The standard file mask %s will be ignored because you have set the "
            "standard file's number of partitions to zero\n",
            o.standard_mask);
        // With the pointer cleared, RGL_do_linearfit receives no mask for the standard file.
        o.standard_mask = nullptr;
    }
    if (o.partitions2 == 0 && o.reslice_mask != nullptr) {
        std::printf(
            "WARNING: The reslice file mask %s will be ignored because you have set the "
            "reslice file's number of partitions to zero\n",
            o.reslice_mask);
        o.reslice_mask = nullptr;
    }
    // For example, -x 2 with -p1 4 is refused; with cost function 1 any partition count passes.
    if (o.costfxn != 1 && (o.partitions1 > 1 || o.partitions2 > 1)) {
        LINEAR_FRONT_END_REPORT(
            "Only the ratio image uniformity cost function allows use of more "
            "than one partition per file\n");
        return false;
    }
    if (o.costfxn != 3 && o.scaling_initialization_file != nullptr) {
        LINEAR_FRONT_END_REPORT(
            "A scaling initialization file (%s) can only be used with the "
            "scaled least squares cost function (-x 3)\n",
            o.scaling_initialization_file);
        return false;
    }
    if (o.costfxn != 3 && o.scaling_termination_file != nullptr) {
        LINEAR_FRONT_END_REPORT(
            "A scaling termination file (%s) can only be created with the "
            "scaled least squares cost function (-x 3)\n",
            o.scaling_termination_file);
        return false;
    }
    // Checked after the mask warnings, so a user who gave masks and two zero counts sees both
    // warnings and then this refusal.
    if (o.partitions1 == 0 && o.partitions2 == 0) {
        LINEAR_FRONT_END_REPORT(
            "Either the standard file or the reslice file must have at least 1 partition\n");
        return false;
    }
    // rgl_file is argv[3]. Output names are compared as exact strings, so only identical spellings
    // clash.
    if (same_name(o.termination_file, rgl_file)) {
        LINEAR_FRONT_END_REPORT("Cannot have two output files with the name: %s\n",
                                o.termination_file);
        return false;
    }
    if (same_name(o.scaling_termination_file, rgl_file) ||
        same_name(o.scaling_termination_file, o.termination_file)) {
        LINEAR_FRONT_END_REPORT("Cannot have two output files with the name: %s\n",
                                o.scaling_termination_file);
        return false;
    }
    return true;
}

}  // namespace

int align_linear_main(int argc, const char** argv)
{
    // argc must be at least 6: program name, standard file, reslice file, output, -m and its
    // number. Anything shorter prints the usage and returns 1.
    if (argc <= 5) {
        print_usage(argv[0]);
        return 1;
    }
    // The output name is checked against the .rgl extension before any option is parsed.
    if (!frontend_support::output_name_acceptable(kUnit, argv[3], ".rgl"))
        return 1;
    LinearFitOptions o;
    OptionParser parser(argc, argv, o);
    if (!parser.parse() || !check_combination(argv[0], argv[3], o))
        return 1;
    // Arguments go per file in the same order: the standard file (argv[1]) with threshold1, k1,
    // partitions1 and its mask, then the reslice file (argv[2]) with the second set. dynamic is
    // passed for both files.
    const RGL_Error code = RGL_do_linearfit(
        argv[0], o.model, argv[3], 1, argv[1], o.threshold1, o.k1[0], o.k1[1], o.k1[2],
        o.partitions1, o.dynamic, o.standard_mask, argv[2], o.threshold2, o.k2[0], o.k2[1], o.k2[2],
        o.partitions2, o.dynamic, o.reslice_mask, o.initialization_file,
        o.scaling_initialization_file, o.termination_file, o.overwrite_termination,
        o.scaling_termination_file, o.overwrite_scaling_termination, o.sampling[0], o.sampling[1],
        o.sampling[2], o.precision, o.iterations, o.noprogtries, o.interaction, o.verbosity,
        o.zooming, o.costfxn, o.posdefreq);
    return frontend_support::finish(code);
}
