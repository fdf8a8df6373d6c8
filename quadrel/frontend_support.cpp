// Pieces shared by the registration front ends; see frontend_support.h.
#include "quadrel/frontend_support.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "registration/report_location.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_parse.h"

// A front-end message: the caller's location prefix, then the text on the same line.
#define FRONT_END_REPORT(unit, ...) \
    (::rgl_detail::print_location(unit, __LINE__), std::printf(__VA_ARGS__))

namespace frontend_support {

// Stores the pointers without copying: `argv` and `unit` must outlive the walker.
OptionWalker::OptionWalker(const char* unit, int argc, const char** argv)
    : unit_(unit), argc_(argc), argv_(argv)
{}

bool OptionWalker::parse(const char* not_an_option)
{
    // Starts at index 4 because element 0 is the program name and 1 to 3 are the three file names;
    // next_ is reset on each call, and parse_option moves it past the arguments it takes.
    for (next_ = 4; next_ < argc_;) {
        const char* option = argv_[next_++];
        // An empty word fails here too, its first character being the terminating zero.
        if (option[0] != '-') {
            FRONT_END_REPORT(unit_, not_an_option, option);
            return false;
        }
        if (!parse_option(option))
            return false;
    }
    return true;
}

// A negative number such as "-3" counts as an option here, so it is never returned as a value.
const char* OptionWalker::peek_value() const
{
    return (next_ < argc_ && argv_[next_][0] != '-') ? argv_[next_] : nullptr;
}

bool OptionWalker::fail(const char* message) const
{
    FRONT_END_REPORT(unit_, "%s\n", message);
    return false;
}

bool OptionWalker::unparsable(const char* option) const
{
    FRONT_END_REPORT(unit_, "Unable to parse %s\n", option);
    return false;
}

// All three words must remain before any is parsed. With `refuse_nan`, !(k >= 0) also refuses NaN;
// without it a NaN passes, since NaN < 0 is false. Widths already parsed stay written into `k`
// when a later one fails.
bool OptionWalker::read_smoothing(char which, float* k, bool refuse_nan)
{
    if (remaining() < 3) {
        FRONT_END_REPORT(unit_, "-b%c must be followed by three non-negative numbers\n", which);
        return false;
    }
    for (int axis = 0; axis < 3; ++axis) {
        RGL_Error code = 0;
        k[axis] = RGL_parse_float(take(), &code);
        const bool refused = refuse_nan ? !(k[axis] >= 0) : k[axis] < 0;
        if (code != 0 || refused) {
            FRONT_END_REPORT(unit_, "-b%c must be followed by three non-negative numbers\n", which);
            return false;
        }
    }
    return true;
}

bool OptionWalker::read_precision(float* precision)
{
    // Starting at an error code makes a missing argument fail with the same message; when nothing
    // remains, *precision is never read because the code test decides first.
    RGL_Error code = RGL_STRING_NOT_FLOAT_ERROR;
    if (remaining() >= 1)
        *precision = RGL_parse_float(take(), &code);
    if (code != 0 || !(*precision > 0))
        return fail("-c must be followed by a positive number");
    return true;
}

bool OptionWalker::read_name(const char** target, const char* missing)
{
    if (remaining() < 1)
        return fail(missing);
    *target = take();
    return true;
}

// The target is written only on success; a missing word fails through the error code set
// beforehand.
bool OptionWalker::read_unsigned(unsigned int* target, const char* message)
{
    RGL_Error code = RGL_STRING_NOT_UINT_ERROR;
    unsigned int value = 0;
    if (remaining() >= 1)
        value = RGL_parse_uint(take(), &code);
    if (code != 0)
        return fail(message);
    *target = value;
    return true;
}

// Refused unless all three are positive, the initial sampling is at least the final one, and a
// ratio of 1 comes only with equal samplings. Example: "-s 8 2 1" is refused, "-s 4 4 1" and "-s 8
// 2 2" are accepted. The values go into `sampling` only after every check passes.
bool OptionWalker::read_sampling(unsigned int (&sampling)[3])
{
    const char* message = "-s must be followed by three positive integers";
    if (remaining() < 3)
        return fail(message);
    unsigned int value[3];
    for (unsigned int& v : value) {
        RGL_Error code = 0;
        v = RGL_parse_uint(take(), &code);
        if (code != 0 || v == 0)
            return fail(message);
    }
    if (value[0] < value[1])
        return fail(
            "Final sampling (2nd argument after -s) cannot be larger than initial "
            "sampling (1st argument after -s)");
    if (value[2] == 1 && value[0] != value[1])
        return fail("Sampling decrement ratio (3rd argument after -s) must be larger than 1");
    for (int n = 0; n < 3; ++n)
        sampling[n] = value[n];
    return true;
}

// The same message covers a missing and an unparsable word; the threshold is written only on
// success.
bool OptionWalker::read_threshold(char which, long int* threshold)
{
    if (remaining() < 1) {
        FRONT_END_REPORT(unit_, "-t%c must be followed by an integer\n", which);
        return false;
    }
    RGL_Error code = 0;
    const long int value = RGL_parse_long(take(), &code);
    if (code != 0) {
        FRONT_END_REPORT(unit_, "-t%c must be followed by an integer\n", which);
        return false;
    }
    *threshold = value;
    return true;
}

// Only the part after the last '/' is searched, for the substrings anywhere in it. Example:
// "x.img/out.rgl" gives "out.rgl", false; "b.hdr.rgl" is true.
bool file_name_holds_analyze_suffix(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.find(".img") != std::string::npos || name.find(".hdr") != std::string::npos;
}

bool output_name_acceptable(const char* unit, const char* name, const char* record)
{
    if (!file_name_holds_analyze_suffix(name))
        return true;
    FRONT_END_REPORT(unit, "\nName of output %s file cannot contain %s or %s\n", record, ".img",
                     ".hdr");
    return false;
}

// Maps a zero code to status 0 and any other code to a printed report and status 1.
int finish(RGL_Error code)
{
    // Ends the run at the top with "out of memory", as any other allocation failure does.
    if (code == RGL_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();
    if (code != 0) {
        RGL_report_error(code);
        return 1;
    }
    return 0;
}

// %e prints each width in exponent form, e.g. 8 as 8.000000e+00.
void print_smoothing_usage(const float* k1, const float* k2, float precision)
{
    std::printf("\t[-b1 FWHM_x(%e) FWHM_y(%e) FWHM_z(%e)] (standard file)\n",
                static_cast<double>(k1[0]), static_cast<double>(k1[1]), static_cast<double>(k1[2]));
    std::printf("\t[-b2 FWHM_x(%e) FWHM_y(%e) FWHM_z(%e)] (reslice file)\n",
                static_cast<double>(k2[0]), static_cast<double>(k2[1]), static_cast<double>(k2[2]));
    std::printf("\t[-c convergence_threshold(%f)]\n", static_cast<double>(precision));
}

void print_sampling_usage(unsigned int iterations, const unsigned int* sampling,
                          long int threshold1, long int threshold2)
{
    // Prints the defaults passed in, one option per line.
    std::printf("\t[-r repeated_iterations(%u)]\n", iterations);
    std::printf("\t[-s initial_sampling(%u) final_sampling(%u) sampling_decrement_ratio(%u)]\n",
                sampling[0], sampling[1], sampling[2]);
    std::printf("\t[-t1 threshold_standard_file(%li)]\n", threshold1);
    std::printf("\t[-t2 threshold_reslice_file(%li)]\n", threshold2);
}

}  // namespace frontend_support
