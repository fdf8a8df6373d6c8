// The option grammar of segmira's command line: which words are file names, options and their
// values, and the rules of the numeric values. Pure text: no file is looked at.
#ifndef SEGMIRAOPTIONS_SEGMIRAOPTIONS_H
#define SEGMIRAOPTIONS_SEGMIRAOPTIONS_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace segmiraoptions {

// Ranges of the whole-number options.
constexpr int kFewestStructures = 1, kMostStructures = 253;  // -n
constexpr int kFewestIterations = 1, kMostIterations = 20;   // -t

// One item of a command line, pointing into its words by index.
struct CommandItem
{
    enum class Kind {
        FileName,  // a word that does not begin with '-'
        Option,    // an option word and its value
        NoValue,   // an option word given last, with no word left for its value
        Alone,     // an option word the program does not use, followed by an option ('-' and a
                   // letter): it takes no value
        LoneDash   // "-", which takes nothing
    };
    Kind kind = Kind::FileName;
    size_t word = 0;     // the file name or the option word
    char letter = '\0';  // Option, NoValue, Alone: the option's letter, the word's second character
    size_t valueWord = 0;   // Option: the word that holds the value
    size_t valueStart = 0;  // Option: where the value begins in that word (2 when attached)
};

// Splits the words of a command line (the program's name left out) into items, in order, for
// the program that reads them (segmira-gmm when takesGaussianMixtures, else segmira; see
// IsUsedOption). An option is named by the letter after its '-' ("-models" is -m). -r, -n, -t
// and -s, and every letter the program does not use, take a value attached to the letter when
// a digit, a sign or a point follows it ("-s0.9", "-n2", "-S1.5"); such a word takes nothing
// more. Otherwise an option the program uses takes the next word as its value, whatever it is;
// one it does not use takes the next word only when that word is no option ('-' and a letter),
// so that a mistyped letter never swallows the option after it.
std::vector<CommandItem> SplitCommandLine(const std::vector<std::string>& words,
                                          bool takesGaussianMixtures);

// The value text of an Option item.
std::string ValueOf(const CommandItem& item, const std::vector<std::string>& words);

// True for the options whose value is a number: -r, -n, -t and -s.
bool IsNumericOption(char letter);

// The value of a numeric option read from the whole text, in decimal notation and within the
// option's range (-r 0 or 1, -n 1..253, -t 1..20, -s finite, 0 or more, within float range);
// nothing when the text breaks that rule or the letter is no numeric option.
std::optional<double> NumericValue(char letter, const char* text);

// What a numeric option's value must be, as said to the user ("the number of iterations is a
// whole number from 1 to 20"); empty for other letters.
std::string ValueRule(char letter);

// True for the letters the program reads: -r -n -t -s -p -m -a, and -g where the program takes
// Gaussian mixtures (segmira-gmm). Any other letter is consumed with its value and ignored.
bool IsUsedOption(char letter, bool takesGaussianMixtures);

// The one warning line (no newline) for an Option or Alone item whose letter the program does
// not read, naming all it ignores: "option -S with value 1.5 is not used by segmira; ignored",
// "option -Q is not used by segmira; ignored".
std::string UnusedOptionWarning(const CommandItem& item, const std::vector<std::string>& words,
                                const std::string& program);

// The most characters segmira's name buffers hold: the -a and -g names, and the atlas path it
// forms from the model directory of -m.
constexpr size_t kLongestName = 499;
// What the model directory's atlas path adds to the directory's name (after one trailing '/'
// is dropped, as segmira drops it).
constexpr char kModelAtlasPath[] = "/appearance/atlas.3dm";

// Why segmira cannot take `value` for the option `letter`: an -a or -g name longer than
// kLongestName, or a model directory (-m) whose atlas path would be; empty when it fits, and for
// any other letter. The reason names the option and the limit.
std::string WhyNameValueTooLong(char letter, const std::string& value);

}  // namespace segmiraoptions

#endif
