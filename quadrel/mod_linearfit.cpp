// Command front end of linear registration, called in process with a command-line vector:
// parses and checks the options, then runs RGL_do_linearfit.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "quadrel/frontends.h"
#include "registration/detail/report_location.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_linearfit.h"
#include "registration/rgl_parse.h"

namespace {

const char* const kUnit = "mod_linearfit";

#define LINEAR_FRONT_END_REPORT(...) (RGL_PRINT_LOCATION(), std::printf(__VA_ARGS__))

// Option values, starting from the defaults of the usage text.
struct LinearFitOptions {
    unsigned int model = 0;
    bool model_given = false;
    float k1[3] = {0, 0, 0};
    float k2[3] = {0, 0, 0};
    float precision = 1e-5f;
    RGL_Boolean dynamic = 1;
    const char* standard_mask = nullptr;
    const char* reslice_mask = nullptr;
    const char* initialization_file = nullptr;
    const char* scaling_initialization_file = nullptr;
    const char* termination_file = nullptr;
    RGL_Boolean overwrite_termination = 0;
    const char* scaling_termination_file = nullptr;
    RGL_Boolean overwrite_scaling_termination = 0;
    unsigned int noprogtries = 5;
    RGL_Boolean posdefreq = 1;
    unsigned int partitions1 = 1;
    unsigned int partitions2 = 1;
    RGL_Boolean interaction = 1;
    unsigned int iterations = 25;
    unsigned int sampling[3] = {81, 1, 3};
    long int threshold1 = 7000;
    long int threshold2 = 7000;
    RGL_Boolean verbosity = 0;
    unsigned int costfxn = 1;
    RGL_Boolean zooming = 0;
};

void print_usage(const char* program)
{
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
    std::printf("\t[-b1 FWHM_x(%e) FWHM_y(%e) FWHM_z(%e)] (standard file)\n",
                static_cast<double>(defaults.k1[0]), static_cast<double>(defaults.k1[1]),
                static_cast<double>(defaults.k1[2]));
    std::printf("\t[-b2 FWHM_x(%e) FWHM_y(%e) FWHM_z(%e)] (reslice file)\n",
                static_cast<double>(defaults.k2[0]), static_cast<double>(defaults.k2[1]),
                static_cast<double>(defaults.k2[2]));
    std::printf("\t[-c convergence_threshold(%f)]\n", static_cast<double>(defaults.precision));
    for (const char* line :
         {"\t[-d] use static partitioning (like earlier versions)", "\t[-e1 standard_file_mask]",
          "\t[-e2 reslice_file_mask]", "\t[-f initialization_file]",
          "\t[-fs scaling_initialization_file]", "\t[-g termination_file [overwrite?(y/n)]]",
          "\t[-gs scaling_termination_file [overwrite?(y/n)]"})
        std::printf("%s\n", line);
    std::printf("\t[-h halt_after_(%u)_iterations_without_improvement]\n", defaults.noprogtries);
    std::printf("\t[-j] use non-positive definite Hessian matrices (not validated, use at your own "
                "risk)\n");
    std::printf("\t[-p1 segment_standard_file_into_(%u)_partitions]\n", defaults.partitions1);
    std::printf("\t[-p2 segment_reslice_file_into_(%u)_partitions]\n", defaults.partitions2);
    std::printf("\t[-q] assume non-interaction of spatial parameter derivatives\n");
    std::printf("\t[-r repeated_iterations(%u)]\n", defaults.iterations);
    std::printf("\t[-s initial_sampling(%u) final_sampling(%u) sampling_decrement_ratio(%u)]\n",
                defaults.sampling[0], defaults.sampling[1], defaults.sampling[2]);
    std::printf("\t[-t1 threshold_standard_file(%li)]\n", defaults.threshold1);
    std::printf("\t[-t2 threshold_reslice_file(%li)]\n", defaults.threshold2);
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
    for (unsigned int m : {6u, 7u, 9u, 12u, 15u, 23u, 24u, 25u, 26u, 28u})
        if (m == model)
            return true;
    return false;
}

// Walks the option words; each handler consumes its arguments and reports its own failure.
class OptionParser {
public:
    OptionParser(int argc, const char** argv, LinearFitOptions& options)
        : argc_(argc), argv_(argv), o_(options)
    {
    }

