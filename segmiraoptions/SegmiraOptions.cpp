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

// An option word whose value follows its letter ("-s0.9", "-n2", "-s-1", "-S1.5"): after the
// letter of a numeric option or of one the program does not use comes a digit, a sign or a
// point. Spelled-out names ("-rtrain", "-number") still take the next word.
bool HasAttachedValue(const std::string& word, bool used)
{
    if (word.size() < 3 || (used && !IsNumericOption(word[1])))
        return false;
    return StartsNumber(word[2]) || word[2] == '.';
}

// An option word: '-' followed by a letter ("-1" and "-.5" are negative numbers).
bool IsOptionWord(const std::string& word)
{
    return word.size() >= 2 && word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1]));
}

// The item of the option word at words[i]; i moves to its value word when it takes the next.
CommandItem OptionItem(const std::vector<std::string>& words, size_t& i, bool takesGaussianMixtures)
{
    using Kind = CommandItem::Kind;
    CommandItem item;
    item.word = i;
    item.letter = words[i][1];
    const bool used = IsUsedOption(item.letter, takesGaussianMixtures);
    const bool hasNext = i + 1 < words.size();
    if (HasAttachedValue(words[i], used)) {
        item.kind = Kind::Option;
        item.valueWord = i;
        item.valueStart = 2;
    } else if (hasNext && (used || !IsOptionWord(words[i + 1]))) {
        item.kind = Kind::Option;
        item.valueWord = ++i;
    } else {
        item.kind = hasNext ? Kind::Alone : Kind::NoValue;
    }
    return item;
}

}  // namespace

std::vector<CommandItem> SplitCommandLine(const std::vector<std::string>& words,
                                          bool takesGaussianMixtures)
{
    using Kind = CommandItem::Kind;
    std::vector<CommandItem> items;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        CommandItem item;
        item.word = i;
        if (word.empty() || word[0] != '-')
            item.kind = Kind::FileName;
        else if (word.size() == 1)
            item.kind = Kind::LoneDash;
        else
            item = OptionItem(words, i, takesGaussianMixtures);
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

std::string UnusedOptionWarning(const CommandItem& item, const std::vector<std::string>& words,
                                const std::string& program)
{
    const std::string& word = words.at(item.word);
    const bool attached = item.kind == CommandItem::Kind::Option && item.valueWord == item.word;
    std::string text = "option " + (attached ? word.substr(0, item.valueStart) : word);
    if (item.kind == CommandItem::Kind::Option)
        text += " with value " + ValueOf(item, words);
    return text + " is not used by " + program + "; ignored";
}

std::string WhyNameValueTooLong(char letter, const std::string& value)
{
    const std::string limit = std::to_string(kLongestName);
    if (letter == 'a' || letter == 'g') {
        if (value.size() <= kLongestName)
            return "";
        return "the value of -" + std::string(1, letter) + " has " + std::to_string(value.size()) +
               " characters; at most " + limit + " are possible";
    }
    if (letter != 'm')
        return "";
    std::string folder = value;
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    const size_t room = kLongestName - (sizeof kModelAtlasPath - 1);
    if (folder.size() <= room)
        return "";
    return "the model directory of -m has " + std::to_string(folder.size()) +
           " characters; at most " + std::to_string(room) + " leave room for its atlas path (" +
           std::string(kModelAtlasPath + 1) + " in it), which may have at most " + limit;
}

}  // namespace segmiraoptions
