#include "safefiles/InterruptRegistry.h"

#include <unistd.h>

#include <vector>

namespace safefiles {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = 3;

struct Entry
{
    Registration key;
    OnInterrupt action;
    std::string path;
    std::string original;
    std::string shown;
};

// The registrations as the program sees them; the handler reads only their flat copy.
std::vector<Entry> g_entries;
Registration g_nextKey = 1;

// Flat copy: records of one action letter then path, original and shown, each ended by '\0';
// an action letter '\0' ends the list. Two stores, swapped with the signals blocked.
std::string g_flatStore;
std::string
    g_reportStore;  // who '\0' note '\0' line(SIGINT) '\0' line(SIGTERM) '\0' line(SIGHUP) '\0'
const char* volatile g_flat = nullptr;
const char* volatile g_report = nullptr;

std::string g_who = "program";
std::string g_note;
std::string g_lines[kSignalCount];

int g_handlerUsers = 0;
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount] = {false, false, false};

sigset_t InterruptSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals)
        sigaddset(&set, signal);
    return set;
}

char ActionLetter(OnInterrupt action)
{
    switch (action) {
    case OnInterrupt::RemoveFile: return 'F';
    case OnInterrupt::PutBackFile: return 'P';
    case OnInterrupt::RemoveFolder: return 'D';
    }
    return 'F';
}

// Files first, earlier files put back next, folders last (once their files are gone).
std::string Flatten()
{
    std::string flat;
    for (OnInterrupt action :
         {OnInterrupt::RemoveFile, OnInterrupt::PutBackFile, OnInterrupt::RemoveFolder})
        for (const Entry& entry : g_entries) {
            if (entry.action != action)
                continue;
            flat += ActionLetter(action);
            flat += entry.path + '\0' + entry.original + '\0';
            flat += (entry.shown.empty() ? entry.path : entry.shown) + '\0';
        }
    flat += '\0';
    return flat;
}

std::string FlattenReport()
{
    std::string report = g_who + '\0' + g_note + '\0';
    for (const std::string& line : g_lines)
        report += line + '\0';
    return report;
}

void Publish()
{
    std::string flat = Flatten();
    std::string report = FlattenReport();
    InterruptHold hold;
    g_flatStore.swap(flat);
    g_reportStore.swap(report);
    g_flat = g_flatStore.c_str();
    g_report = g_reportStore.c_str();
}

// ---- in the handler: async-signal-safe only.

const char* Next(const char* text)
{
    while (*text != '\0')
        ++text;
    return text + 1;
}

// A bounded line built without allocation; a cut line ends in "...".
struct Line
{
    char text[4096];
    size_t length = 0;
    bool cut = false;

    void Add(const char* part)
    {
        for (; *part != '\0'; ++part) {
            if (length + 5 >= sizeof text) {
                cut = true;
                return;
            }
            text[length++] = *part;
        }
    }
    void Write()
    {
        if (cut)
            for (const char* end = "...\n"; *end != '\0'; ++end)
                text[length++] = *end;
        const char* rest = text;
        size_t left = length;
        while (left > 0) {
            const ssize_t done = write(STDERR_FILENO, rest, left);
            if (done <= 0)
                return;
            rest += done;
            left -= static_cast<size_t>(done);
        }
    }
};

// Carries out the registrations of one letter; adds "<heading>name, name" for those done.
void CarryOut(const char* flat, char letter, const char* heading, Line& line, bool& any)
{
    bool first = true;
    for (const char* record = flat; record != nullptr && *record != '\0';) {
        const char action = *record;
        const char* path = record + 1;
        const char* original = Next(path);
        const char* shown = Next(original);
        record = Next(shown);
        if (action != letter)
            continue;
        bool done = false;
        if (action == 'F')
            done = unlink(path) == 0;
        else if (action == 'D')
            done = rmdir(path) == 0;
        else {
            done = rename(path, original) == 0;
            unlink(path);  // a backup that is a second link to the file in place stays otherwise
        }
        if (!done)
            continue;
        line.Add(first ? (any ? "; " : "") : ", ");
        if (first)
            line.Add(heading);
        line.Add(shown);
        first = false;
        any = true;
    }
}

