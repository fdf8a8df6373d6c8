// Stand-in for the pipeline's module programs; it behaves by the name it is started under.
//
// Its control folder is the folder of the name it was started under (where runvane finds the
// module programs). Every call is appended to "standin-calls.log" there: the program name
// and each argument, each followed by a NUL byte, the call ended by a 0x1E byte. It checks
// that its input files exist, copies its input volume (with the ".hdr" beside an ".img") to
// its outputs and writes the side files the chain expects in the current directory. The
// "standin-" files named below are all in the control folder. A file "standin-fail-<name>"
// makes it fail (status 3); "standin-nooutput-<name>" makes it succeed
// without writing anything. "standin-wait-<name>" makes it write "unfinished" into its first
// output, write its process id (a line, the file put in place whole) to
// "standin-started-<name>" and wait until "standin-release" exists before it goes on, however
// long that takes (it fails, status 2, once the control folder is gone: the test that held it
// ended without the release); when that file holds a text, only a call with an argument that
// contains the text waits. "standin-hold-<name>" does
// the same without writing anything first. "standin-stop-<name>", holding a signal number,
// makes it stop itself by that signal once, then go on. "standin-read-<name>" makes it read
// its standard input first and write what the read gave ("end of input", "data", or the
// error) to "standin-read-result-<name>".
// "standin-partial-<name>" makes it write "partial" into its first output and fail (status 3);
// "standin-imgonly-<name>" makes it copy only the ".img" of each volume, not its ".hdr";
// "standin-keeptimes-<name>" makes it copy as "cp -p" does, keeping the modification times.
// "standin-leave-<name>", holding "<img|hdr> <folder|fifo|link> [TARGET]", makes it replace that
// file of its first output, once written, by a folder, a FIFO or a symbolic link to TARGET ("@IMG"
// standing for the first output itself), and exit 0. "standin-litter-<name>", holding a path,
// makes it leave in its current directory, first thing, a file "litter.txt", a folder
// "litter.d" with a file in it, and links to that path: "litter.link" and, one folder down,
// "litter.d/deeper/litter.link". "standin-linkaside-<name>" makes it link each file of an
// earlier first output pair aside ("standin-kept-<file name>"), as a writer keeping an earlier
// file does, then wait as "standin-hold-" does; a SIGTERM, SIGINT or
// SIGHUP meanwhile (or the release) puts the files back (the same inode, bytes and modification
// time; only their change time moves) before it dies of the signal (or goes on).
// "standin-deep-<name>", holding "<cwd|img> <levels>", makes it build first thing a chain of that
// many folders: "deep/d/d/..." in its current directory, or at the name of its first output.
// "standin-many-<name>", holding a count, makes it write that many empty files in its current
// directory first thing. "standin-lock-<name>" makes it take the output lock of its first output
// as every program writing a file does (without waiting: it fails when another run holds it) and
// hold it until it ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "safefiles/NameLock.h"
#include "safefiles/PathIdentity.h"
#include "tests/support/FolderChain.h"

namespace fs = std::filesystem;

