// Table-driven command-line parser: options are bound to variables, then the argument vector
// is walked, required options are checked and a usage text is built from the same table.
#ifndef QUADREL_ARGPARSERBASE_H
#define QUADREL_ARGPARSERBASE_H

#include <list>
#include <memory>
#include <string>

class ArgParserBase
{
public:
    // One option of the table: its name is stored without the switch's first '-'.
    class ParseObjectBase
    {
    public:
        ParseObjectBase(const std::string& optionName, const std::string& help, bool isRequired,
                        bool isHidden);
        virtual bool parse(int& index, int argc, char** argv) = 0;
        virtual std::string default_value() const;
        virtual bool valid() const;
        virtual std::string arguments() const = 0;
        virtual ~ParseObjectBase() = default;

        std::string name;
        std::string description;
        bool required;
        bool hidden;

    protected:
        // Takes the argument after index as the option's value; false (with the message) when
        // there is none.
        const char* takeValue(int& index, int argc, char** argv) const;
        // takeValue for a file or folder name: an empty one is refused with a message naming
        // the option.
        const char* takeNameValue(int& index, int argc, char** argv) const;
    };

    template <class T>
    class ParseObjectT;
    class ParseObjectFlag;
    template <class S, class T>
    class ParseObjectArgState;

    explicit ArgParserBase(const std::string& program);
    ArgParserBase(const ArgParserBase&) = delete;
    ArgParserBase& operator=(const ArgParserBase&) = delete;
    virtual ~ArgParserBase();

    virtual void defaults();
    virtual int usage(int code);
    virtual int usage();
    virtual bool validate();
    virtual bool parseAndValidate(int argc, char** argv);
    virtual bool parse(int argc, char** argv);

    template <class T>
    bool bind(const std::string& name, T& target, const std::string& label, const std::string& help,
              bool required, bool hidden);
    bool bindFlag(const std::string& name, bool& target, const std::string& help, bool hidden);
    template <class S, class T>
    bool bindArgState(const std::string& name, S& state, const S& value, T& target,
                      const std::string& label, const std::string& help, bool hidden);

    int getErrorCode() const { return errorCode; }

protected:
    std::list<ParseObjectBase*> options;
    std::string programName;
    std::string notes;
    bool showHidden;
    int errorCode;
    std::string author;
    std::string description;
    std::string example;
    int columnWidth;

private:
    void printOptionLine(const ParseObjectBase& option, bool withDefault) const;
    // Lists a new option, which the parser then owns; one that cannot be listed (memory ran
    // out) is deleted.
    bool addOption(std::unique_ptr<ParseObjectBase> option);
};

// A value option of type int, float or std::string.
template <class T>
class ArgParserBase::ParseObjectT : public ArgParserBase::ParseObjectBase
{
public:
    ParseObjectT(const std::string& optionName, T& bound, const std::string& valueLabel,
                 const std::string& help, bool isRequired, bool isHidden)
        : ParseObjectBase(optionName, help, isRequired, isHidden),
          target(bound),
          defaultValue(bound),
          label(valueLabel)
    {}
    bool parse(int& index, int argc, char** argv) override;
    std::string default_value() const override;
    bool valid() const override;
    std::string arguments() const override { return label.empty() ? "<value>" : label; }

    T& target;
    T defaultValue;
    std::string label;
};

// A switch without a value that sets its target to true.
class ArgParserBase::ParseObjectFlag : public ArgParserBase::ParseObjectBase
{
public:
    ParseObjectFlag(const std::string& optionName, bool& bound, const std::string& help,
                    bool isHidden)
        : ParseObjectBase(optionName, help, false, isHidden), target(bound)
    {}
    bool parse(int& index, int argc, char** argv) override;
    std::string arguments() const override { return ""; }

    bool& target;
};

// A value option that also sets a state variable to a fixed value when it is seen.
template <class S, class T>
class ArgParserBase::ParseObjectArgState : public ArgParserBase::ParseObjectBase
{
public:
    ParseObjectArgState(const std::string& optionName, S& boundState, const S& valueForState,
                        T& bound, const std::string& valueLabel, const std::string& help,
                        bool isHidden)
        : ParseObjectBase(optionName, help, false, isHidden),
          state(boundState),
          stateValue(valueForState),
          target(bound),
          label(valueLabel)
    {}
    bool parse(int& index, int argc, char** argv) override
    {
        const char* value = takeNameValue(index, argc, argv);
        if (!value)
            return false;
        target = value;
        state = stateValue;
        return true;
    }
    std::string arguments() const override { return label.empty() ? "<value>" : label; }

    S& state;
    S stateValue;
    T& target;
    std::string label;
};

template <class T>
bool ArgParserBase::bind(const std::string& name, T& target, const std::string& label,
                         const std::string& help, bool required, bool hidden)
{
    return addOption(
        std::make_unique<ParseObjectT<T>>(name, target, label, help, required, hidden));
}

template <class S, class T>
bool ArgParserBase::bindArgState(const std::string& name, S& state, const S& value, T& target,
                                 const std::string& label, const std::string& help, bool hidden)
{
    return addOption(std::make_unique<ParseObjectArgState<S, T>>(name, state, value, target, label,
                                                                 help, hidden));
}

#endif
