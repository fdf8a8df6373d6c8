// A program directory with runvane and the stand-in module programs installed beside it, and
// the testing, output, temporary and model directories of whole runs.
#ifndef TESTS_RUNVANE_RUNVANEPIPELINE_H
#define TESTS_RUNVANE_RUNVANEPIPELINE_H

#include "RunvaneTestSupport.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace runvane_test {
namespace pipeline {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

inline const char* const kModulePrograms[] = {"turnova.exec",   "Calvex.exec",  "Linmapper.sh",
                                              "Warpex.exec",    "segmira.exec", "Unwarpex.exec",
                                              "Homefield.exec", "lissor.exec",  "Linunmapper.sh"};

// A small Analyze 7.5 pair of 2x2x2 signed 16-bit voxels 0, 2, ..., 14.
inline std::string AnalyzeHeader()
{
    std::string h(348, '\0');
    const auto put16 = [&h](size_t at, int16_t v) { std::memcpy(&h[at], &v, 2); };
    const auto put32 = [&h](size_t at, int32_t v) { std::memcpy(&h[at], &v, 4); };
    const auto putf = [&h](size_t at, float v) { std::memcpy(&h[at], &v, 4); };
    put32(0, 348);
    put32(32, 16384);
    h[38] = 'r';
    put16(40, 4);
    put16(42, 2);
    put16(44, 2);
    put16(46, 2);
    put16(48, 1);
    put16(70, 4);   // signed short
    put16(72, 16);  // bits per voxel
    for (int i = 1; i <= 3; ++i)
        putf(76 + 4 * i, 1.0f);
    put32(140, 14);
    put32(144, 0);
    return h;
}

inline std::string VoxelBytes(const std::vector<int16_t>& voxels)
{
    std::string bytes(voxels.size() * 2, '\0');
    std::memcpy(&bytes[0], voxels.data(), bytes.size());
    return bytes;
}

inline const std::vector<int16_t> kVoxels = {0, 2, 4, 6, 8, 10, 12, 14};
inline const std::vector<int16_t> kHalvedVoxels = {0, 1, 2, 3, 4, 5, 6, 7};

inline void WriteVolume(const std::string& imgPath)
{
    WriteFile(imgPath, VoxelBytes(kVoxels));
    WriteFile(imgPath.substr(0, imgPath.size() - 4) + ".hdr", AnalyzeHeader());
}

struct RunResult
{
    int status = -1;     // the exit status, -1 when it died of a signal
    int signal = 0;      // the signal it died of
    std::string output;  // standard output
    std::string errors;  // standard error
};

// A program directory with runvane and the stand-ins, and testing, output, temporary and
// model directories beside it.
class Pipeline
{
public:
    Pipeline()
        : bin(root / "bin"),
          test(root / "test"),
          out(root / "out"),
          tmp(root / "tmp"),
          model(root / "model"),
          tools(root / "tools")
    {
        for (const std::string& dir : {bin, test, out, tmp, model, tools})
            fs::create_directories(dir);
        fs::create_directories(model + "/appearance");
        WriteVolume(model + "/appearance/0000.brain.img");

        fs::copy_file(RUNVANE_EXE, bin + "/runvane");
        fs::permissions(bin + "/runvane", fs::perms::owner_all);
        for (const char* program : kModulePrograms)
            fs::create_symlink(STANDIN_EXE, bin + "/" + program);
#ifdef FSLMATHS_EXE
        fs::create_symlink(FSLMATHS_EXE, tools + "/fslmaths.sh");
        fs::create_symlink(FSLCHFILETYPE_EXE, tools + "/fslchfiletype.sh");
#endif
    }

    // Writes the configuration file into the program directory.
    void Config(const std::string& text) const
    {
        WriteFile(bin + "/config.txt", text);
    }

    // Starts runvane with args from the working directory cwd, tools on the search path, its
    // standard output and error going to files outside the root (standard output to outFd
    // instead when one is given, standard error to errorPath when one is given: a second run
    // at once keeps its own), after inChild ran in its process; returns its process id.
    pid_t Start(const Words& args, const std::string& cwd = "", int outFd = -1,
                const std::function<void()>& inChild = {}, const std::string& errorPath = "") const
    {
        const std::string exe = bin + "/runvane";
        const std::string path =
            tools + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string outPath = logs / "stdout";
        const std::string errPath = errorPath.empty() ? logs / "stderr" : errorPath;
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int outputFd =
                outFd >= 0 ? outFd : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errorFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (outputFd < 0 || errorFd < 0 || dup2(outputFd, 1) < 0 || dup2(errorFd, 2) < 0)
                _exit(125);
            if (chdir((cwd.empty() ? root.path() : cwd).c_str()) != 0)
                _exit(126);
            setenv("PATH", path.c_str(), 1);
            if (inChild)
                inChild();
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }

    // What a started runvane wrote and how it ended.
    RunResult Finish(pid_t pid) const
    {
        const testsupport::ChildEnd end = testsupport::WaitBounded(pid);
        RunResult result;
        result.status = end.signal == 0 ? end.status : -1;
        result.signal = end.signal;
        result.output = ReadFile(logs / "stdout");
        result.errors = ReadFile(logs / "stderr");
        return result;
    }

    // Runs runvane with args from the working directory cwd, tools on the search path.
    RunResult Run(const Words& args, const std::string& cwd = "") const
    {
        return Finish(Start(args, cwd));
    }

    // The usual run: configuration in the program directory, absolute directories.
    RunResult RunDefault() const
    {
        return Run({"config.txt", test, out, tmp});
    }
    pid_t StartDefault() const
    {
        return Start({"config.txt", test, out, tmp});
    }

