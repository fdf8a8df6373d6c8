/*
 * Turns one run's command line into an OVQ_BrainSetting and defines the process-wide "-g" name
 * buffer. Read has segmiraoptions split the words into items. File names go to TakePositional, and
 * options go to TakeOption, which passes the numeric letters on to TakeNumber. Before anything is
 * trimmed, every name is also recorded as given in m_givenNames. A bad value is printed and sets
 * m_refused instead of stopping the parse, so one run can report several mistakes.
 * NamesKeptAsGiven and NoNameEmpty are called after Read and walk the recorded names.
 */
#include "segmentation/ovqBrainSetting.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Public/ModelSettingsFile.h"
#include "pbt/PbtSwitches.h"
#include "segmentation/ovqBuildVariant.h"
#include "Public/PathNames.h"
#include "segmiraoptions/SegmiraOptions.h"

// Stays empty unless Read meets "-g" in a build that takes it and the value fits with its
// terminator.
char _str_name_gen[kGenNameSize] = "";

static_assert(segmiraoptions::kMostStructures == kMaxTrainingStructures,
              "the command line and the training take the same number of structures");

// The refusal state and the recorded names are copied too, so a copy judges its names exactly as
// the original would.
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
    m_givenNames = other.m_givenNames;
    return *this;
}

