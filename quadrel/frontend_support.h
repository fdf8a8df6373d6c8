// Pieces shared by the command front ends of linear and warp registration: the option walk,
// the readers of the options both take, usage lines and the closing error report. Every message
// starts with the location prefix of the calling front end's unit, passed in as `unit`.
#pragma once

// Internal header: quadrel_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_QUADREL_INTERNALS
#error "internal header of the quadrel library: use its public headers instead"
#endif

#include <string>

#include "registration/rgl_types.h"

namespace frontend_support {

// Walks the option words after the three file names; each reader consumes its option's
// arguments and prints its own failure.
class OptionWalker
{
public:
    OptionWalker(const char* unit, int argc, const char** argv);
    virtual ~OptionWalker() = default;
    OptionWalker(const OptionWalker&) = delete;
    OptionWalker& operator=(const OptionWalker&) = delete;

    // False after the message of the first option that cannot be parsed; `not_an_option` is the
    // message (with one %s) for a word that does not begin with '-'.
    bool parse(const char* not_an_option);

protected:
    // Handles one option word (its arguments follow); false after its message.
    virtual bool parse_option(const char* option) = 0;

    int remaining() const { return argc_ - next_; }
    const char* take() { return argv_[next_++]; }
    // The next element when it exists and is not an option.
    const char* peek_value() const;

    bool fail(const char* message) const;  // prints "message\n"
    bool unparsable(const char* option) const;
    // -b1/-b2: three kernel widths; negative ones refused (and NaN too with `refuse_nan`).
    bool read_smoothing(char which, float* k, bool refuse_nan);
    // -c: a positive precision.
    bool read_precision(float* precision);
    // A file name argument; `missing` is the message when there is none.
    bool read_name(const char** target, const char* missing);
    // An unsigned argument; `message` when it is missing or not one.
    bool read_unsigned(unsigned int* target, const char* message);
    // -s: initial and final sampling and the decrement ratio.
    bool read_sampling(unsigned int (&sampling)[3]);
    // -t1/-t2: an integer threshold.
    bool read_threshold(char which, long int* threshold);

private:
    const char* unit_;
    int argc_;
    const char** argv_;
    int next_ = 4;
};

// True when the file's own name (after the last '/') contains ".img" or ".hdr", which the
// registration library refuses in a transform name; the folders it lies in do not count.
bool file_name_holds_analyze_suffix(const std::string& path);

// False after the message when the output's file name contains ".img" or ".hdr"
// (file_name_holds_analyze_suffix); `record` is the output's suffix (".rgl").
bool output_name_acceptable(const char* unit, const char* name, const char* record);

// The front end's exit status for the driver's code, reporting a failure; a failed
// allocation throws std::bad_alloc instead.
int finish(RGL_Error code);

// Usage lines of -b1, -b2 and -c with their defaults.
void print_smoothing_usage(const float* k1, const float* k2, float precision);

// Usage lines of -r, -s, -t1 and -t2 with their defaults.
void print_sampling_usage(unsigned int iterations, const unsigned int* sampling,
                          long int threshold1, long int threshold2);

}  // namespace frontend_support
