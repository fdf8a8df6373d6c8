/*
 * Builds the hidden names a write leaves beside a final name, reads such names back, and says from
 * a path alone which of the machinery's own files it is. Split cuts a path into folder, name, stem
 * and ending. HiddenName puts those parts together with a kind's infix and "<P>-<R>", where P is
 * the process part and R a number given by the caller, usually from RandomNamePart. IsHiddenNameOf
 * checks a path against one known final name, while HiddenFinalName recovers the final name by
 * finding the infix. MachineryShapeOf tries lock files first, then each hidden kind in order, then
 * the two fixed lock names.
 */
#include "safefiles/NameShapes.h"

#include <sys/random.h>
#include <unistd.h>

#include <utility>

#include "safefiles/NameLock.h"
#include "safefiles/TempFolder.h"

namespace safefiles {

namespace {

// The process part P: 0 means the process's own number; only testing::SetNameProcessPart changes
// it.
long g_processPart = 0;

// Random parts stay below this (6 digits).
constexpr unsigned kNumberLimit = 1000000;

// The marker between the final name and the numbers, one per kind; the return after the switch
// covers a value outside the enum.
const char* Infix(HiddenKind kind)
{
    switch (kind) {
    case HiddenKind::Temporary: return ".part-";
    case HiddenKind::Kept: return ".keep-";
    case HiddenKind::Record: return ".rec-";
    case HiddenKind::Mark: return ".set-";
    case HiddenKind::OtherWrite: return ".other-";
    }
    return ".part-";
}

std::string ProcessPart()
{
    return std::to_string(g_processPart != 0 ? g_processPart : static_cast<long>(getpid()));
}

// Counts consecutive ASCII digits from `at`, and gives 0 when `at` is at the end or not on a
// digit; for example, "123-45" from 0 gives 3.
size_t DigitsFrom(const std::string& text, size_t at)
{
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end - at;
}

// Whether text is "<P>-<R>" (at most 9 and 10 digits).
bool IsNumberPair(const std::string& text)
{
    // The `first >= text.size()` test keeps text[first] in range; for example, "4711-123456" gives
    // first 4, a '-' at 4, second 6, and 4+1+6 equals the size 11, so it is true, while "4711-"
    // fails on second 0.
    const size_t first = DigitsFrom(text, 0);
    if (first == 0 || first > 9 || first >= text.size() || text[first] != '-')
        return false;
    const size_t second = DigitsFrom(text, first + 1);
    return second > 0 && second <= 10 && first + 1 + second == text.size();
}

}  // namespace

SplitName Split(const std::string& path)
{
    SplitName split;
    // Worked example: "o/t.x" gives folder "o/", name "t.x", stem "t" and ending ".x"; "a.tar.gz"
    // ends in ".gz".
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    split.folder = path.substr(0, nameAt);
    split.name = path.substr(nameAt);
    const size_t dot = split.name.rfind('.');
    // A dot at position 0 is not an ending, so ".bashrc" has stem ".bashrc" and no ending.
    const bool hasEnding = dot != std::string::npos && dot > 0;
    split.stem = hasEnding ? split.name.substr(0, dot) : split.name;
    split.ending = hasEnding ? split.name.substr(dot) : std::string();
    return split;
}

std::string HiddenName(const std::string& final, HiddenKind kind, unsigned number)
{
    const SplitName split = Split(final);
    const std::string numbers = ProcessPart() + "-" + std::to_string(number);
    // A temporary keeps the final name's ending last: with P 42 and R 7, "o/t.x" gives
    // "o/.t.part-42-7.x", while Kept gives "o/.t.x.keep-42-7".
    if (kind == HiddenKind::Temporary)
        return split.folder + "." + split.stem + Infix(kind) + numbers + split.ending;
    return split.folder + "." + split.name + Infix(kind) + numbers;
}

bool IsHiddenNameOf(const std::string& path, const std::string& final, HiddenKind kind)
{
    const SplitName split = Split(final);
    const SplitName hidden = Split(path);
    // Folders are compared by spelling, so "o/" and "./o/" do not match.
    if (hidden.folder != split.folder)
        return false;
    const std::string prefix =
        "." + (kind == HiddenKind::Temporary ? split.stem : split.name) + Infix(kind);
    const std::string suffix = kind == HiddenKind::Temporary ? split.ending : std::string();
    const std::string& name = hidden.name;
    // The `<=` demands at least one character between prefix and suffix and keeps the suffix
    // offset from wrapping; any P and R pass, not only this process's.
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return IsNumberPair(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

bool HiddenFinalName(const std::string& fileName, HiddenKind kind, std::string& finalName)
{
    const std::string infix = Infix(kind);
    const size_t at = fileName.rfind(infix);
    // rfind takes the last infix, so a final name that itself contains the infix still parses; `at
    // < 2` requires one character of final name after the leading dot.
    if (fileName.size() < 2 || fileName[0] != '.' || at == std::string::npos || at < 2)
        return false;
    const std::string rest = fileName.substr(at + infix.size());
    // A temporary keeps its final name's ending after the numbers.
    const size_t endingAt = kind == HiddenKind::Temporary ? rest.find('.') : std::string::npos;
    if (!IsNumberPair(rest.substr(0, endingAt)))
        return false;
    finalName = fileName.substr(1, at - 1);
    if (endingAt != std::string::npos)
        finalName += rest.substr(endingAt);
    return true;
}

unsigned RandomNamePart()
{
    unsigned value = 0;
    // A failed or short getrandom falls back to a multiplicative sequence seeded from the process
    // number, kept in a static so that later calls differ; the modulo keeps the result in
    // 0..999999.
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        static unsigned fallback = static_cast<unsigned>(getpid()) * 2654435761u;
        fallback = fallback * 1103515245u + 12345u;
        value = fallback;
    }
    return value % kNumberLimit;
}

// "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

const char* const kTrainingRunLockName = "training-run.lock";

MachineryShape MachineryShapeOf(const std::string& path)
{
    const SplitName split = Split(path);
    // A non-empty answer from LockedFileOf wins over every hidden kind.
    const std::string locked = LockedFileOf(path);
    if (!locked.empty())
        return {"the lock file of " + locked, locked};
    const std::pair<HiddenKind, const char*> kinds[] = {
        {HiddenKind::Temporary, "a temporary"},
        {HiddenKind::Kept, "a kept earlier file"},
        {HiddenKind::Record, "a commit record"},
        {HiddenKind::Mark, "a placing mark"},
        {HiddenKind::OtherWrite, "a mark of another writer"}};
    for (const auto& [kind, what] : kinds) {
        std::string final;
        // The folder is put back in front: "o/.t.part-42-7.x" gives `of` "o/t.x".
        if (HiddenFinalName(split.name, kind, final))
            return {std::string(what) + " of " + split.folder + final, split.folder + final};
    }
    // The fixed lock names match only exactly, and their `of` stays "".
    if (split.name == kTrainingRunLockName)
        return {"the lock file of a training run in " + FolderOf(path), ""};
    if (split.name == kFolderLockName)
        return {"the lock file of the temporary folder " + FolderOf(path) + " of a run", ""};
    return {};
}

namespace testing {
// Affects every later HiddenName call in the process; 0 returns to getpid.
void SetNameProcessPart(long pid)
{
    g_processPart = pid;
}
}  // namespace testing

}  // namespace safefiles
