#include "safefiles/CheckedNames.h"

#include <vector>

#include "safefiles/NameShapes.h"

namespace safefiles {

namespace {

std::vector<NameReading> g_inputs;
std::vector<NameReading> g_outputs;

}  // namespace

std::string PlaceOf(const std::string& name)
{
    std::string path = name;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = ResolvedPath(FolderOf(path)).string();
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
    for (NameReading& noted : g_outputs)
        if (PlaceOf(noted.given) == place) {
            noted = output;
            return;
        }
    g_outputs.push_back(output);
}

const NameReading* InputAt(const std::string& path)
{
    const NameReading there = ReadName(path);
    for (const NameReading& input : g_inputs)
        if (input.leadsTo == there.leadsTo ||
            (input.SameFileAs(there) && ReadName(input.given).SameFileAs(there)))
            return &input;
    return nullptr;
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
