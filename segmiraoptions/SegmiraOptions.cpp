#include "segmiraoptions/SegmiraOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace segmiraoptions {

namespace {

bool StartsNumber(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+';
}

// The whole text as a decimal integer within [low, high]; no blanks, no trailing text.
std::optional<double> WholeNumber(const char* text, long low, long high)
{
    if (!StartsNumber(text[0]))
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high)
        return std::nullopt;
    return static_cast<double>(parsed);
}

// Only decimal notation: digits, a sign, a point and an exponent ("0x10", "inf" and "nan",
// which strtod also takes, are malformed here).
bool IsDecimalText(const char* text)
{
    return text[0] != '\0' && text[std::strspn(text, "0123456789+-.eE")] == '\0';
}

// The whole text as a finite number of 0 or more that a float holds.
std::optional<double> Smoothness(const char* text)
{
    if (!(StartsNumber(text[0]) || text[0] == '.') || !IsDecimalText(text))
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed) || parsed < 0.0 ||
        parsed > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return parsed;
}

// An option word of a numeric option whose value follows its letter ("-s0.9", "-n2", "-s-1"):
// after the letter comes a digit, a sign or a point. Spelled-out names ("-rtrain", "-number")
// still take the next word.
bool HasAttachedNumber(const std::string& word)
{
    if (word.size() < 3 || !IsNumericOption(word[1]))
        return false;
    return StartsNumber(word[2]) || word[2] == '.';
}

}  // namespace

std::vector<CommandItem> SplitCommandLine(const std::vector<std::string>& words)
{
    using Kind = CommandItem::Kind;
    std::vector<CommandItem> items;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        CommandItem item;
        item.word = i;
        if (word.empty() || word[0] != '-') {
            item.kind = Kind::FileName;
        } else if (word.size() == 1) {
            item.kind = Kind::LoneDash;
        } else {
            item.letter = word[1];
            if (HasAttachedNumber(word)) {
                item.kind = Kind::Option;
                item.valueWord = i;
                item.valueStart = 2;
            } else if (i + 1 < words.size()) {
                item.kind = Kind::Option;
                item.valueWord = ++i;
            } else {
                item.kind = Kind::NoValue;
            }
        }
        items.push_back(item);
    }
    return items;
}

std::string ValueOf(const CommandItem& item, const std::vector<std::string>& words)
{
    return words.at(item.valueWord).substr(item.valueStart);
}

bool IsNumericOption(char letter)
{
    return letter != '\0' && std::strchr("rnts", letter) != nullptr;
}

std::optional<double> NumericValue(char letter, const char* text)
{
    switch (letter) {
    case 'r': return WholeNumber(text, 0, 1);
    case 'n': return WholeNumber(text, kFewestStructures, kMostStructures);
    case 't': return WholeNumber(text, kFewestIterations, kMostIterations);
    case 's': return Smoothness(text);
    default: return std::nullopt;
    }
}

std::string ValueRule(char letter)
{
    switch (letter) {
    case 'r': return "the run mode is 0 (segmentation) or 1 (training)";
    case 'n':
        return "the number of structures is a whole number from " +
               std::to_string(kFewestStructures) + " to " + std::to_string(kMostStructures);
    case 't':
        return "the number of iterations is a whole number from " +
               std::to_string(kFewestIterations) + " to " + std::to_string(kMostIterations);
    case 's': return "the smoothness is a finite number of 0 or more (typical 0.0 to 2.0)";
    default: return "";
    }
}

bool IsUsedOption(char letter, bool takesGaussianMixtures)
{
    if (letter == 'g')
        return takesGaussianMixtures;
    return letter != '\0' && std::strchr("rntspma", letter) != nullptr;
}

std::string UnusedOptionWarning(char letter, const std::string& program)
{
    return std::string("option -") + letter + " is not used by " + program + "; ignored";
}

}  // namespace segmiraoptions
