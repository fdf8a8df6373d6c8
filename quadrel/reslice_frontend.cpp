/*
 * Parses the options of the reslicing front ends. parse_float reads a number without printing, and
 * report and printUsage write messages and help to standard output. An OptionReader walks argv
 * from element 3. readCommon dispatches on the option's second letter to handlers that take their
 * own arguments and fill the shared CommonOptions; it leaves `handled` false for letters the
 * caller must parse itself.
 */
#include "quadrel/reslice_frontend.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quadrel/frontend_support.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_parse.h"

namespace {

// The range limits of a single-precision float: larger magnitudes overflow, and nonzero magnitudes
// below the smaller bound would lose precision as subnormals.
constexpr double kLargestFloat = 3.4028234663852886e38;
constexpr double kSmallestNormalFloat = 1.1754943508222875e-38;

}  // namespace

float parse_float(const char* str, int* errcode)
{
    // strtod sets errno only on a range error, so it is cleared first so that an earlier errno
    // cannot refuse a good word.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(str, &end);
    const double magnitude = std::fabs(value);
    // A word is refused for trailing text ("1.5x"), overflow ("1e39"), a nonzero value below the
    // normal range ("1e-40") or a range error; "0" passes because the underflow test skips zero.
    const bool refused = *end != '\0' || magnitude > kLargestFloat ||
                         (value != 0.0 && magnitude < kSmallestNormalFloat) || errno != 0;
    if (refused) {
        *errcode = RGL_STRING_NOT_FLOAT_ERROR;
        return 0.0f;
    }
    *errcode = 0;
    return static_cast<float>(value);
}

namespace reslice_frontend {

void report(const char* unit, int line, const char* format, ...)
{
    std::printf("%s: %d: ", unit, line);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // A format that already ends in "\n" gets no second line end; one that only starts with "\n"
    // still gets one.
    const size_t length = std::strlen(format);
    if (length == 0 || format[length - 1] != '\n')
        std::putchar('\n');
}

void printUsage(const char* program, std::initializer_list<const char*> items)
{
    for (const char* item : items) {
        // Only items containing "%s" are used as a printf format, so the others may hold '%'
        // without being expanded.
        if (std::strstr(item, "%s") != nullptr)
            std::printf(item, program);
        else
            std::fputs(item, stdout);
        const size_t length = std::strlen(item);
        if (length == 0 || item[length - 1] != '\n')
            std::putchar('\n');
    }
}

bool takeUnsigned(OptionReader& reader, unsigned& value)
{
    // Without this check take() would read past argv's end.
    if (reader.remaining() < 1)
        return false;
    RGL_Error code = 0;
    value = RGL_parse_uint(reader.take(), &code);
    return code == 0;
}

int frontEndResult(RGL_Error code)
{
    return frontend_support::finish(code);
}

bool OptionReader::nextOption(const char*& option)
{
    option = take();
    // The word is consumed even when refused; the caller must have checked atEnd first.
    if (option[0] != '-') {
        report(unit_, __LINE__,
               "Unable to parse argument %s, which was expected to begin with a '-'\n", option);
        return false;
    }
    return true;
}

bool OptionReader::unparsable(const char* option)
{
    report(unit_, __LINE__, "Unable to parse %s\n", option);
    return false;
}

bool OptionReader::readCommon(const char* option, WidthsOfModel widths, bool& handled)
{
    handled = true;
    const char letter = option[1];
    switch (letter) {
    case 'a': return readAlternate();
    // -o takes no argument.
    case 'o': options_.overwrite = 1; return true;
    case 'd':
    case 's':
        // Only -d, -df, -s and -sf (anything after the 'f' is ignored).
        if (option[2] == '\0')
            return readScale(letter);
        if (option[2] == 'f')
            return readScaleFile(letter);
        return unparsable(option);
    case 'n': return readModel(widths);
    default: handled = false; return false;
    }
}

bool OptionReader::readAlternate()
{
    if (remaining() < 1) {
        report(unit_, __LINE__, "-a must be followed by an image file name");
        return false;
    }
    options_.alternate = take();
    return true;
}

// -s v sets the scale to v, -d v to 1/v (in single precision); v must be a float above 0.
bool OptionReader::readScale(char letter)
{
    if (remaining() < 1) {
        report(unit_, __LINE__, "\n-%c must be followed by a positive number", letter);
        return false;
    }
    RGL_Error code = 0;
    const float value = RGL_parse_float(take(), &code);
    // !(value > 0) also refuses NaN.
    if (code != 0 || !(value > 0.0f)) {
        report(unit_, __LINE__, "-%c must be followed by a positive number", letter);
        return false;
    }
    // For example, "-d 4" stores 0.25 and "-s 4" stores 4.
    options_.scale = letter == 's' ? value : 1.0f / value;
    return true;
}

bool OptionReader::readScaleFile(char letter)
{
    if (remaining() < 1) {
        if (letter == 'd')
            report(unit_, __LINE__, "\n-df must be followed by a file name");
        else
            report(unit_, __LINE__, "-sf must be followed by a file name");
        return false;
    }
    (letter == 'd' ? options_.divideFile : options_.multiplyFile) = take();
    return true;
}

bool OptionReader::readModel(WidthsOfModel widths)
{
    unsigned model = 0;
    if (!takeUnsigned(*this, model)) {
        report(unit_, __LINE__, "-n must be followed by a valid interpolation model number");
        return false;
    }
    // widths(model) decides both whether the model is allowed and how many widths follow it.
    const int count = widths(model);
    if (count < 0) {
        report(unit_, __LINE__, "-n %u does not define a valid interpolation model\n", model);
        return false;
    }
    options_.model = model;
    // Widths left from an earlier -n are cleared, so a model taking fewer widths leaves no stale
    // ones.
    for (unsigned& width : options_.window)
        width = 0;
    return readWidths(model, count);
}

// The half-window widths a model takes, each a positive integer.
bool OptionReader::readWidths(unsigned model, int count)
{
    // A count of 0 needs no words and succeeds; too few words fail before any is taken.
    bool valid = remaining() >= count;
    for (int w = 0; valid && w < count; ++w)
        valid = takeUnsigned(*this, options_.window[w]) && options_.window[w] > 0;
    if (!valid) {
        if (count == 2)
            report(unit_, __LINE__, "-n %u must be followed by two positive integers\n", model);
        else
            report(unit_, __LINE__, "-n %u must be followed by three positive integers\n", model);
    }
    return valid;
}

}  // namespace reslice_frontend