    // False after the message of the first option that cannot be parsed.
    bool parse()
    {
        for (next_ = 4; next_ < argc_;) {
            const char* option = argv_[next_++];
            if (option[0] != '-') {
                LINEAR_FRONT_END_REPORT(
                    "Unable to parse argument %s, which was expected to begin with a '-'\n",
                    option);
                return false;
            }
            if (!parse_option(option))
                return false;
        }
        return true;
    }

private:
    int argc_;
    const char** argv_;
    LinearFitOptions& o_;
    int next_ = 4;

    int remaining() const { return argc_ - next_; }
    const char* take() { return argv_[next_++]; }

    static bool unparsable(const char* option)
    {
        LINEAR_FRONT_END_REPORT("Unable to parse %s\n", option);
        return false;
    }

    bool parse_option(const char* option)
    {
        const char second = option[1] != '\0' ? option[2] : '\0';
        const bool side = second == '1' || second == '2';
        const bool plain_or_s = second == '\0' || second == 's';
        switch (option[1]) {
        case 'b': return side ? parse_smoothing(second) : unparsable(option);
        case 'c': return parse_precision();
        case 'd': o_.dynamic = 0; return true;
        case 'e': return side ? parse_mask(second) : unparsable(option);
        case 'f': return plain_or_s ? parse_initialization(second) : unparsable(option);
        case 'g': return plain_or_s ? parse_termination(second) : unparsable(option);
        case 'h': return parse_unsigned(&o_.noprogtries, "-h must be followed by a non-negative integer\n");
        case 'j': o_.posdefreq = 0; return true;
        case 'm': return parse_model();
        case 'p': return side ? parse_partitions(second) : unparsable(option);
        case 'q': o_.interaction = 0; return true;
        case 'r': return parse_unsigned(&o_.iterations, "-r must be followed by an unsigned integer\n");
        case 's': return parse_sampling();
        case 't': return side ? parse_threshold(second) : unparsable(option);
        case 'v': o_.verbosity = 1; return true;
        case 'x': return parse_cost();
        case 'z': o_.zooming = 1; return true;
        default: return unparsable(option);
        }
    }

    bool parse_smoothing(char which)
    {
        if (remaining() < 3) {
            LINEAR_FRONT_END_REPORT("-b%c must be followed by three non-negative numbers\n", which);
            return false;
        }
        float* k = which == '1' ? o_.k1 : o_.k2;
        for (int axis = 0; axis < 3; ++axis) {
            RGL_Error code = 0;
            k[axis] = RGL_parse_float(take(), &code);
            if (code != 0 || k[axis] < 0) {
                LINEAR_FRONT_END_REPORT("-b%c must be followed by three non-negative numbers\n",
                                        which);
                return false;
            }
        }
        return true;
    }

    bool parse_precision()
    {
        RGL_Error code = RGL_STRING_NOT_FLOAT_ERROR;
        if (remaining() >= 1)
            o_.precision = RGL_parse_float(take(), &code);
        if (code != 0 || !(o_.precision > 0)) {
            LINEAR_FRONT_END_REPORT("-c must be followed by a positive number\n");
            return false;
        }
        return true;
    }

    bool parse_mask(char which)
    {
        if (remaining() < 1) {
            LINEAR_FRONT_END_REPORT("An image file name must follow -e1 or -e2\n");
            return false;
        }
        (which == '1' ? o_.standard_mask : o_.reslice_mask) = take();
        return true;
    }

