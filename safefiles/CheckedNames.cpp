/*
 * Holds what a run noted after checking its names, in two process-wide vectors, and answers later
 * questions against them. A NamesCheckedForRun object empties both when made and when destroyed,
 * so notes count only while it lives. Inputs are matched by device and inode or by where their
 * names lead; outputs by the absolute place of the name, so two spellings of one output share one
 * entry.
 */
#include "safefiles/CheckedNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "safefiles/FolderEntries.h"
#include "safefiles/NameShapes.h"

namespace safefiles {

namespace {

std::vector<NameReading> g_inputs;
std::vector<NameReading> g_outputs;

}  // namespace

std::string PlaceOf(const std::string& name)
{
    std::string path = name;
    // Trailing slashes go but a lone "/" stays: "a/b//" becomes "a/b", giving the file name "b".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = ResolvedPath(FolderOf(path)).string();
    // A folder of "/" becomes "" so the result is "/x" and not "//x".
    return (folder == "/" ? std::string() : folder) + "/" + fileName;
}

namespace {

// Allocates nothing: it runs when a run ends, however it ends.
void Forget() noexcept
{
    g_inputs.clear();
    g_outputs.clear();
}

}  // namespace

NamesCheckedForRun::NamesCheckedForRun()
{
    Forget();
}

NamesCheckedForRun::~NamesCheckedForRun()
{
    Forget();
}

void NoteInputChecked(const NameReading& input)
{
    if (input.Exists())
        g_inputs.push_back(input);
}

void NoteOutputChecked(const NameReading& output)
{
    const std::string place = PlaceOf(output.given);
    // A later note for the same place replaces the earlier one, so each place keeps one entry.
    for (NameReading& noted : g_outputs)
        if (PlaceOf(noted.given) == place) {
            noted = output;
            return;
        }
    g_outputs.push_back(output);
}

const NameReading* InputAt(const std::string& path)
{
    // A match is either the same resolved target, or the same file while the input's own name
    // still reads as that file now.
    const NameReading there = ReadName(path);
    for (const NameReading& input : g_inputs)
        if (input.leadsTo == there.leadsTo ||
            (input.SameFileAs(there) && ReadName(input.given).SameFileAs(there)))
            return &input;
    return nullptr;
}

namespace {

using Identity = std::pair<dev_t, ino_t>;

// path from the root: a relative one taken from the working folder (as spelled when that cannot
// be named).
std::string FromRoot(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::string folder(4096, '\0');
    // The buffer starts at 4096 and doubles while getcwd reports ERANGE; any other failure returns
    // the path as spelled.
    while (getcwd(&folder[0], folder.size()) == nullptr) {
        if (errno != ERANGE)
            return path;
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return (folder == "/" ? std::string() : folder) + "/" + path;
}

// Notes the identity of path (not followed, and followed) and of every folder on the way to it.
void NoteWayTo(const std::string& path, const NameReading* input,
               std::map<Identity, const NameReading*>& way)
{
    const std::string spelled = FromRoot(path);
    // Each pass cuts at the next '/': "/a/b" gives "/a" and then "/a/b", and the loop ends once
    // find returns npos.
    for (size_t end = 0; end != std::string::npos;) {
        end = spelled.find('/', end + 1);
        const std::string prefix = spelled.substr(0, end);
        struct stat info = {};
        // Both lstat and stat are taken, so a link and its target are both noted; emplace keeps
        // the first input that noted an identity.
        if (!prefix.empty() && lstat(prefix.c_str(), &info) == 0)
            way.emplace(Identity(info.st_dev, info.st_ino), input);
        if (!prefix.empty() && stat(prefix.c_str(), &info) == 0)
            way.emplace(Identity(info.st_dev, info.st_ino), input);
    }
}

}  // namespace

const NameReading* InputWithin(const std::string& folder)
{
    if (g_inputs.empty())
        return nullptr;
    std::map<Identity, const NameReading*> way;
    for (const NameReading& input : g_inputs) {
        for (const std::string& hop : input.hops)
            NoteWayTo(hop, &input, way);
        NoteWayTo(input.leadsTo, &input, way);
    }
    const NameReading* found = nullptr;
    const auto onTheWay = [&](const std::string& path) {
        struct stat info = {};
        // A vanished entry is passed over; returning false stops the walk once an input is found.
        if (lstat(path.c_str(), &info) != 0)
            return true;
        const auto at = way.find(Identity(info.st_dev, info.st_ino));
        if (at != way.end())
            found = at->second;
        return found == nullptr;
    };
    // The folder itself is checked before its tree is walked.
    if (onTheWay(folder))
        VisitFolderTree(folder, onTheWay);
    return found;
}

bool IsInputFile(dev_t device, ino_t inode)
{
    for (const NameReading& input : g_inputs)
        if (input.device == device && input.inode == inode)
            return true;
    return false;
}

const NameReading* OutputAsChecked(const std::string& name)
{
    if (g_outputs.empty())
        return nullptr;
    const std::string place = PlaceOf(name);
    for (const NameReading& output : g_outputs)
        if (PlaceOf(output.given) == place)
            return &output;
    return nullptr;
}

}  // namespace safefiles
