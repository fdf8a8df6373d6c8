/*
 * Implements the command-line table. Each option object reads its own value from the argument
 * vector and moves the shared index on, and ArgParserBase walks the arguments, matching each
 * switch to the first listed option with that name. parse and validate leave errorCode at 0 (no
 * arguments, or all fine), 1 (bad switch or value) or 2 (a required option missing), and usage()
 * picks the full text or a one-line hint from it. A number is refused unless strtol or strtod uses
 * the whole argument. Only the int, float and std::string value options are built here.
 */
#include "quadrel/ArgParserBase.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>

ArgParserBase::ParseObjectBase::ParseObjectBase(const std::string& optionName,
                                                const std::string& help, bool isRequired,
                                                bool isHidden)
    : name(optionName), description(help), required(isRequired), hidden(isHidden)
{}

std::string ArgParserBase::ParseObjectBase::default_value() const
{
    return "";
}

bool ArgParserBase::ParseObjectBase::valid() const
{
    return true;
}

const char* ArgParserBase::ParseObjectBase::takeValue(int& index, int argc, char** argv) const
{
    // index points at the switch and its value is the next argument. Moving index on here makes
    // the caller's loop skip the value. Example: argv {prog, -n, 5} with index 1 returns "5" and
    // leaves index at 2.
    if (index + 1 >= argc) {
        std::cerr << "option " << name << " requires an argument." << std::endl;
        return nullptr;
    }
    ++index;
    return argv[index];
}

const char* ArgParserBase::ParseObjectBase::takeNameValue(int& index, int argc, char** argv) const
{
    const char* value = takeValue(index, argc, argv);
    if (value != nullptr && *value == '\0') {
        std::cerr << "Error: -" << name << " was given an empty name, which names nothing."
                  << std::endl;
        return nullptr;
    }
    return value;
}

namespace {

// A value that is not a number as a whole is refused, not read as its leading digits.
bool refuseValue(const std::string& name, const char* value, const char* what)
{
    std::cerr << "Error: the value \"" << value << "\" of -" << name << " is not " << what << "."
              << std::endl;
    return false;
}

}  // namespace

template <>
bool ArgParserBase::ParseObjectT<int>::parse(int& index, int argc, char** argv)
{
    const char* value = takeValue(index, argc, argv);
    if (!value)
        return false;
    char* end = nullptr;
    // errno is cleared first because strtol sets it only on failure. Refused values: no digits
    // (""), trailing text ("12abc"), overflow of long, or a long outside int, such as 3000000000
    // where long has 64 bits. strtol accepts leading blanks and a sign.
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return refuseValue(name, value, "a whole number");
    target = static_cast<int>(number);
    return true;
}

template <>
bool ArgParserBase::ParseObjectT<float>::parse(int& index, int argc, char** argv)
{
    const char* value = takeValue(index, argc, argv);
    if (!value)
        return false;
    char* end = nullptr;
    // strtod also takes forms such as "1e-3", "inf" or hexadecimal. The whole-argument and ERANGE
    // checks apply to the double, before it is narrowed to float.
    errno = 0;
    const double number = std::strtod(value, &end);
    if (end == value || *end != '\0' || errno == ERANGE)
        return refuseValue(name, value, "a number");
    target = static_cast<float>(number);
    return true;
}

template <>
bool ArgParserBase::ParseObjectT<std::string>::parse(int& index, int argc, char** argv)
{
    // A string goes through takeNameValue, so an empty argument is refused instead of stored.
    const char* value = takeNameValue(index, argc, argv);
    if (!value)
        return false;
    target = value;
    return true;
}

template <>
std::string ArgParserBase::ParseObjectT<int>::default_value() const
{
    return std::to_string(defaultValue);
}

template <>
std::string ArgParserBase::ParseObjectT<float>::default_value() const
{
    // The stream's default six significant digits make a default of 0.1f show as "0.1" rather than
    // its exact double value.
    std::ostringstream text;
    text << static_cast<double>(defaultValue);
    return text.str();
}

template <>
std::string ArgParserBase::ParseObjectT<std::string>::default_value() const
{
    // An empty default yields "", which usage and defaults treat as no default to show.
    return defaultValue;
}

template <>
bool ArgParserBase::ParseObjectT<int>::valid() const
{
    // A numeric option always counts as given, so for it required changes only the section of
    // usage it is listed in.
    return true;
}
template <>
bool ArgParserBase::ParseObjectT<float>::valid() const
{
    return true;
}
template <>
bool ArgParserBase::ParseObjectT<std::string>::valid() const
{
    // A required string option passes validate only when its target is non-empty, whether the
    // value came from the default or from the command line.
    return !target.empty();
}

// The member functions are defined only in this file, so these three are the only ParseObjectT
// types other files can link against.
template class ArgParserBase::ParseObjectT<int>;
template class ArgParserBase::ParseObjectT<float>;
template class ArgParserBase::ParseObjectT<std::string>;

bool ArgParserBase::ParseObjectFlag::parse(int&, int, char**)
{
    // A flag takes no argument and leaves index alone; it can only be switched on.
    target = true;
    return true;
}