    bool parse_initialization(char which)
    {
        if (remaining() < 1) {
            LINEAR_FRONT_END_REPORT("An initialization parameter file name must follow -f or -fs\n");
            return false;
        }
        (which == 's' ? o_.scaling_initialization_file : o_.initialization_file) = take();
        return true;
    }

    bool parse_termination(char which)
    {
        if (remaining() < 1) {
            LINEAR_FRONT_END_REPORT("A termination parameter file name must follow -g or -gs\n");
            return false;
        }
        const char*& file = which == 's' ? o_.scaling_termination_file : o_.termination_file;
        RGL_Boolean& overwrite =
            which == 's' ? o_.overwrite_scaling_termination : o_.overwrite_termination;
        file = take();
        overwrite = 0;
        if (remaining() >= 1 && argv_[next_][0] != '-')
            overwrite = take()[0] == 'y' ? 1 : 0;
        return true;
    }

    bool parse_unsigned(unsigned int* value, const char* failure)
    {
        RGL_Error code = 0;
        if (remaining() >= 1)
            *value = RGL_parse_uint(take(), &code);
        else
            code = RGL_STRING_NOT_UINT_ERROR;
        if (code != 0) {
            LINEAR_FRONT_END_REPORT("%s", failure);
            return false;
        }
        return true;
    }

    bool parse_model()
    {
        unsigned int model = 0;
        if (!parse_unsigned(&model, "-m must be followed by a spatial transformation model from the menu\n"))
            return false;
        if (!valid_model(model)) {
            LINEAR_FRONT_END_REPORT("-m must be followed by a spatial transformation model from the menu\n");
            return false;
        }
        o_.model = model;
        o_.model_given = true;
        return true;
    }

    bool parse_partitions(char which)
    {
        if (remaining() < 1) {
            LINEAR_FRONT_END_REPORT("-p%c must be followed by a non-negative integer\n", which);
            return false;
        }
        RGL_Error code = 0;
        unsigned int& partitions = which == '1' ? o_.partitions1 : o_.partitions2;
        partitions = RGL_parse_uint(take(), &code);
        if (code != 0) {
            LINEAR_FRONT_END_REPORT("-p%c must be followed by a non-negative integer\n", which);
            return false;
        }
        return true;
    }

    bool parse_sampling()
    {
        if (remaining() < 3) {
            LINEAR_FRONT_END_REPORT("-s must be followed by three positive integers\n");
            return false;
        }
        for (unsigned int& value : o_.sampling) {
            RGL_Error code = 0;
            value = RGL_parse_uint(take(), &code);
            if (code != 0 || value == 0) {
                LINEAR_FRONT_END_REPORT("-s must be followed by three positive integers\n");
                return false;
            }
        }
        if (o_.sampling[0] < o_.sampling[1]) {
            LINEAR_FRONT_END_REPORT("Final sampling (2nd argument after -s) cannot be larger than "
                                    "initial sampling (1st argument after -s)\n");
            return false;
        }
        if (o_.sampling[2] == 1 && o_.sampling[0] != o_.sampling[1]) {
            LINEAR_FRONT_END_REPORT(
                "Sampling decrement ratio (3rd argument after -s) must be larger than 1\n");
            return false;
        }
        return true;
    }

    bool parse_threshold(char which)
    {
        if (remaining() < 1) {
            LINEAR_FRONT_END_REPORT("-t%c must be followed by an integer\n", which);
            return false;
        }
        RGL_Error code = 0;
        long int& threshold = which == '1' ? o_.threshold1 : o_.threshold2;
        threshold = RGL_parse_long(take(), &code);
        if (code != 0) {
            LINEAR_FRONT_END_REPORT("-t%c must be followed by an integer\n", which);
            return false;
        }
        return true;
    }

