// Reading the sulcus tools' settings from a command line.
#include "sulci/Sulci_Setting.h"

#include <climits>
#include <cstdlib>

namespace {

// atoi's value, limited to the int range instead of undefined beyond it.
int IntOf(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    return value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : static_cast<int>(value));
}

}  // namespace

void Sulci_Setting::Read(int argc, char** argv)
{
    if (argv == nullptr)
        return;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr)
            continue;
        if (arg[0] != '-') {
            if (first.Length() == 0)
                first = arg;
            else
                second = arg;
            continue;
        }
        if (arg[1] == '\0')
            continue;
        const char option = arg[1];
        if (option != 'c' && option != 'm' && option != 'o')
            continue;
        // The option's value is consumed even when the command line ends here.
        const char* value = ++i < argc ? argv[i] : nullptr;
        if (value == nullptr)
            continue;
        if (option == 'c')
            optionC = IntOf(value);
        else if (option == 'm')
            optionM = value;
        else
            optionO = IntOf(value);
    }
}
