#include "quadrel/interrupt_cleanup.h"

#include <unistd.h>

namespace {

// Names separated by '\0', the list ended by an empty name; built and replaced outside the
// handler with both signals blocked, only read inside it.
std::string g_temporaryStore;
std::string g_resultStore;
std::string g_directoryStore;
const char* volatile g_temporaries = nullptr;
const char* volatile g_results = nullptr;
const char* volatile g_directory = nullptr;
volatile sig_atomic_t g_keep = 0;

sigset_t interruptSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

std::string flatten(const std::vector<std::string>& names)
{
    std::string flat;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        flat += name;
        flat += '\0';
    }
    flat += '\0';
    return flat;
}

void writeText(const char* text)
{
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    while (length > 0) {
        const ssize_t done = write(STDERR_FILENO, text, length);
        if (done <= 0)
            return;
        text += done;
        length -= static_cast<size_t>(done);
    }
}

void unlinkAll(const char* list)
{
    if (list == nullptr)
        return;
    while (*list != '\0') {
        unlink(list);
        while (*list != '\0')
            ++list;
        ++list;
    }
}

extern "C" void onInterrupt(int signal)
{
    unlinkAll(g_results);
    const bool removing = g_keep == 0 && g_temporaries != nullptr;
    if (g_keep == 0) {
        unlinkAll(g_temporaries);
        if (g_directory != nullptr)
            rmdir(g_directory);
    }
    writeText(signal == SIGINT ? "quadrel interrupted (SIGINT)" : "quadrel interrupted (SIGTERM)");
    writeText(removing                   ? ": temporary files removed.\n"
              : g_temporaries != nullptr ? ": temporary files kept.\n"
                                         : ".\n");
    _exit(128 + signal);
}

// Installs the handler unless the signal is ignored; true when it was installed.
bool install(int signal, struct sigaction& previous)
{
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return false;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    action.sa_mask = interruptSignals();
    return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

InterruptCleanup::InterruptCleanup()
{
    installedInt_ = install(SIGINT, previousInt_);
    installedTerm_ = install(SIGTERM, previousTerm_);
}

InterruptCleanup::~InterruptCleanup()
{
    if (installedInt_)
        sigaction(SIGINT, &previousInt_, nullptr);
    if (installedTerm_)
        sigaction(SIGTERM, &previousTerm_, nullptr);
    Hold hold;
    g_temporaries = g_results = g_directory = nullptr;
    g_keep = 0;
}

void InterruptCleanup::protectTemporaries(const std::vector<std::string>& files,
                                          const std::string& directory, bool keep)
{
    std::string flat = flatten(files);
    std::string dir = directory;
    Hold hold;
    g_temporaryStore.swap(flat);
    g_directoryStore.swap(dir);
    g_temporaries = g_temporaryStore.c_str();
    g_directory = g_directoryStore.empty() ? nullptr : g_directoryStore.c_str();
    g_keep = keep ? 1 : 0;
}

void InterruptCleanup::protectResult(const std::vector<std::string>& files)
{
    std::vector<std::string> names;
    if (g_results != nullptr) {
        for (const char* name = g_resultStore.c_str(); *name != '\0';
             name += std::string(name).size() + 1)
            names.push_back(name);
    }
    names.insert(names.end(), files.begin(), files.end());
    std::string flat = flatten(names);
    Hold hold;
    g_resultStore.swap(flat);
    g_results = g_resultStore.c_str();
}

InterruptCleanup::Hold::Hold()
{
    const sigset_t set = interruptSignals();
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptCleanup::Hold::~Hold()
{
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}