    bool parse_cost()
    {
        unsigned int cost = 0;
        const char* failure = "-x must be followed by a valid cost function number from the menu\n";
        if (!parse_unsigned(&cost, failure))
            return false;
        if (cost < 1 || cost > 3) {
            LINEAR_FRONT_END_REPORT("%s", failure);
            return false;
        }
        o_.costfxn = cost;
        return true;
    }
};

bool same_name(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The checks across options, after the loop; false after the message of the first failure.
bool check_combination(const char* program, const char* rgl_file, LinearFitOptions& o)
{
    if (!o.model_given) {
        LINEAR_FRONT_END_REPORT(
            "You must specify a spatial transformation model using the -m argument\n");
        std::printf("Type %s to see a list of models and usage\n", program);
        return false;
    }
    if (o.zooming && (o.standard_mask != nullptr || o.reslice_mask != nullptr))
        std::printf("WARNING: Using a mask file together with the -z option may not be a good idea\n");
    if (o.partitions1 == 0 && o.standard_mask != nullptr) {
        std::printf("WARNING: The standard file mask %s will be ignored because you have set the "
                    "standard file's number of partitions to zero\n",
                    o.standard_mask);
        o.standard_mask = nullptr;
    }
    if (o.partitions2 == 0 && o.reslice_mask != nullptr) {
        std::printf("WARNING: The reslice file mask %s will be ignored because you have set the "
                    "reslice file's number of partitions to zero\n",
                    o.reslice_mask);
        o.reslice_mask = nullptr;
    }
    if (o.costfxn != 1 && (o.partitions1 > 1 || o.partitions2 > 1)) {
        LINEAR_FRONT_END_REPORT("Only the ratio image uniformity cost function allows use of more "
                                "than one partition per file\n");
        return false;
    }
    if (o.costfxn != 3 && o.scaling_initialization_file != nullptr) {
        LINEAR_FRONT_END_REPORT("A scaling initialization file (%s) can only be used with the "
                                "scaled least squares cost function (-x 3)\n",
                                o.scaling_initialization_file);
        return false;
    }
    if (o.costfxn != 3 && o.scaling_termination_file != nullptr) {
        LINEAR_FRONT_END_REPORT("A scaling termination file (%s) can only be created with the "
                                "scaled least squares cost function (-x 3)\n",
                                o.scaling_termination_file);
        return false;
    }
    if (o.partitions1 == 0 && o.partitions2 == 0) {
        LINEAR_FRONT_END_REPORT(
            "Either the standard file or the reslice file must have at least 1 partition\n");
        return false;
    }
    if (same_name(o.termination_file, rgl_file)) {
        LINEAR_FRONT_END_REPORT("Cannot have two output files with the name: %s\n", o.termination_file);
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
    if (argc <= 5) {
        print_usage(argv[0]);
        return 1;
    }
    if (std::strstr(argv[3], ".img") != nullptr || std::strstr(argv[3], ".hdr") != nullptr) {
        LINEAR_FRONT_END_REPORT("\nName of output .rgl file cannot contain %s or %s\n", ".img",
                                ".hdr");
        return 1;
    }
    LinearFitOptions o;
    OptionParser parser(argc, argv, o);
    if (!parser.parse() || !check_combination(argv[0], argv[3], o))
        return 1;
    const RGL_Error code = RGL_do_linearfit(
        argv[0], o.model, argv[3], 1, argv[1], o.threshold1, o.k1[0], o.k1[1], o.k1[2],
        o.partitions1, o.dynamic, o.standard_mask, argv[2], o.threshold2, o.k2[0], o.k2[1],
        o.k2[2], o.partitions2, o.dynamic, o.reslice_mask, o.initialization_file,
        o.scaling_initialization_file, o.termination_file, o.overwrite_termination,
        o.scaling_termination_file, o.overwrite_scaling_termination, o.sampling[0], o.sampling[1],
        o.sampling[2], o.precision, o.iterations, o.noprogtries, o.interaction, o.verbosity,
        o.zooming, o.costfxn, o.posdefreq);
    if (code != 0) {
        RGL_report_error(code);
        return 1;
    }
    return 0;
}
