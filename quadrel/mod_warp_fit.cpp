// Command front end of polynomial warp registration, called in process with a command-line
// vector: parses and checks the options, then runs RGL_do_warp_fit.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "quadrel/frontend_support.h"
#include "quadrel/frontends.h"
#include "registration/report_location.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_parse.h"
#include "registration/rgl_warpfit.h"

namespace {

// Unit name passed to the option walker so its messages name this front end.
const char* const kUnit = "mod_warp_fit";

// Comma expression: the source location is printed first, then the printf-style message.
#define WARP_FRONT_END_REPORT(...) (RGL_PRINT_LOCATION(), std::printf(__VA_ARGS__))

// Option values, starting from the defaults of the usage text.
struct WarpFitOptions
{
    // imodel and fmodel stay 0 unless parse_model succeeds, and model_given records that it did;
    // mod_warp_fit refuses to run without it.
    unsigned int imodel = 0;
    unsigned int fmodel = 0;
    bool model_given = false;
    float k1[3] = {0, 0, 0};
    float k2[3] = {0, 0, 0};
    float precision = 0.5f;
    const char* standard_mask = nullptr;
    const char* reslice_mask = nullptr;
    const char* initialization_file = nullptr;
    const char* scaling_initialization_file = nullptr;
    const char* scaling_termination_file = nullptr;
    // Set only when the word after the -gs file name starts with 'y'.
    RGL_Boolean overwrite_scaling_termination = 0;
    // Halt count for -h; print_usage shows this default.
    unsigned int noprogtries = 2;
    RGL_Boolean intermediate = 0;
    // Starts at 1; -j clears it.
    RGL_Boolean posdefreq = 1;
    const char* lesion_file = nullptr;
    RGL_Boolean interaction = 1;
    unsigned int iterations = 50;
    // Default sampling values; the usage text takes them from here.
    unsigned int sampling[3] = {81, 9, 3};
    long int threshold1 = 7000;
    long int threshold2 = 7000;
    RGL_Boolean verbosity = 0;
};

// Menu numbers 1 to 12 and, in kMenu2D, 21 to 32 are the ranges valid_model accepts.
const char* const kMenu3D[] = {
    "\t\t\t 1. first order linear 12 parameter model",
    "\t\t\t 2. second order nonlinear 30 parameter model",
    "\t\t\t 3. third order nonlinear 60 parameter model",
    "\t\t\t 4. fourth order nonlinear 105 parameter model",
    "\t\t\t 5. fifth order nonlinear 168 parameter model",
    "\t\t\t 6. sixth order nonlinear 252 parameter model",
    "\t\t\t 7. seventh order nonlinear 360 parameter model",
    "\t\t\t 8. eighth order nonlinear 495 parameter model",
    "\t\t\t 9. ninth order nonlinear 660 parameter model",
    "\t\t\t 10. tenth order nonlinear 858 parameter model",
    "\t\t\t 11. eleventh order nonlinear 1092 parameter model",
    "\t\t\t 12. twelfth order nonlinear 1365 parameter model",
};

const char* const kMenu2D[] = {
    "\t\t\t 21. first order linear 6 parameter model",
    "\t\t\t 22. second order nonlinear 12 parameter model",
    "\t\t\t 23. third order nonlinear 20 parameter model",
    "\t\t\t 24. fourth order nonlinear 30 parameter model",
    "\t\t\t 25. fifth order nonlinear 42 parameter model",
    "\t\t\t 26. sixth order nonlinear 56 parameter model",
    "\t\t\t 27. seventh order nonlinear 72 parameter model",
    "\t\t\t 28. eighth order nonlinear 90 parameter model",
    "\t\t\t 29. ninth order nonlinear 110 parameter model",
    "\t\t\t 30. tenth order nonlinear 132 parameter model",
    "\t\t\t 31. eleventh order nonlinear 156 parameter model",
    "\t\t\t 32. twelfth order nonlinear 182 parameter model",
};

void print_lines(std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
        std::printf("%s\n", line);
}

void print_usage(const char* program)
{
    // A default-built options struct supplies the defaults shown, so the usage text stays in step
    // with the initializers above.
    const WarpFitOptions defaults;
    std::printf(
        "\nUsage:%s standard_file reslice_file .warp_out -m model_menu_number "
        "[final_model_menu_number] [options]\n",
        program);
    print_lines({"\tModel Menu:", "\t\t3-D models:"});
    for (const char* line : kMenu3D)
        std::printf("%s\n", line);
    print_lines({"", "\t\t2-D models:"});
    for (const char* line : kMenu2D)
        std::printf("%s\n", line);
    print_lines({"", "\n\toptions: (defaults in parentheses)"});
    frontend_support::print_smoothing_usage(defaults.k1, defaults.k2, defaults.precision);
    print_lines({"\t[-e1 standard_file_mask]", "\t[-e2 reslice_file_mask]",
                 "\t[-f initialization_warp_file]", "\t[-fs scaling_initialization_file]",
                 "\t[-gs scaling_termination_file [overwrite?(y/n)]"});
    std::printf("\t[-h halt_after_(%u)_iterations_without_improvement]\n", defaults.noprogtries);
    print_lines(
        {"\t[-i] write out intermediate .warp files for each incremental model (append "
         "_model_number and allow overwriting)",
         "\t[-j] use non-positive definite Hessian matrices (not validated, use at your "
         "own risk)",
         "\t[-l lesion_file]", "\t[-q] assume non-interaction of spatial parameter derivatives"});
    frontend_support::print_sampling_usage(defaults.iterations, defaults.sampling,
                                           defaults.threshold1, defaults.threshold2);
    print_lines({"\t[-v] verbose reporting of interim results"});
}

bool valid_model(unsigned int model)
{
    // Accepts 1 to 12 (3-D) and 21 to 32 (2-D); 13 to 20 and 0 are refused.
    return (model >= 1 && model <= 12) || (model >= 21 && model <= 32);
}

bool two_dimensional(unsigned int model)
{
    // Meaningful only after valid_model: any valid model above 12 is in the 2-D range 21 to 32.
    return model > 12;
}

// The options of warp registration; each handler consumes its arguments and reports its own
// failure.
class OptionParser : public frontend_support::OptionWalker
{
public:
    // Keeps a reference to options, so they must outlive the parser.
    OptionParser(int argc, const char** argv, WarpFitOptions& options)
        : OptionWalker(kUnit, argc, argv), o_(options)
    {}

