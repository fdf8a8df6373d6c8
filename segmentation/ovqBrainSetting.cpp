#include "segmentation/ovqBrainSetting.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Public/ModelSettingsFile.h"
#include "pbt/PbtSwitches.h"
#include "segmentation/ovqBuildVariant.h"
#include "Public/PathNames.h"

char _str_name_gen[kGenNameSize] = "";

namespace {

// Ranges of the numeric options.
constexpr long kFewestStructures = 1, kMostStructures = kMaxTrainingStructures;
constexpr long kFewestIterations = 1, kMostIterations = 20;

// The whole text as a decimal integer within [low, high]; no blanks, no trailing text.
bool ParseWholeNumber(const char* text, long low, long high, int& value)
{
    if (!(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+'))
        return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// Only decimal notation: digits, a sign, a point and an exponent ("0x10", "inf" and "nan",
// which strtod also takes, are malformed here).
bool IsDecimalText(const char* text)
{
    return text[0] != '\0' && text[std::strspn(text, "0123456789+-.eE")] == '\0';
}

// The whole text as a finite number of 0 or more that a float holds.
bool ParseSmoothness(const char* text, float& value)
{
    if (!(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+' ||
          text[0] == '.') ||
        !IsDecimalText(text))
        return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed) || parsed < 0.0 ||
        parsed > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    value = static_cast<float>(parsed);
    return true;
}

// An option word of a numeric option whose value follows its letter ("-s0.9", "-n2", "-s-1"):
// after the letter comes a digit, a sign or a point. Spelled-out names ("-rtrain", "-number")
// still take the next argument.
bool HasAttachedNumber(const char* arg)
{
    if (std::strchr("rnts", arg[1]) == nullptr || arg[2] == '\0')
        return false;
    const char c = arg[2];
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-';
}

}  // namespace

OVQ_BrainSetting& OVQ_BrainSetting::operator=(const OVQ_BrainSetting& other)
{
    if (this == &other)
        return *this;
    p = other.p;
    r = other.r;
    single = other.single;
    masks = other.masks;
    n = other.n;
    source = other.source;
    target = other.target;
    models = other.models;
    t = other.t;
    s = other.s;
    m_refused = other.m_refused;
    m_targetTaken = other.m_targetTaken;
    return *this;
}

void OVQ_BrainSetting::Check_Path(char* path)
{
    const size_t length = std::strlen(path);
    if (length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\'))
        path[length - 1] = '\0';
}

void OVQ_BrainSetting::TakePositional(char* arg)
{
    const bool isSource = source.Length() == 0;
    if (!isSource && m_targetTaken) {
        // A third file name is a mistake, not a new output: nothing may be written over.
        std::printf(
            "Too many file names: %s follows the input %s and the output %s; give one input and "
            "one output\n",
            arg, TextOf(source), TextOf(target));
        m_refused = true;
        return;
    }
    Check_Path(arg);
    McString& slot = isSource ? source : target;
    m_targetTaken = m_targetTaken || !isSource;
    slot = arg;
    ReplaceSlashCharacter(slot.String());
}

void OVQ_BrainSetting::RefuseValue(char letter, const char* value, const char* rule)
{
    std::printf("-%c %s: %s\n", letter, value, rule);
    m_refused = true;
}

void OVQ_BrainSetting::TakeOption(char letter, char* value, bool& atlas)
{
    switch (letter) {
    case 'p': p = static_cast<unsigned char>(std::atoi(value)); break;
    case 'r': {
        int mode = 0;
        if (ParseWholeNumber(value, 0, 1, mode))
            r = static_cast<unsigned char>(mode);
        else
            RefuseValue(letter, value, "the run mode is 0 (segmentation) or 1 (training)");
        break;
    }
    case 'n':
        if (!ParseWholeNumber(value, kFewestStructures, kMostStructures, n))
            RefuseValue(letter, value, "the number of structures is a whole number from 1 to 253");
        break;
    case 't':
        if (!ParseWholeNumber(value, kFewestIterations, kMostIterations, t))
            RefuseValue(letter, value, "the number of iterations is a whole number from 1 to 20");
        break;
    case 's':
        if (!ParseSmoothness(value, s))
            RefuseValue(letter, value,
                        "the smoothness is a finite number of 0 or more (typical 0.0 to 2.0)");
        break;
    case 'm':
        Check_Path(value);
        models = value;
        break;
    case 'a':
        if (!CopyName(gb_str_name_atlas, sizeof gb_str_name_atlas, value, "-a"))
            m_refused = true;
        atlas = true;
        break;
    case 'g':
        if (build_variant::kTakesGenName &&
            !CopyName(_str_name_gen, sizeof _str_name_gen, value, "-g"))
            m_refused = true;
        break;
    default: break;  // the value is consumed and ignored
    }
}

bool OVQ_BrainSetting::Read(int argc, char** argv)
{
    bool atlas = false;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (arg[0] != '-') {
            TakePositional(arg);
            continue;
        }
        if (arg[1] == '\0')
            continue;  // a lone "-" consumes nothing
        // "-s0.9": a numeric option with its value attached.
        if (HasAttachedNumber(arg)) {
            TakeOption(arg[1], arg + 2, atlas);
            continue;
        }
        // Every other option takes the next argument as its value, present or not.
        ++i;
        if (i < argc)
            TakeOption(arg[1], argv[i], atlas);
    }
    return atlas;
}
