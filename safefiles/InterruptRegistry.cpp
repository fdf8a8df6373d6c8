#include "safefiles/InterruptRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "safefiles/FolderEntries.h"
#include "safefiles/HeldFile.h"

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
    std::string content;
};

// The registrations as the program sees them; the handler reads only their flat copy.
std::vector<Entry> g_entries;
Registration g_nextKey = 1;

// Flat copy: records of one action letter then path, original, shown and content, each ended
// by '\0'; an action letter '\0' ends the list. Two stores, swapped with the signals blocked.
std::string g_flatStore;
std::string
    g_reportStore;  // who '\0' note '\0' lines (SIGINT, SIGTERM, SIGHUP) '\0', the same in place
const char* volatile g_flat = nullptr;
const char* volatile g_report = nullptr;

std::string g_who = "program";
std::string g_note;
std::string g_lines[kSignalCount];
std::string g_linesInPlace[kSignalCount];
// The fixed lines, or the note, were forgotten after the report was last published
// (ForgetInterruptLines, ForgetInterruptNote).
volatile sig_atomic_t g_linesForgotten = 0;
volatile sig_atomic_t g_noteForgotten = 0;
volatile sig_atomic_t g_filesWritten = 0;
volatile sig_atomic_t g_outputsInPlace = 0;

// The lock names the run holds (NoteHeldLockName): a slot is free while its fd is -1, and its
// path is written before its fd is set, with the signals held back.
struct HeldLockName
{
    volatile int fd = -1;
    bool said = false;  // the handler's line has said that the name holds another file
    char path[4096];
};
constexpr int kHeldLockNames = 32;
HeldLockName g_heldLockNames[kHeldLockNames];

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
    case OnInterrupt::RemoveQuietly: return 'Q';
    case OnInterrupt::RemoveWhenPutBack: return 'R';
    case OnInterrupt::PutBackOwnFile: return 'p';
    case OnInterrupt::ReportInPlace: return 'N';
    case OnInterrupt::RemoveWholeFolder: return 'W';
    }
    return 'F';
}

std::string Flatten()
{
    std::string flat;
    for (const Entry& entry : g_entries) {
        flat += ActionLetter(entry.action);
        flat += entry.path + '\0' + entry.original + '\0';
        flat += (entry.shown.empty() ? entry.path : entry.shown) + '\0';
        flat += entry.content + '\0';
    }
    flat += '\0';
    return flat;
}