// Only one separator goes, so "out//" becomes "out/". An empty string is left alone by the length
// check.
void OVQ_BrainSetting::Check_Path(char* path)
{
    const size_t length = std::strlen(path);
    if (length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\'))
        path[length - 1] = '\0';
}

void OVQ_BrainSetting::TakePositional(char* arg)
{
    // The slot is chosen by whether source is still empty. m_targetTaken then marks the second
    // name. For "in out", source is "in", target is "out" and m_targetTaken is true, so a third
    // word is refused and neither field changes.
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
    // The trim and the slash change below reach only the stored copy; m_givenNames already holds
    // the text as given.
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

void OVQ_BrainSetting::TakeNumber(char letter, const char* value)
{
    // A refused value leaves the field as it was. A taken one has already passed NumericValue's
    // rule, so the cast below only narrows it to the field's type.
    const std::optional<double> number = segmiraoptions::NumericValue(letter, value);
    if (!number) {
        RefuseValue(letter, value, segmiraoptions::ValueRule(letter).c_str());
        return;
    }
    switch (letter) {
    case 'r': r = static_cast<unsigned char>(*number); break;
    case 'n': n = static_cast<int>(*number); break;
    case 't': t = static_cast<int>(*number); break;
    case 's': s = static_cast<float>(*number); break;
    default: break;
    }
}

void OVQ_BrainSetting::TakeOption(char letter, char* value, bool& atlas)
{
    if (segmiraoptions::IsNumericOption(letter)) {
        TakeNumber(letter, value);
        return;
    }
    switch (letter) {
    // The value goes through atoi unchecked, so a non-number such as "x" gives 0.
    case 'p': p = static_cast<unsigned char>(std::atoi(value)); break;
    case 'm':
        Check_Path(value);
        models = value;
        break;
    case 'a':
        // A value too long for the buffer is refused and not copied, yet atlas is still set, so
        // the result says "-a" was given.
        if (!CopyName(gb_str_name_atlas, sizeof gb_str_name_atlas, value, "-a"))
            m_refused = true;
        atlas = true;
        break;
    case 'g':
        // In a build without "-g" the value is consumed silently here; Read has already warned
        // about the letter.
        if (build_variant::kTakesGenName &&
            !CopyName(_str_name_gen, sizeof _str_name_gen, value, "-g"))
            m_refused = true;
        break;
    default: break;  // the value is consumed and ignored
    }
}

namespace {

// What a name of the command line is for, as said to the user, and how the name handling uses
// it; nullptr for an option value that names no file. `position` counts the input and output.
const char* RoleOfGivenName(char option, int position, bool training, GivenNameKind& kind)
{
    // Any positional name after the first counts as the output. In a training (r == 1) the second
    // name is "the training directory" and is checked as a folder.
    kind = GivenNameKind::File;
    switch (option) {
    case '\0':
        kind = training ? GivenNameKind::Folder : GivenNameKind::File;
        if (position == 0)
            return training ? "the source directory" : "the input";
        return training ? "the training directory" : "the output";
    case 'm': kind = GivenNameKind::Folder; return "the model directory";
    case 'a': return "the atlas of -a";
    case 'g': return build_variant::kTakesGenName ? "the -g output" : nullptr;
    default: return nullptr;
    }
}

}  // namespace

bool OVQ_BrainSetting::NamesUsable(bool emptyOnly) const
{
    int position = 0;
    for (const GivenName& name : m_givenNames) {
        GivenNameKind kind;
        // r is read as Read left it, so a "-r 1" that follows the names still makes them folders.
        const char* role = RoleOfGivenName(name.option, position, r == 1, kind);
        // Only input and output names advance position, so options between them do not shift the
        // roles.
        position += name.option == '\0' ? 1 : 0;
        // With emptyOnly, names with text are skipped, so WhyGivenNameRefused sees only empty
        // ones. Names without a role are never checked.
        if (role == nullptr || (emptyOnly && !name.text.empty()))
            continue;
        const std::string why = WhyGivenNameRefused(name.text, kind);
        if (why.empty())
            continue;
        if (name.text.empty())
            std::printf("Cannot use %s: %s\n", role, why.c_str());
        else
            std::printf("Cannot use %s %s: %s\n", role, name.text.c_str(), why.c_str());
        // Only the first refused name is printed.
        return false;
    }
    return true;
}

bool OVQ_BrainSetting::NoNameEmpty() const
{
    return NamesUsable(true);
}

bool OVQ_BrainSetting::NamesKeptAsGiven() const
{
    return NamesUsable(false);
}

bool OVQ_BrainSetting::Read(int argc, char** argv)
{
    using Kind = segmiraoptions::CommandItem::Kind;
    bool atlas = false;
    // With no words, the record keeps its defaults and "-a" counts as not given.
    if (argc < 2)
        return atlas;
    // words is a copy used for matching and for the names recorded. texts points into argv itself,
    // so Check_Path trims the caller's strings.
    const std::vector<std::string> words(argv + 1, argv + argc);
    // The items point into argv by index, so that names are trimmed in the caller's texts.
    char** const texts = argv + 1;
    for (const segmiraoptions::CommandItem& item :
         segmiraoptions::SplitCommandLine(words, build_variant::kTakesGenName)) {
        const bool used = segmiraoptions::IsUsedOption(item.letter, build_variant::kTakesGenName);
        if ((item.kind == Kind::Option || item.kind == Kind::Alone) && !used)
            std::fprintf(
                stderr, "%s\n",
                segmiraoptions::UnusedOptionWarning(item, words, build_variant::kProgramName)
                    .c_str());
        switch (item.kind) {
        case Kind::FileName:
            m_givenNames.push_back({'\0', words[item.word]});
            TakePositional(texts[item.word]);
            break;
        case Kind::Option:
            m_givenNames.push_back({item.letter, segmiraoptions::ValueOf(item, words)});
            // valueStart is the offset of the value inside its word, which for an attached value
            // is the option's own word.
            TakeOption(item.letter, texts[item.valueWord] + item.valueStart, atlas);
            break;
        case Kind::Alone: break;  // a letter the program does not use, before an option
        case Kind::NoValue:
            // A value left off the end is a mistake: the run must not go on with a default.
            std::printf(
                "%s has no value: it is the last word of the command line; give the "
                "option with its value\n",
                texts[item.word]);
            m_refused = true;
            break;
        case Kind::LoneDash: break;  // a lone "-" consumes nothing
        }
    }
    return atlas;
}
