// Option grammar shared by the two reslicing command front ends (mod_warp_reslice, mod_reslice)
// and the silent float parser mod_reslice probes optional shifts with.
#ifndef QUADREL_RESLICE_FRONTEND_H
#define QUADREL_RESLICE_FRONTEND_H

#include <initializer_list>

#include "registration/rgl_types.h"

// A whole word as a single-precision float (the test of RGL_parse_float) without printing
// anything: the value and *errcode 0, or 0.0 and *errcode 3 (RGL_STRING_NOT_FLOAT_ERROR).
float parse_float(const char* str, int* errcode);

namespace reslice_frontend {

// Settings both front ends share, at their defaults.
struct CommonOptions
{
    const char* alternate = nullptr;
    RGL_Boolean overwrite = 0;
    float scale = 1.0f;
    const char* multiplyFile = nullptr;
    const char* divideFile = nullptr;
    unsigned model = 1;
    unsigned window[3] = {0, 0, 0};
};

// Half-window widths an interpolation model takes (0, 2 or 3), or -1 for a model the front end
// refuses.
typedef int (*WidthsOfModel)(unsigned model);

// Prints "unit: line: " and the message; a message without its own line end gets one.
void report(const char* unit, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Prints each item on its own line (an item that ends in "\n" as it stands); "%s" in an item
// is filled with the program name.
void printUsage(const char* program, std::initializer_list<const char*> items);

// Walks argv from element 3 on; each handler consumes the option's arguments and prints the
// message of its first problem (returning false).
class OptionReader
{
public:
    OptionReader(const char* unit, int argc, const char** argv, CommonOptions& options)
        : unit_(unit), argc_(argc), argv_(argv), options_(options)
    {}

    bool atEnd() const { return next_ >= argc_; }
    // The next option word; false (after the message) when it does not begin with '-'.
    bool nextOption(const char*& option);

    // The options both front ends know: -a, -o, -d/-df, -s/-sf and -n (with `widths`).
    // `handled` false when the letter is not one of them (the caller then tries its own).
    bool readCommon(const char* option, WidthsOfModel widths, bool& handled);
    bool unparsable(const char* option);

    int remaining() const { return argc_ - next_; }
    const char* peek() const { return argv_[next_]; }
    const char* take() { return argv_[next_++]; }
    const char* unit() const { return unit_; }

private:
    bool readAlternate();
    bool readScale(char letter);
    bool readScaleFile(char letter);
    bool readModel(WidthsOfModel widths);
    bool readWidths(unsigned model, int count);

    const char* unit_;
    int argc_;
    const char** argv_;
    CommonOptions& options_;
    int next_ = 3;
};

// Reads the unsigned word at the reader's position; false when there is none or the registration
// library's parser refuses it (it prints its own message then).
bool takeUnsigned(OptionReader& reader, unsigned& value);

// The driver's result as the front end's: 0 for success, otherwise the library's report and 1
// (frontend_support::finish, which throws std::bad_alloc for a failed allocation).
int frontEndResult(RGL_Error code);

}  // namespace reslice_frontend

#endif