std::string FlattenReport()
{
    std::string report = g_who + '\0' + g_note + '\0';
    for (const std::string& line : g_lines)
        report += line + '\0';
    for (const std::string& line : g_linesInPlace)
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
    g_linesForgotten = 0;
    g_noteForgotten = 0;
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

// One registration of the flat copy.
struct Record
{
    char action;
    const char* path;
    const char* original;
    const char* shown;
    const char* content;
};

// The action letter of a registration dropped since the flat copy was made.
constexpr char kDropped = 'X';

// Reads the next registration from `at` (dropped ones passed over); false at the end.
bool ReadRecord(const char*& at, Record& record)
{
    while (at != nullptr && *at != '\0') {
        record.action = *at;
        record.path = at + 1;
        record.original = Next(record.path);
        record.shown = Next(record.original);
        record.content = Next(record.shown);
        at = Next(record.content);
        if (record.action != kDropped)
            return true;
    }
    return false;
}

bool SameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The lock name the run holds at path when it now names another file than the held one (a file
// moved onto it), which is never removed; nullptr otherwise.
HeldLockName* MovedOntoLockName(const char* path)
{
    for (HeldLockName& held : g_heldLockNames) {
        const int fd = held.fd;
        if (fd < 0 || !SameText(held.path, path))
            continue;
        return NameHoldsAnotherFile(fd, path) ? &held : nullptr;
    }
    return nullptr;
}

// The last component of path.
const char* LastComponent(const char* path)
{
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at)
        if (*at == '/')
            name = at + 1;
    return name;
}

// One part of the line: "<heading>name, name" for what was done under one heading, and notes.
struct Part
{
    Line text;
    bool any = false;

    void Add(const char* heading, const char* name)
    {
        text.Add(any ? ", " : heading);
        text.Add(name);
        any = true;
    }
    void Note(const char* a, const char* b, const char* c, const char* d)
    {
        text.Add(any ? "; " : "");
        for (const char* piece : {a, b, c, d})
            text.Add(piece);
        any = true;
    }
};

// The earlier file of a final name has been put back: the final name is then not reported as
// an unfinished file removed as well.
bool PutBack(const char* flat, const char* shown)
{
    Record record;
    for (const char* at = flat; ReadRecord(at, record);)
        if (record.action == 'P' && SameText(record.shown, shown))
            return access(record.path, F_OK) != 0;
    return false;
}

// Puts every kept earlier file back; false when one could not be (it stays, and the line says
// where). A kept name that is a second link to the file in place goes once the rename is done.
bool PutEarlierFilesBack(const char* flat, Part& back, Part& notes)
{
    bool all = true;
    Record record;
    for (const char* at = flat; ReadRecord(at, record);) {
        if (record.action != 'P' && record.action != 'p')
            continue;
        if (rename(record.path, record.original) == 0) {
            unlink(record.path);
            if (record.action == 'P')
                back.Add("put back the earlier ", record.shown);
            continue;
        }
        all = false;
        notes.Note("the earlier ", record.shown, " could not be put back: it is kept as ",
                   record.path);
    }
    return all;
}

// The handler removed the lock name (a mark written there again is a new file): later
// registrations no longer compare it with the held file.
void LockNameGone(const char* path)
{
    for (HeldLockName& held : g_heldLockNames)
        if (held.fd >= 0 && SameText(held.path, path))
            held.fd = -1;
}

// Says once that the lock name holds another file than the run's lock, which stays.
void NoteLockNameLeft(Part& stays, HeldLockName& held, const char* more)
{
    if (held.said)
        return;
    held.said = true;
    stays.Note("the lock name ", held.path,
               " now holds another file than this run's lock: it was left in place", more);
}

void RemoveFiles(const char* flat, Part& removed, Part& stays)
{
    Record record;
    for (const char* at = flat; ReadRecord(at, record);) {
        HeldLockName* moved =
            record.action == 'Q' || record.action == 'F' ? MovedOntoLockName(record.path) : nullptr;
        if (moved != nullptr)
            NoteLockNameLeft(stays, *moved, "");
        else if (record.action == 'Q')
            unlink(record.path);
        else if (record.action == 'F' && unlink(record.path) == 0 && !PutBack(flat, record.shown))
            removed.Add("removed the unfinished ", record.shown);
    }
}

// Whether another registration of the name says what becomes of it.
bool Pending(const char* flat, const char* shown)
{
    Record record;
    for (const char* at = flat; ReadRecord(at, record);)
        if (record.action != 'N' && record.action != 'Q' && record.action != 'R' &&
            SameText(record.shown, shown))
            return true;
    return false;
}

// "<device>:<inode>" of the file at path, as ReportInPlace registrations hold it.
void IdentityText(const char* path, char* text, size_t size)
{
    struct stat info = {};
    text[0] = '\0';
    if (lstat(path, &info) != 0)
        return;
    unsigned long long numbers[2] = {static_cast<unsigned long long>(info.st_dev),
                                     static_cast<unsigned long long>(info.st_ino)};
    size_t at = 0;
    for (int i = 0; i < 2; ++i) {
        char digits[24];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + numbers[i] % 10);
            numbers[i] /= 10;
        } while (numbers[i] != 0 && count < sizeof digits);
        while (count > 0 && at + 2 < size)
            text[at++] = digits[--count];
        if (i == 0 && at + 2 < size)
            text[at++] = ':';
    }
    text[at] = '\0';
}

// Names the new files still in place (a final name that holds another file is left out).
void ReportNewFilesInPlace(const char* flat, Part& inPlace)
{
    Record record;
    int count = 0;
    for (const char* at = flat; ReadRecord(at, record);) {
        if (record.action != 'N' || Pending(flat, record.shown))
            continue;
        char identity[64];
        IdentityText(record.path, identity, sizeof identity);
        if (!SameText(identity, record.content))
            continue;
        inPlace.Add("the new ", record.shown);
        ++count;
    }
    if (count > 0)
        inPlace.text.Add(count == 1 ? " is in place" : " are in place");
}

void RemoveRecords(const char* flat)
{
    Record record;
    for (const char* at = flat; ReadRecord(at, record);)
        if (record.action == 'R')
            unlink(record.path);
}

