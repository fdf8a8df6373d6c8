// Writers of the user's files made to fail part way, as a full disk or a quota makes them fail:
// the write runs in a forked child whose files may not grow beyond a few bytes (a file-size
// limit works as root, where a read-only folder does not stop anything). Folder snapshots then
// show that a failed write left the earlier files byte for byte and no temporary.
#ifndef TESTS_SUPPORT_FAILEDWRITES_H
#define TESTS_SUPPORT_FAILEDWRITES_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"

namespace testsupport {

// Runs write() in a child process whose files may not grow beyond limitBytes (SIGXFSZ
// ignored, so the write that crosses the limit fails with EFBIG); the child's output goes to
// /dev/null. True when the child ended normally and write() returned false.
inline bool WriteFailsUnderSizeLimit(rlim_t limitBytes, const std::function<bool()>& write)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {limitBytes, limitBytes};
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
            setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(3);
        _exit(write() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A writer of one or more files of a folder.
struct WriterCase
{
    std::string name;                // for the failure messages
    std::vector<std::string> files;  // the final names it writes, in the folder
    std::function<bool(const std::string& folder)> write;
    rlim_t limitBytes = 1;  // how far a file may grow in the failing run
};

// For each writer, in a fresh folder below root holding an earlier file of every name it
// writes: a write failing under the size limit leaves the folder as it was (the earlier files
// byte for byte, no temporary), and a write without the limit succeeds and leaves exactly the
// final files, each replaced.
inline void ExpectFailedWritesKeepEarlierFiles(const std::string& root,
                                               const std::vector<WriterCase>& writers)
{
    for (const WriterCase& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::string folder = root + "/" + writer.name;
        std::filesystem::create_directories(folder);
        std::map<std::string, std::string> earlier;
        for (const std::string& file : writer.files) {
            earlier[file] = "earlier " + file;
            WriteBytes(folder + "/" + file, earlier[file]);
        }
        const auto before = FolderSnapshot(folder);
        EXPECT_TRUE(
            WriteFailsUnderSizeLimit(writer.limitBytes, [&] { return writer.write(folder); }));
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(folder)));

        EXPECT_TRUE(writer.write(folder));
        const auto after = FolderSnapshot(folder);
        std::vector<std::string> names;
        for (const auto& [name, description] : after)
            if (name != ".")
                names.push_back(name);
        std::vector<std::string> expected(writer.files);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        for (const std::string& file : writer.files)
            EXPECT_NE(after.count(file) ? after.at(file) : "", "file:" + earlier[file]) << file;
    }
}

}  // namespace testsupport

#endif