    // The argument vectors the stand-ins received, program name first, in call order.
    std::vector<Words> Calls() const
    {
        std::vector<Words> calls;
        const std::string log = ReadFile(bin + "/standin-calls.log");
        size_t start = 0;
        while (start < log.size()) {
            const size_t end = log.find('\x1e', start);
            if (end == std::string::npos)
                break;  // a call being logged as the log is read: not yet one
            const std::string record = log.substr(start, end - start);
            Words words;
            for (size_t p = 0; p < record.size();) {
                const size_t zero = record.find('\0', p);
                words.push_back(record.substr(p, zero - p));
                p = zero + 1;
            }
            calls.push_back(words);
            start = end + 1;
        }
        return calls;
    }

    std::string Temp(const std::string& base, const std::string& module,
                     const std::string& suffix) const
    {
        return tmp + "/" + base + "_OUT_" + module + "_" + suffix;
    }
    // A module program beside runvane, as runvane names it (its own directory resolved).
    std::string ProgramPath(const std::string& program) const
    {
        return fs::canonical(bin).string() + "/" + program;
    }
    std::string Template() const
    {
        return model + "/appearance/0000.brain.img";
    }
    std::string Model() const
    {
        return model + "/";
    }

    TempDir root;
    TempDir logs;  // runvane's standard output and error, outside the root's snapshots
    const std::string bin, test, out, tmp, model, tools;
};

// Snapshots of folders, by name.
using FolderSnapshots = std::map<std::string, std::map<std::string, std::string>>;

// Snapshots of every folder beside the program directory (whose copied runvane is large and
// which the stand-ins' call log stands for), by name.
inline FolderSnapshots FoldersBesideTheProgram(const Pipeline& p)
{
    FolderSnapshots folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(p.root.path()))
        if (entry.path().filename() != "bin")
            folders[entry.path().filename().string()] =
                testsupport::FolderSnapshot(entry.path().string());
    return folders;
}

// The same folders, each as it was.
inline ::testing::AssertionResult SameFolders(const FolderSnapshots& before,
                                              const FolderSnapshots& after)
{
    if (before.size() != after.size())
        return ::testing::AssertionFailure() << "folders came or went";
    for (const auto& [name, snapshot] : before) {
        const auto now = after.find(name);
        if (now == after.end())
            return ::testing::AssertionFailure() << name << " is gone";
        const ::testing::AssertionResult same = testsupport::SameSnapshot(snapshot, now->second);
        if (!same)
            return ::testing::AssertionFailure() << name << ": " << same.message();
    }
    return ::testing::AssertionSuccess();
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The process is gone (reaped, or never was).
inline bool ProcessGone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// The state letter of the process in /proc/<pid>/stat ('R', 'S', 'T', 'Z', ...), or '\0' when it
// cannot be read.
inline char ProcessStateOf(pid_t pid)
{
    // Read with plain calls: the process may go while it is read.
    char text[1024] = {};
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY);
    const ssize_t got = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    if (fd >= 0)
        close(fd);
    const std::string stat = got > 0 ? std::string(text, static_cast<size_t>(got)) : "";
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '\0';
}

// The process has ended: it is gone, or a zombie that its new parent has not reaped yet.
inline bool ProcessEnded(pid_t pid)
{
    return ProcessGone(pid) || ProcessStateOf(pid) == 'Z';
}

// The live processes (zombies aside) whose command line names the folder or whose working
// directory is in it: the processes of a run found by its own folder, never by a pattern a
// process of another test could match.
inline std::vector<pid_t> ProcessesIn(const std::string& folder)
{
    std::vector<std::string> names = {folder};
    std::error_code ec;
    const std::string canonical = fs::canonical(folder, ec).string();
    if (!ec && canonical != folder)
        names.push_back(canonical);
    std::vector<pid_t> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == getpid() || ProcessEnded(pid))
            continue;
        std::string command = ReadFile(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        const std::string cwd = fs::read_symlink(entry.path() / "cwd", ec).string();
        for (const std::string& named : names)
            if (Contains(command, named + "/") || cwd == named || cwd.rfind(named + "/", 0) == 0) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

// Waits until no process is in the folder (as above); false, naming them, when some stay.
inline ::testing::AssertionResult NoProcessStaysIn(const std::string& folder)
{
    if (testsupport::WaitUntil([&] { return ProcessesIn(folder).empty(); }))
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "processes stay in " << folder << ":";
    for (pid_t pid : ProcessesIn(folder))
        failure << " " << pid;
    return failure;
}

// Waits until the process has ended (with the tests' patience: a loaded machine may be slow).
// An id no process has (0 or below, as a pid file not yet whole reads) is never waited for: it
// fails at once, as kill(0, 0) would answer for the test's own process group.
inline bool WaitForEnd(pid_t pid)
{
    return pid > 0 && testsupport::WaitUntil([pid] { return ProcessEnded(pid); });
}

// Waits until path exists (with the tests' patience); false when it never came, or when the
// process `maker` (when one is given) ended without making it.
inline bool WaitForFile(const std::string& path, pid_t maker = 0)
{
    testsupport::WaitUntil([&] { return fs::exists(path) || (maker > 0 && ProcessEnded(maker)); });
    return fs::exists(path);
}

inline std::string DescribeCalls(const std::vector<Words>& calls)
{
    std::string text;
    for (const Words& call : calls) {
        for (const std::string& w : call)
            text += "[" + w + "] ";
        text += "\n";
    }
    return text;
}

}  // namespace pipeline
}  // namespace runvane_test

#endif