const char* SignalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

extern "C" void OnInterruptSignal(int signal)
{
    const char* flat = g_flat;
    const char* report = g_report;
    Line line;
    const char* who = report != nullptr ? report : "";
    const char* note = report != nullptr ? Next(who) : "";
    const char* fixed = report != nullptr ? Next(note) : "";
    for (int i = 0; report != nullptr && kSignals[i] != signal; ++i)
        fixed = Next(fixed);
    line.Add(who);
    line.Add(" interrupted (");
    line.Add(SignalName(signal));
    line.Add("): ");
    bool any = false;
    CarryOut(flat, 'F', "removed the unfinished ", line, any);
    CarryOut(flat, 'P', "put back the earlier ", line, any);
    CarryOut(flat, 'D', "removed the folder ", line, any);
    if (!any)
        line.Add("nothing was being written");
    if (*note != '\0') {
        line.Add("; ");
        line.Add(note);
    }
    line.Add("\n");
    if (*fixed != '\0') {
        line.length = 0;
        line.cut = false;
        line.Add(fixed);
    }
    line.Write();
    _exit(128 + signal);
}

void InstallHandlers()
{
    struct sigaction action = {};
    action.sa_handler = OnInterruptSignal;
    action.sa_mask = InterruptSignals();
    for (int i = 0; i < kSignalCount; ++i) {
        g_installed[i] = false;
        if (sigaction(kSignals[i], nullptr, &g_previous[i]) != 0 ||
            g_previous[i].sa_handler == SIG_IGN)
            continue;
        g_installed[i] = sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

void RestoreHandlers()
{
    for (int i = 0; i < kSignalCount; ++i)
        if (g_installed[i])
            sigaction(kSignals[i], &g_previous[i], nullptr);
}

Entry* Find(Registration key)
{
    for (Entry& entry : g_entries)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

}  // namespace

InterruptHandlers::InterruptHandlers()
{
    if (g_handlerUsers++ == 0) {
        Publish();
        InstallHandlers();
    }
}

InterruptHandlers::~InterruptHandlers()
{
    if (--g_handlerUsers == 0)
        RestoreHandlers();
}

Registration RegisterForInterrupt(OnInterrupt action, const std::string& path,
                                  const std::string& original, const std::string& shown)
{
    const Registration key = g_nextKey++;
    g_entries.push_back({key, action, path, original, shown});
    Publish();
    return key;
}

void ChangeRegistration(Registration key, OnInterrupt action, const std::string& path,
                        const std::string& original, const std::string& shown)
{
    Entry* entry = Find(key);
    if (entry == nullptr)
        return;
    *entry = {key, action, path, original, shown};
    Publish();
}

void DropRegistration(Registration key)
{
    for (size_t i = 0; i < g_entries.size(); ++i)
        if (g_entries[i].key == key) {
            g_entries.erase(g_entries.begin() + static_cast<long>(i));
            Publish();
            return;
        }
}

void SetInterruptReport(const std::string& who, const std::string& note)
{
    g_who = who;
    g_note = note;
    Publish();
}

void SetInterruptNote(const std::string& note)
{
    g_note = note;
    Publish();
}

void SetInterruptLines(const std::string& sigint, const std::string& sigterm,
                       const std::string& sighup)
{
    g_lines[0] = sigint;
    g_lines[1] = sigterm;
    g_lines[2] = sighup;
    Publish();
}

InterruptHold::InterruptHold()
{
    const sigset_t set = InterruptSignals();
    sigprocmask(SIG_BLOCK, &set, &m_previous);
}

InterruptHold::~InterruptHold()
{
    sigprocmask(SIG_SETMASK, &m_previous, nullptr);
}

}  // namespace safefiles