namespace {

// What one module program reads and writes, by argument index (0 = first argument).
struct Role
{
    const char* name;
    int argCount;
    std::vector<int> inputs;
    std::vector<std::pair<int, int>> copies;  // input -> output
    std::vector<int> textOutputs;             // written with a line of text
    std::vector<const char*> sideFiles;       // written in the current directory
};

const Role kRoles[] = {
    {"turnova.exec", 3, {0}, {{0, 1}}, {}, {}},
    {"Calvex.exec", 13, {1}, {{1, 3}}, {}, {}},
    {"Linmapper.sh", 4, {0, 1}, {{1, 2}}, {3}, {"affine.img", "affine.hdr"}},
    {"Warpex.exec", 6, {0, 1}, {{1, 2}, {1, 3}, {1, 4}}, {5}, {}},
    {"segmira.exec", 4, {0, 3}, {{0, 1}}, {}, {}},
    {"Unwarpex.exec", 2, {0}, {{0, 1}}, {}, {}},
    {"Homefield.exec", 3, {0, 1}, {{0, 2}}, {}, {}},
    {"lissor.exec", 12, {0, 3, 5}, {{0, 1}}, {}, {}},
    {"Linunmapper.sh", 5, {0, 1, 2, 4}, {{1, 3}}, {}, {"iaffine.img", "iaffine.hdr"}},
};

// The control folder, with a trailing '/' ("" for the current directory).
std::string g_control;

std::string Control(const std::string& name)
{
    return g_control + name;
}

// The call is appended in one write, so that the calls of stand-ins running at once (two runs
// from one program folder) never mix.
void LogCall(const std::string& name, int argc, char** argv)
{
    std::string record = name + '\0';
    for (int i = 1; i < argc; ++i)
        record += std::string(argv[i]) + '\0';
    record += '\x1e';
    const int fd =
        open(Control("standin-calls.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const ssize_t written = write(fd, record.data(), record.size());
    (void)written;
    close(fd);
}

// ".img" in any letter case, as the programs read names.
bool HasImgSuffix(const std::string& path)
{
    if (path.size() <= 4 || path[path.size() - 4] != '.')
        return false;
    std::string extension = path.substr(path.size() - 3);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "img";
}

// The header of an image, in the image's letter case (S.IMG: S.HDR).
std::string HeaderOf(const std::string& img)
{
    std::string header = img.substr(0, img.size() - 3);
    const char* lower = "hdr";
    for (size_t i = 0; i < 3; ++i) {
        const char model = img[img.size() - 3 + i];
        header += std::isupper(static_cast<unsigned char>(model))
                      ? static_cast<char>(std::toupper(static_cast<unsigned char>(lower[i])))
                      : lower[i];
    }
    return header;
}

// How a volume is copied.
struct CopyWay
{
    bool headers = true;     // the ".hdr" beside an ".img" too
    bool keepTimes = false;  // the copy gets the source's modification time
};

bool CopyFile(const std::string& from, const std::string& to, const CopyWay& way)
{
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!ec && way.keepTimes)
        fs::last_write_time(to, fs::last_write_time(from, ec), ec);
    return !ec;
}

bool CopyVolume(const std::string& from, const std::string& to, const CopyWay& way)
{
    if (!CopyFile(from, to, way))
        return false;
    if (way.headers && HasImgSuffix(from) && HasImgSuffix(to) && fs::exists(HeaderOf(from)))
        return CopyFile(HeaderOf(from), HeaderOf(to), way);
    return true;
}

// A name for a temporary file beside `path` that no other process picks: stand-ins of runs at
// once share the control folder.
std::string UniqueTemporary(const std::string& path)
{
    std::random_device random;
    return path + "." + std::to_string(getpid()) + "-" + std::to_string(random()) + ".part";
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ShouldWait(const std::string& waitFile, const std::vector<std::string>& args)
{
    if (!fs::exists(waitFile))
        return false;
    const std::string part = ReadText(waitFile);
    for (const std::string& arg : args)
        if (arg.find(part) != std::string::npos)
            return true;
    return false;
}

int Fail(const std::string& name, const std::string& why)
{
    std::fprintf(stderr, "%s (stand-in): %s\n", name.c_str(), why.c_str());
    return 2;
}

// Leaves an unfinished output (unless output is empty), says it started (the name appears
// whole, with the process id in it as a line) and waits for the release.
void WaitForRelease(const std::string& name, const std::string& output)
{
    if (!output.empty())
        WriteText(output, "unfinished");
    const std::string started = Control("standin-started-" + name);
    const std::string part = UniqueTemporary(started);
    WriteText(part, std::to_string(getpid()) + "\n");
    fs::rename(part, started);
    while (!fs::exists(Control("standin-release"))) {
        // A test that ended without the release (a failed check) removed its folders.
        if (!g_control.empty() && !fs::exists(g_control))
            std::exit(Fail(name, "the control folder is gone; nobody will release it"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Reads standard input once and says what came.
void ReadInput(const std::string& name)
{
    char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    const std::string what = got == 0  ? "end of input"
                             : got > 0 ? "data"
                                       : std::string(std::strerror(errno));
    WriteText(Control("standin-read-result-" + name), what);
}

// Replaces one file of the first output by what the "standin-leave-" file says.
bool LeaveInstead(const std::string& spec, const std::string& img)
{
    const size_t first = spec.find(' ');
    const size_t second = spec.find(' ', first + 1);
    const std::string which = spec.substr(0, first);
    const std::string kind =
        spec.substr(first + 1, second == std::string::npos ? second : second - first - 1);
    std::string target = second == std::string::npos ? "" : spec.substr(second + 1);
    if (target == "@IMG")
        target = img;
    const std::string file = which == "hdr" ? HeaderOf(img) : img;
    std::error_code ec;
    fs::remove(file, ec);
    if (kind == "folder")
        return fs::create_directory(file, ec);
    if (kind == "fifo")
        return mkfifo(file.c_str(), 0644) == 0;
    fs::create_symlink(target, file, ec);
    return !ec;
}

void Litter(const std::string& target)
{
    WriteText("litter.txt", "litter\n");
    std::error_code ec;
    fs::create_directory("litter.d", ec);
    WriteText("litter.d/inner.txt", "inner\n");
    fs::create_symlink(target, "litter.link", ec);
    fs::create_directory("litter.d/deeper", ec);
    fs::create_symlink(target, "litter.d/deeper/litter.link", ec);
}

// The files of an earlier output linked aside, by name and kept name, as the handler puts them
// back (fixed buffers: it may only call async-signal-safe functions).
struct KeptAside
{
    char file[2][4096];
    char kept[2][4096];
    int count;
};
KeptAside g_keptAside = {};

void PutBack()
{
    for (int i = 0; i < g_keptAside.count; ++i) {
        // Both names are links of one file: the rename leaves it; the kept name goes.
        rename(g_keptAside.kept[i], g_keptAside.file[i]);
        unlink(g_keptAside.kept[i]);
    }
}

extern "C" void PutBackAndDie(int signal)
{
    PutBack();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void LinkAside(const std::string& img)
{
    for (const std::string& file : {img, HeaderOf(img)}) {
        if (!fs::exists(file))
            continue;
        const std::string kept = Control("standin-kept-" + fs::path(file).filename().string());
        if (link(file.c_str(), kept.c_str()) != 0)
            continue;
        const int i = g_keptAside.count++;
        std::snprintf(g_keptAside.file[i], sizeof g_keptAside.file[i], "%s", file.c_str());
        std::snprintf(g_keptAside.kept[i], sizeof g_keptAside.kept[i], "%s", kept.c_str());
    }
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signal, PutBackAndDie);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string name = fs::path(argv[0]).filename().string();
    const std::string folder = fs::path(argv[0]).parent_path().string();
    g_control = folder.empty() ? "" : folder + "/";
    LogCall(name, argc, argv);

    const Role* role = nullptr;
    for (const Role& r : kRoles)
        if (name == r.name)
            role = &r;
    if (!role)
        return Fail(name, "unknown module name");
    if (fs::exists(Control("standin-fail-" + name)))
        return 3;
    if (argc - 1 < role->argCount)
        return Fail(name, "too few arguments");
    if (fs::exists(Control("standin-nooutput-" + name)))
        return 0;

    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string firstOutput = args[role->copies.front().second];
    if (fs::exists(Control("standin-litter-" + name)))
        Litter(ReadText(Control("standin-litter-" + name)));
    const std::string deep = Control("standin-deep-" + name);
    if (fs::exists(deep)) {
        const std::string spec = ReadText(deep);
        const std::string where = spec.substr(0, spec.find(' '));
        const long levels = std::stol(spec.substr(spec.find(' ') + 1));
        if (!testsupport::MakeFolderChain(where == "img" ? firstOutput : "deep", levels))
            return Fail(name, "cannot build the chain " + spec);
    }
    safefiles::NameLocks outputLock;
    if (fs::exists(Control("standin-lock-" + name)) &&
        !outputLock.TryAdd(safefiles::ResolvedPath(firstOutput).string()))
        return Fail(name, "another run holds the lock of " + firstOutput);
    const std::string many = Control("standin-many-" + name);
    if (fs::exists(many) && !testsupport::MakeManyFiles(".", std::stol(ReadText(many))))
        return Fail(name, "cannot write the files " + ReadText(many) + " asks for");
    if (fs::exists(Control("standin-linkaside-" + name))) {
        LinkAside(firstOutput);
        WaitForRelease(name, "");
        PutBack();
    }
    if (fs::exists(Control("standin-read-" + name)))
        ReadInput(name);
    if (fs::exists(Control("standin-stop-" + name)))
        raise(std::stoi(ReadText(Control("standin-stop-" + name))));
    if (ShouldWait(Control("standin-hold-" + name), args))
        WaitForRelease(name, "");
    if (ShouldWait(Control("standin-wait-" + name), args))
        WaitForRelease(name, args[role->copies.front().second]);
    for (int index : role->inputs)
        if (!fs::exists(args[index]))
            return Fail(name, "missing input " + args[index]);
    if (fs::exists(Control("standin-partial-" + name))) {
        WriteText(args[role->copies.front().second], "partial");
        return 3;
    }
    CopyWay way;
    way.headers = !fs::exists(Control("standin-imgonly-" + name));
    way.keepTimes = fs::exists(Control("standin-keeptimes-" + name));
    for (const auto& [from, to] : role->copies)
        if (!CopyVolume(args[from], args[to], way))
            return Fail(name, "cannot write " + args[to]);
    for (int index : role->textOutputs)
        if (!WriteText(args[index], name + " output\n"))
            return Fail(name, "cannot write " + args[index]);
    for (const char* side : role->sideFiles)
        if (!WriteText(side, name + " side file\n"))
            return Fail(name, std::string("cannot write ") + side);
    const std::string leave = Control("standin-leave-" + name);
    if (fs::exists(leave) && !LeaveInstead(ReadText(leave), firstOutput))
        return Fail(name, "cannot leave what " + leave + " says");
    return 0;
}