ArgParserBase::ArgParserBase(const std::string& program)
    : programName(program),
      showHidden(false),
      errorCode(0),
      author("the neurakit developers\nneurakit, MR brain labelling tools\n"),
      columnWidth(30)
{
    // The stored name is "-hidden", so this switch matches the argument "--hidden" (parse strips
    // one '-'), and the flag is itself hidden.
    bindFlag("-hidden", showHidden, "show hidden options", true);
}

ArgParserBase::~ArgParserBase()
{
    // The parser owns every listed option.
    for (ParseObjectBase* option : options)
        delete option;
}

bool ArgParserBase::bindFlag(const std::string& name, bool& target, const std::string& help,
                             bool hidden)
{
    return addOption(std::make_unique<ParseObjectFlag>(name, target, help, hidden));
}

bool ArgParserBase::addOption(std::unique_ptr<ParseObjectBase> option)
{
    // push_back runs before release, so if it throws, the unique_ptr still owns the option and
    // deletes it.
    options.push_back(option.get());
    option.release();
    return true;
}

bool ArgParserBase::parse(int argc, char** argv)
{
    // No arguments is not an error: errorCode 0 makes usage() print the full text.
    if (argc < 2) {
        errorCode = 0;
        return false;
    }
    for (int index = 1;; ++index) {
        const std::string argument = argv[index];
        // Every argument must be a switch, because values are taken only by the option before
        // them.
        if (argument.empty() || argument[0] != '-') {
            std::cerr << "Unrecognized option " << argument << std::endl;
            errorCode = 1;
            return false;
        }
        const std::string name = argument.substr(1);
        ParseObjectBase* match = nullptr;
        // Linear search: the first option listed with a name wins, and a repeated switch
        // overwrites the earlier value.
        for (ParseObjectBase* option : options) {
            if (option->name == name) {
                match = option;
                break;
            }
        }
        if (!match) {
            std::cerr << "Unrecognized option " << argument << std::endl;
            errorCode = 1;
            return false;
        }
        if (!match->parse(index, argc, argv)) {
            errorCode = 1;
            return false;
        }
        // The loop ends after the option that used the last argument; argc >= 2 ensures at least
        // one pass.
        if (index + 1 >= argc) {
            errorCode = 0;
            return true;
        }
    }
}

bool ArgParserBase::validate()
{
    // Resets errorCode, then reports every missing required option on standard output, not just
    // the first, and sets code 2.
    errorCode = 0;
    for (const ParseObjectBase* option : options) {
        if (option->required && !option->valid()) {
            errorCode = 2;
            std::cout << "Error: switch -" << option->name << " (" << option->description
                      << ") is required." << std::endl;
        }
    }
    return errorCode == 0;
}

bool ArgParserBase::parseAndValidate(int argc, char** argv)
{
    // validate runs only after a successful parse, so with no arguments errorCode stays 0.
    if (!parse(argc, argv))
        return false;
    return validate();
}

void ArgParserBase::printOptionLine(const ParseObjectBase& option, bool withDefault) const
{
    // A flag's arguments() is empty, which leaves "-name " with a trailing blank. std::left stays
    // set on std::cout, while setw pads only this text to columnWidth.
    const std::string switchText = "-" + option.name + " " + option.arguments();
    std::cout << std::left << std::setw(columnWidth) << switchText << " " << option.description;
    if (withDefault) {
        const std::string value = option.default_value();
        if (!value.empty())
            std::cout << " [default: " << value << "]";
    }
    std::cout << "\n";
}

int ArgParserBase::usage(int code)
{
    // A positive code (1 or 2) prints only a hint and is returned unchanged; 0 or below prints the
    // whole usage text.
    if (code > 0) {
        std::cout << "For usage instructions, call " << programName << " with no arguments."
                  << std::endl;
        return code;
    }
    std::cout << "\n" << programName;
    if (!description.empty())
        std::cout << " : " << description;
    std::cout << "\n";
    if (!author.empty())
        std::cout << "Authored by " << author;
    // __TIME__ and __DATE__ give the time this file was built.
    std::cout << "Compiled at " << __TIME__ << " on " << __DATE__ << "\n\nusage: " << programName
              << " [settings]\n\nrequired settings:\n";
    for (const ParseObjectBase* option : options) {
        // Hidden options are listed only after --hidden has set showHidden, and required ones are
        // printed without a default.
        if (option->required && (!option->hidden || showHidden))
            printOptionLine(*option, false);
    }
    std::cout << "\noptional settings:\n";
    for (const ParseObjectBase* option : options) {
        if (!option->required && (!option->hidden || showHidden))
            printOptionLine(*option, true);
    }
    if (!example.empty())
        std::cout << "\nexample:\n" << example << "\n";
    if (!notes.empty())
        std::cout << "\nnotes:\n" << notes << "\n";
    std::cout << std::endl;
    return code;
}

int ArgParserBase::usage()
{
    // Uses the errorCode of the last parse or validate.
    return usage(errorCode);
}

void ArgParserBase::defaults()
{
    std::cout << "\ndefaults:\n";
    for (const ParseObjectBase* option : options) {
        // Hidden options are skipped even with showHidden. So is any option whose default_value is
        // empty, which includes every flag and value-state option, since they keep the base
        // class's empty default.
        if (option->hidden)
            continue;
        const std::string value = option->default_value();
        if (!value.empty())
            std::cout << "-" << option->name << "\t" << value << "\n";
    }
}
