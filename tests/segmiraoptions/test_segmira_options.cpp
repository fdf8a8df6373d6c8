// The option grammar of segmira's command line: how words split into file names and options
// with their values, and which numeric values each option takes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "segmiraoptions/SegmiraOptions.h"

namespace {

using segmiraoptions::CommandItem;
using Words = std::vector<std::string>;

// Each item as text: "file:NAME", "-L=VALUE" (with "@" when attached), "-L?" for an option
// without its value, "-L!" for an unused letter alone, "dash" for a lone "-". As segmira-gmm
// splits them, or segmira when withoutMixtures.
std::vector<std::string> Described(const Words& words, bool withoutMixtures = false)
{
    std::vector<std::string> described;
    for (const CommandItem& item : segmiraoptions::SplitCommandLine(words, !withoutMixtures)) {
        switch (item.kind) {
        case CommandItem::Kind::FileName: described.push_back("file:" + words[item.word]); break;
        case CommandItem::Kind::LoneDash: described.push_back("dash"); break;
        case CommandItem::Kind::NoValue:
            described.push_back(std::string("-") + item.letter + "?");
            break;
        case CommandItem::Kind::Alone:
            described.push_back(std::string("-") + item.letter + "!");
            break;
        case CommandItem::Kind::Option:
            described.push_back(std::string("-") + item.letter +
                                (item.valueWord == item.word ? "@" : "=") +
                                segmiraoptions::ValueOf(item, words));
            break;
        }
    }
    return described;
}

TEST(SplitCommandLine, WordsBecomeFileNamesAndOptionsWithTheirValues)
{
    struct Case
    {
        Words words;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {{}, {}},
        {{"in.img", "out.img", "-m", "models"}, {"file:in.img", "file:out.img", "-m=models"}},
        // Numeric options take a value attached to the letter; the next word is a file name.
        {{"-s0.9", "in", "-n+2", "-t4", "-r1", "-s.5", "-s-1"},
         {"-s@0.9", "file:in", "-n@+2", "-t@4", "-r@1", "-s@.5", "-s@-1"}},
        // A spelled-out name is named by its second letter and takes the next word.
        {{"-models", "m", "-rtrain", "1", "-number", "12"}, {"-m=m", "-r=1", "-n=12"}},
        // Any other option the program uses takes the next word, even one that begins with '-'.
        {{"-x", "7", "-m", "-models", "-t", "-s", "-g", "-a"},
         {"-x=7", "-m=-models", "-t=-s", "-g=-a"}},
        // Used letters outside -r, -n, -t, -s never carry an attached value.
        {{"-m5", "x", "-g0.5", "y"}, {"-m=x", "-g=y"}},
        // An option given last has no value, whatever its letter; an attached value is a value.
        {{"in", "out", "-t"}, {"file:in", "file:out", "-t?"}},
        {{"in", "out", "-s", "1", "-a"}, {"file:in", "file:out", "-s=1", "-a?"}},
        {{"-sx"}, {"-s?"}},
        {{"in", "-t2"}, {"file:in", "-t@2"}},
        // A lone "-" takes nothing; an empty word is a file name.
        {{"-", "in", "-", "", "out"}, {"dash", "file:in", "dash", "file:", "file:out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(Described(c.words), c.items);
    }
}

// A letter the program does not use never swallows an option after it: an attached value is
// all it takes, and the next word only when that is no option ('-' and a letter).
TEST(SplitCommandLine, AnUnusedLetterTakesNoOptionAsItsValue)
{
    struct Case
    {
        Words words;
        std::vector<std::string> items;
        bool withoutMixtures;
    };
    const Case cases[] = {
        {{"-S1.5", "-s0.1"}, {"-S@1.5", "-s@0.1"}, false},
        {{"-S1.5", "-s", "0.1"}, {"-S@1.5", "-s=0.1"}, false},
        {{"-S", "1.5", "-s", "0.1"}, {"-S=1.5", "-s=0.1"}, false},
        {{"-S", "-s", "0.1"}, {"-S!", "-s=0.1"}, false},
        {{"-Q1", "in"}, {"-Q@1", "file:in"}, false},
        {{"-S-1", "-Q.5", "-Q+2"}, {"-S@-1", "-Q@.5", "-Q@+2"}, false},
        // A negative number and a lone "-" are values, not options.
        {{"-S", "-1", "-Q", "-.5", "-x", "-"}, {"-S=-1", "-Q=-.5", "-x=-"}, false},
        // A spelled-out unused name takes the next word when it is no option.
        {{"-Smooth", "0.3", "-Smooth", "-t", "2"}, {"-S=0.3", "-S!", "-t=2"}, false},
        // Given last, any letter has no value.
        {{"in", "-S"}, {"file:in", "-S?"}, false},
        {{"in", "-p"}, {"file:in", "-p?"}, false},
        // -g is used by segmira-gmm alone.
        {{"-g", "-s", "1"}, {"-g=-s", "file:1"}, false},
        {{"-g", "-s", "1"}, {"-g!", "-s=1"}, true},
        {{"-g0.5", "y"}, {"-g@0.5", "file:y"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words) + (c.withoutMixtures ? " segmira" : ""));
        EXPECT_EQ(Described(c.words, c.withoutMixtures), c.items);
    }
}

TEST(NumericValue, EachOptionTakesWholeDecimalNumbersInItsRange)
{
    struct Case
    {
        char letter;
        const char* text;
        bool taken;
        double value;
    };
    const Case cases[] = {
        {'r', "0", true, 0},
        {'r', "1", true, 1},
        {'r', "+1", true, 1},
        {'r', "2", false, 0},
        {'r', "-1", false, 0},
        {'r', "0x1", false, 0},
        {'r', "1x", false, 0},
        {'r', "", false, 0},
        {'n', "1", true, 1},
        {'n', "253", true, 253},
        {'n', "0", false, 0},
        {'n', "254", false, 0},
        {'n', "2.5", false, 0},
        {'n', "1e2", false, 0},
        {'n', " 5", false, 0},
        {'n', "99999999999999999999", false, 0},
        {'t', "1", true, 1},
        {'t', "20", true, 20},
        {'t', "0", false, 0},
        {'t', "21", false, 0},
        {'t', "abc", false, 0},
        {'s', "0", true, 0},
        {'s', ".5", true, 0.5},
        {'s', "2.5e0", true, 2.5},
        {'s', "-1", false, 0},
        {'s', "abc", false, 0},
        {'s', "0.5x", false, 0},
        {'s', "0x10", false, 0},
        {'s', "0X1p3", false, 0},
        {'s', "inf", false, 0},
        {'s', "nan", false, 0},
        {'s', "1e39", false, 0},
        {'s', "", false, 0},
        // Options without a numeric value have no number.
        {'m', "1", false, 0},
        {'x', "1", false, 0},
        {'\0', "1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("-") + c.letter + " " + c.text);
        const std::optional<double> value = segmiraoptions::NumericValue(c.letter, c.text);
        ASSERT_EQ(value.has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(*value, c.value);
        }
    }
}

TEST(ValueRule, NamesTheRangeOfEachNumericOption)
{
    EXPECT_EQ(segmiraoptions::ValueRule('r'), "the run mode is 0 (segmentation) or 1 (training)");
    EXPECT_EQ(segmiraoptions::ValueRule('n'),
              "the number of structures is a whole number from 1 to 253");
    EXPECT_EQ(segmiraoptions::ValueRule('t'),
              "the number of iterations is a whole number from 1 to 20");
    EXPECT_EQ(segmiraoptions::ValueRule('s'),
              "the smoothness is a finite number of 0 or more (typical 0.0 to 2.0)");
    EXPECT_EQ(segmiraoptions::ValueRule('m'), "");
    for (char letter : {'r', 'n', 't', 's'}) {
        EXPECT_TRUE(segmiraoptions::IsNumericOption(letter)) << letter;
    }
    for (char letter : {'m', 'g', 'a', 'p', 'x', '\0'}) {
        EXPECT_FALSE(segmiraoptions::IsNumericOption(letter)) << letter;
    }
}

TEST(IsUsedOption, SevenLettersAndGWhereTheProgramTakesGaussianMixtures)
{
    struct Case
    {
        char letter;
        bool usedWithMixtures;     // by segmira-gmm
        bool usedWithoutMixtures;  // by segmira
    };
    const Case cases[] = {
        {'r', true, true},   {'n', true, true},   {'t', true, true},    {'s', true, true},
        {'p', true, true},   {'m', true, true},   {'a', true, true},    {'g', true, false},
        {'S', false, false}, {'Q', false, false}, {'x', false, false},  {'e', false, false},
        {'G', false, false}, {'M', false, false}, {'\0', false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("letter ") + c.letter);
        EXPECT_EQ(segmiraoptions::IsUsedOption(c.letter, true), c.usedWithMixtures);
        EXPECT_EQ(segmiraoptions::IsUsedOption(c.letter, false), c.usedWithoutMixtures);
    }
}

TEST(UnusedOptionWarning, NamesAllItIgnoresAndTheProgram)
{
    struct Case
    {
        Words words;
        std::string program;
        std::string warning;
    };
    const Case cases[] = {
        {{"-S1.5"}, "segmira", "option -S with value 1.5 is not used by segmira; ignored"},
        {{"-S", "1.5"}, "segmira", "option -S with value 1.5 is not used by segmira; ignored"},
        {{"-Smooth", "x"},
         "segmira",
         "option -Smooth with value x is not used by segmira; ignored"},
        {{"-S", "-t"}, "segmira", "option -S is not used by segmira; ignored"},
        {{"-Qz", "-s"}, "segmira-gmm", "option -Qz is not used by segmira-gmm; ignored"},
        {{"-g", "g.img"}, "segmira", "option -g with value g.img is not used by segmira; ignored"},
    };
    for (const Case& c : cases) {
        const std::vector<CommandItem> items = segmiraoptions::SplitCommandLine(c.words, false);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(segmiraoptions::UnusedOptionWarning(items.front(), c.words, c.program),
                  c.warning);
    }
}

}  // namespace

namespace {

TEST(WhyNameValueTooLong, NamesTheOptionAndTheLimitOfEachName)
{
    using segmiraoptions::WhyNameValueTooLong;
    struct Case
    {
        char letter;
        std::string value;
        std::string why;
    };
    const std::vector<Case> cases = {
        {'a', std::string(499, 'a'), ""},
        {'a', std::string(500, 'a'),
         "the value of -a has 500 characters; at most 499 are possible"},
        {'g', std::string(500, 'g'),
         "the value of -g has 500 characters; at most 499 are possible"},
        {'m', std::string(478, 'm'), ""},
        // One trailing '/' is dropped, as segmira drops it.
        {'m', std::string(478, 'm') + "/", ""},
        {'m', std::string(479, 'm'),
         "the model directory of -m has 479 characters; at most 478 leave room for its atlas "
         "path (appearance/atlas.3dm in it), which may have at most 499"},
        {'s', std::string(600, '1'), ""},
        {'\0', std::string(600, 'f'), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WhyNameValueTooLong(c.letter, c.value), c.why)
            << c.letter << " " << c.value.size();
}

}  // namespace