    // False after the message of the first option that cannot be parsed.
    bool parse()
    {
        // The message passed on to the walker for a word that does not start with '-'.
        return OptionWalker::parse(
            "Unable to parse argument %s, which was expected to being with a '-'\n");
    }

private:
    WarpFitOptions& o_;

    bool parse_option(const char* option) override
    {
        // option[2] is read only when option[1] is not the terminator, so a bare "-" never reads
        // past its end; for "-e1" second is '1', for "-f" it is '\0'.
        const char second = option[1] != '\0' ? option[2] : '\0';
        // For -b, -e and -t the third character picks the standard side (1) or the reslice side
        // (2).
        const bool side = second == '1' || second == '2';
        switch (option[1]) {
        case 'b':
            return side ? read_smoothing(second, second == '1' ? o_.k1 : o_.k2, true)
                        : unparsable(option);
        case 'c': return read_precision(&o_.precision);
        case 'e':
            return side ? read_name(second == '1' ? &o_.standard_mask : &o_.reslice_mask,
                                    "An image file name must follow -e1 or -e2")
                        : unparsable(option);
        // Accepts "-f" and "-fs" only; "-fx" is refused.
        case 'f':
            if (second != '\0' && second != 's')
                return unparsable(option);
            return read_name(
                second == 's' ? &o_.scaling_initialization_file : &o_.initialization_file,
                "An initialization parameter file name must follow -f or -fs");
        // Only "-gs" is accepted; a plain "-g" is refused.
        case 'g': return second == 's' ? parse_scaling_termination() : unparsable(option);
        case 'h':
            return read_unsigned(&o_.noprogtries, "-h must be followed by a non-negative integer");
        case 'i': o_.intermediate = 1; return true;
        case 'j': o_.posdefreq = 0; return true;
        case 'l': return read_name(&o_.lesion_file, "An image file name must follow -l");
        case 'm': return parse_model();
        case 'q': o_.interaction = 0; return true;
        case 'r':
            return read_unsigned(&o_.iterations, "-r must be followed by a non-negative integer");
        case 's': return read_sampling(o_.sampling);
        case 't':
            return side ? read_threshold(second, second == '1' ? &o_.threshold1 : &o_.threshold2)
                        : unparsable(option);
        case 'v': o_.verbosity = 1; return true;
        default: return unparsable(option);
        }
    }