// Writes a folder's mark again where the folder stays.
void WriteMark(const Record& record)
{
    const int fd = open(record.original, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    size_t length = 0;
    while (record.content[length] != '\0')
        ++length;
    if (write(fd, record.content, length) < 0) {
        // nothing more can be done in a handler
    }
    close(fd);
}

// Removes the registered folders that are empty; true when a marked one went. A folder whose
// lock name now holds another file stays with it.
bool RemoveFolders(const char* flat, Part& removed, Part& stays)
{
    bool markGone = false;
    Record record;
    for (const char* at = flat; ReadRecord(at, record);) {
        if (record.action != 'D')
            continue;
        const bool marked = *record.original != '\0';
        HeldLockName* moved = marked ? MovedOntoLockName(record.original) : nullptr;
        if (moved != nullptr) {
            NoteLockNameLeft(stays, *moved, ", with the folder that holds it");
            continue;
        }
        if (marked) {
            unlink(record.original);
            LockNameGone(record.original);
        }
        if (rmdir(record.path) == 0) {
            removed.Add("removed the folder ", record.shown);
            markGone = markGone || marked;
        } else if (marked) {
            WriteMark(record);
        }
    }
    return markGone;
}

// Removes the folders registered to go whole, each marked for removal first (a removal the
// program began is finished); one that stays is named with the reason, and where it could not
// be marked (a later run clears a marked one as it is), its lock or mark is written again.
void RemoveWholeFolders(const char* flat, Part& removed, Part& stays)
{
    Record record;
    for (const char* at = flat; ReadRecord(at, record);) {
        if (record.action != 'W')
            continue;
        HeldLockName* moved =
            *record.original != '\0' ? MovedOntoLockName(record.original) : nullptr;
        if (moved != nullptr) {
            RemoveFolderEntriesBut(record.path, LastComponent(record.original));
            NoteLockNameLeft(stays, *moved, ", with the folder that holds it");
            continue;
        }
        struct stat info = {};
        const bool there = lstat(record.path, &info) == 0;
        char left[kMarkedPathRoom];
        const int error = RemoveFolderMarked(record.path, left);
        const bool marked = *left != '\0' && !SameText(left, record.path);
        if (error == 0) {
            if (there || marked)
                removed.Add("removed the folder ", record.shown);
            continue;
        }
        // The description is a fixed text of the C library: no allocation, no locale.
        const char* why = strerrordesc_np(error);
        stays.Note("the folder ", marked ? left : record.shown,
                   " stays: ", why != nullptr ? why : "unknown error");
        if (!marked && *record.original != '\0')
            WriteMark(record);
    }
}

// Ends the line's text with what stays, before its line end: a fixed line says it too.
void AddBeforeLineEnd(Line& line, Part& stays)
{
    if (!stays.any)
        return;
    if (line.length > 0 && line.text[line.length - 1] == '\n')
        --line.length;
    stays.text.text[stays.text.length] = '\0';
    line.Add("; ");
    line.Add(stays.text.text);
    line.Add("\n");
}

const char* SignalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Ends the process by the signal itself, so that the caller sees a death by that signal.
void DieOf(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action of these signals ends the process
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
    const char* fixedInPlace = fixed;
    for (int i = 0; report != nullptr && i < kSignalCount; ++i)
        fixedInPlace = Next(fixedInPlace);
    if (g_outputsInPlace && *fixedInPlace != '\0')
        fixed = fixedInPlace;
    if (g_linesForgotten)
        fixed = "";
    if (g_noteForgotten)
        note = "";
    line.Add(who);
    line.Add(" interrupted (");
    line.Add(SignalName(signal));
    line.Add("): ");
    // Earlier files first: a final name put back is not reported as removed as well, and the
    // commit records go only when every earlier file is back.
    Part files, back, notes, folders, inPlace, stays;
    if (PutEarlierFilesBack(flat, back, notes))
        RemoveRecords(flat);
    RemoveFiles(flat, files, stays);
    if (RemoveFolders(flat, folders, stays))
        note = "";
    RemoveWholeFolders(flat, folders, stays);
    ReportNewFilesInPlace(flat, inPlace);
    bool any = false;
    for (Part* part : {&files, &back, &folders, &notes, &inPlace}) {
        if (!part->any)
            continue;
        part->text.text[part->text.length] = '\0';
        line.Add(any ? "; " : "");
        line.Add(part->text.text);
        line.cut = line.cut || part->text.cut;
        any = true;
    }
    if (!any)
        line.Add(g_filesWritten ? "no file was left unfinished" : "nothing was being written");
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
    AddBeforeLineEnd(line, stays);
    line.Write();
    DieOf(signal);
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

void SetLines(std::string (&lines)[kSignalCount], const std::string& sigint,
              const std::string& sigterm, const std::string& sighup)
{
    lines[0] = sigint;
    lines[1] = sigterm;
    lines[2] = sighup;
    Publish();
}

// Gives the index-th registration of the flat copy another action letter (kDropped for none).
void SetFlatAction(size_t index, char letter)
{
    if (g_flat == nullptr)
        return;
    const char* at = g_flatStore.c_str();
    Record record;
    for (size_t i = 0; ReadRecord(at, record); ++i)
        if (i == index) {
            g_flatStore[static_cast<size_t>(record.path - 1 - g_flatStore.c_str())] = letter;
            return;
        }
}

Entry* Find(Registration key)
{
    for (Entry& entry : g_entries)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

}  // namespace

int NoteHeldLockName(const char* path, int fd)
{
    size_t length = 0;
    while (path[length] != '\0')
        ++length;
    if (length >= sizeof g_heldLockNames[0].path)
        return -1;
    InterruptHold hold;
    for (int slot = 0; slot < kHeldLockNames; ++slot) {
        HeldLockName& held = g_heldLockNames[slot];
        if (held.fd >= 0)
            continue;
        std::memcpy(held.path, path, length + 1);
        held.said = false;
        held.fd = fd;
        return slot;
    }
    return -1;
}

void ForgetHeldLockName(int slot)
{
    if (slot < 0 || slot >= kHeldLockNames)
        return;
    InterruptHold hold;
    g_heldLockNames[slot].fd = -1;
}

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
                                  const std::string& original, const std::string& shown,
                                  const std::string& content)
{
    const Registration key = g_nextKey++;
    g_entries.push_back({key, action, path, original, shown, content});
    try {
        Publish();
    } catch (...) {
        // Memory ran out: the registration is not made (the handler's copy never had it).
        g_entries.pop_back();
        throw;
    }
    return key;
}

void ChangeRegistration(Registration key, OnInterrupt action, const std::string& path,
                        const std::string& original, const std::string& shown)
{
    Entry* entry = Find(key);
    if (entry == nullptr)
        return;
    Entry changed{key, action, path, original, shown, std::string()};
    std::swap(*entry, changed);
    try {
        Publish();
    } catch (...) {
        // Memory ran out: the registration stays as it was, as in the handler's copy.
        std::swap(*entry, changed);
        throw;
    }
}

// Allocates nothing, so that every clean-up can finish (out of memory too): the registration is
// marked dropped in the handler's flat copy, whose registrations are those of g_entries in order.
void DropRegistration(Registration key)
{
    for (size_t i = 0; i < g_entries.size(); ++i)
        if (g_entries[i].key == key) {
            InterruptHold hold;
            SetFlatAction(i, kDropped);
            g_entries.erase(g_entries.begin() + static_cast<long>(i));
            return;
        }
}

// Allocates nothing: only the letter of the registration's record changes in the flat copy.
void ChangeRegistrationAction(Registration key, OnInterrupt action)
{
    for (size_t i = 0; i < g_entries.size(); ++i)
        if (g_entries[i].key == key) {
            InterruptHold hold;
            SetFlatAction(i, ActionLetter(action));
            g_entries[i].action = action;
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

void ForgetInterruptNote()
{
    InterruptHold hold;
    g_note.clear();
    g_noteForgotten = 1;
}

void SetInterruptLines(const std::string& sigint, const std::string& sigterm,
                       const std::string& sighup)
{
    SetLines(g_lines, sigint, sigterm, sighup);
}

void SetInterruptLinesOnceInPlace(const std::string& sigint, const std::string& sigterm,
                                  const std::string& sighup)
{
    SetLines(g_linesInPlace, sigint, sigterm, sighup);
}

void ForgetInterruptLines()
{
    InterruptHold hold;
    for (int i = 0; i < kSignalCount; ++i) {
        g_lines[i].clear();
        g_linesInPlace[i].clear();
    }
    g_linesForgotten = 1;
}

void NoteFilesWritten()
{
    g_filesWritten = 1;
}

void NoteOutputsInPlace()
{
    g_outputsInPlace = 1;
}

void ForgetOutputsInPlace()
{
    g_outputsInPlace = 0;
}

bool OutputsInPlace()
{
    return g_outputsInPlace != 0;
}

namespace testing {
void ForgetFilesWritten()
{
    g_filesWritten = 0;
    g_outputsInPlace = 0;
}
}  // namespace testing

void LineBufferStandardStreams()
{
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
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
