// The parsed command line of the segmentation program and the process-wide output name of "-g".
#ifndef SEGMENTATION_OVQBRAINSETTING_H
#define SEGMENTATION_OVQBRAINSETTING_H

#include <string>
#include <vector>

#include "Public/mcPublic.h"

// Length of the "-g" name buffer, terminator included.
constexpr int kGenNameSize = 500;

// The extra output volume of "-g" (region-competition labels, written by the whole-volume
// classification); empty when not asked for. Always zero-terminated within its size.
extern char _str_name_gen[kGenNameSize];

// Options and positional arguments of one run.
class OVQ_BrainSetting
{
public:
    virtual ~OVQ_BrainSetting() = default;
    OVQ_BrainSetting() = default;
    OVQ_BrainSetting& operator=(const OVQ_BrainSetting& other);

    // Fills the record from argv[1 .. argc-1] and writes the process-wide names of "-a" and
    // "-g". Returns true when "-a" was given with a value. The words are split into file names
    // and options with their values by segmiraoptions::SplitCommandLine (the grammar runvane
    // checks segmira's module arguments with), numeric values are read by its NumericValue.
    // These are reported and mark the record refused (Refused()): a numeric value that breaks
    // its rule (the field keeps its earlier value), an option given last without its value, a
    // value of "-a" or "-g" too long for its name buffer (not copied) and a third file name.
    // The plain build (SEGMIRA_PLAIN_BUILD) has no "-g": it is a letter the program does not use.
    // A letter the program does not use (segmiraoptions::IsUsedOption) is ignored with its
    // value, if it has one (attached, or a next word that is no option), with one warning on
    // standard error that names both.
    virtual bool Read(int argc, char** argv);
    // Removes one trailing '/' or '\' from path, in place.
    void Check_Path(char* path);

    // True when Read met a value it could not take.
    bool Refused() const { return m_refused; }

    // True when every file and folder name of the command line can be used as given
    // (WhyGivenNameRefused of Public/PathNames.h): the input and output (folders in a
    // training), "-m", "-a" and "-g" where the program takes it, as Read found them; none is
    // empty, no file name ends in '/', and the name handling keeps each. Otherwise prints the
    // first name refused, what the name is for and why, and returns false.
    bool NamesKeptAsGiven() const;
    // The part of NamesKeptAsGiven that needs no complete command line: no name is empty (an
    // empty input would otherwise be taken for a missing one).
    bool NoNameEmpty() const;

    unsigned char p = 0;       // structure kind ("-p"); the run replaces it by 2
    unsigned char r = 0;       // run mode ("-r"): 0 segment, 1 train
    unsigned char single = 1;  // 1: source is one volume; 0: a directory of volumes
    unsigned char masks = 0;   // per-class probability masks instead of a labelling
    int n = 0;                 // number of structures ("-n"), training only; 0 when not given
    McString source;           // input volume, or in training the directory of training volumes
    McString target;           // output label volume, or in training the classifier directory
    McString models;           // model directory ("-m")
    int t = 3;                 // number of iterations or auto-context stages ("-t")
    float s = 0.5f;            // smoothness weight ("-s")

private:
    // Stores a positional argument as source (while that is still empty) or target.
    void TakePositional(char* arg);
    // Applies one option named by its letter to its value.
    void TakeOption(char letter, char* value, bool& atlas);
    // Takes the value of a numeric option (-r, -n, -t, -s), or refuses it.
    void TakeNumber(char letter, const char* value);
    // NamesKeptAsGiven, or only its refusal of empty names.
    bool NamesUsable(bool emptyOnly) const;
    // Reports a value that breaks the option's rule and marks the record refused.
    void RefuseValue(char letter, const char* value, const char* rule);

    // A file or folder name as the command line gave it (before a separator is cut or a
    // backslash turned) and the letter of its option, '\0' for the input and output.
    struct GivenName
    {
        char option;
        std::string text;
    };

    bool m_refused = false;
    bool m_targetTaken = false;  // a second file name has been stored as target
    std::vector<GivenName> m_givenNames;
};

#endif