    bool parse_scaling_termination()
    {
        if (!read_name(&o_.scaling_termination_file,
                       "A termination parameter file name must follow -gs"))
            return false;
        // A following non-option word is always consumed as the answer, but only one starting with
        // 'y' grants overwrite; "n" or any other word is swallowed with no effect.
        if (const char* answer = peek_value()) {
            take();
            if (answer[0] == 'y')
                o_.overwrite_scaling_termination = 1;
        }
        return true;
    }

    bool parse_model()
    {
        const char* menu =
            "-m must be followed by a spatial transformation model number from "
            "the menu";
        // Starts as an error so that, with no word left, the check below fails without any parse.
        RGL_Error code = RGL_STRING_NOT_UINT_ERROR;
        unsigned int first = 0;
        if (remaining() >= 1)
            first = RGL_parse_uint(take(), &code);
        if (code != 0 || !valid_model(first))
            return fail(menu);
        // No second model word means one model: it becomes the final model, and the initial model
        // is the first of its family, e.g. "-m 3" gives 1 to 3 and "-m 24" gives 21 to 24.
        const char* more = peek_value();
        if (more == nullptr) {
            o_.fmodel = first;
            o_.imodel = two_dimensional(first) ? 21 : 1;
            o_.model_given = true;
            return true;
        }
        take();
        // code is overwritten by this parse, so the earlier success does not carry over.
        const unsigned int second = RGL_parse_uint(more, &code);
        if (code != 0 || !valid_model(second))
            return fail(
                "when two arguments not preceeded by '-' follow -m, both arguments must "
                "be spatial transformation model numbers from the menu");
        // Both models must be 3-D or both 2-D; "-m 2 22" is refused.
        if (two_dimensional(first) != two_dimensional(second)) {
            WARP_FRONT_END_REPORT("Initial model %u is incompatible with a final model of %u\n",
                                  first, second);
            return false;
        }
        // The final model may equal the initial one but not be lower; "-m 5 3" is refused.
        if (second < first) {
            WARP_FRONT_END_REPORT("Final model %u should not be lower than initial model %u\n",
                                  second, first);
            return false;
        }
        o_.imodel = first;
        o_.fmodel = second;
        o_.model_given = true;
        return true;
    }
};

}  // namespace

int mod_warp_fit(int argc, const char** argv)
{
    // At least six words are needed: program, three files, -m and a model number.
    if (argc <= 5) {
        print_usage(argv[0]);
        return 1;
    }
    const char* warp_file = argv[3];
    // The output name is checked against the ".warp" suffix before any options are parsed.
    if (!frontend_support::output_name_acceptable(kUnit, warp_file, ".warp"))
        return 1;
    WarpFitOptions o;
    OptionParser parser(argc, argv, o);
    if (!parser.parse())
        return 1;
    if (!o.model_given) {
        WARP_FRONT_END_REPORT(
            "You must specify a spatial transformation model using the -m "
            "argument\n");
        WARP_FRONT_END_REPORT("Type %s to see a list of models and usage\n", argv[0]);
        return 1;
    }
    // Compared as strings, so the same file written under a different name is not caught.
    if (o.scaling_termination_file != nullptr &&
        std::strcmp(o.scaling_termination_file, warp_file) == 0) {
        WARP_FRONT_END_REPORT("Cannot have two output files with the name: %s\n", warp_file);
        return 1;
    }
    // With equal models, e.g. "-m 3 3 -i", there are no incremental models, so the flag is cleared
    // after the warning.
    if (o.intermediate && o.imodel == o.fmodel) {
        std::printf(
            "WARNING: -i flag has no effect when the initial and final models are "
            "identical\n");
        o.intermediate = 0;
    }
    const RGL_Error code = RGL_do_warp_fit(
        argv[0], o.imodel, o.fmodel, warp_file, 1, argv[1], o.threshold1, o.k1[0], o.k1[1], o.k1[2],
        o.standard_mask, argv[2], o.threshold2, o.k2[0], o.k2[1], o.k2[2], o.reslice_mask,
        o.lesion_file, o.initialization_file, o.scaling_initialization_file,
        o.scaling_termination_file, o.overwrite_scaling_termination, o.sampling[0], o.sampling[1],
        o.sampling[2], o.precision, o.iterations, o.noprogtries, o.interaction, o.verbosity,
        o.intermediate, o.posdefreq);
    // finish turns the library's error code into this function's return value.
    return frontend_support::finish(code);
}
