// Settings of the sulcus tools taken from a command line: two positional arguments and the
// options "-o" (int), "-m" (text) and "-c" (int).
#ifndef SULCI_SULCI_SETTING_H
#define SULCI_SULCI_SETTING_H

#include "Public/mcPublic.h"

// Fields keep their values until an argument sets them; assignment copies them all.
class Sulci_Setting
{
public:
    virtual ~Sulci_Setting() = default;
    // Arguments 1 .. argc-1: a word not starting with '-' fills `first` when that is empty,
    // else replaces `second`; "-c", "-m" and "-o" (by their second character) take the next
    // argument, when there is one, as an int, a text and an int, and consume it in any case;
    // a lone "-" and any other option are skipped without consuming anything.
    virtual void Read(int argc, char** argv);

    int optionO = 0;
    McString first;
    McString second;
    McString optionM;
    int optionC = 0;
};

#endif
