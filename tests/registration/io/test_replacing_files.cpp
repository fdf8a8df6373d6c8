// The library's writers replace files only whole: a write that fails (under a file-size limit,
// or at any step of putting the files in place) leaves the earlier files byte for byte, the
// files of a pair together, and no temporary beside them.
#include "tests/registration/RglTestSupport.h"
#include "tests/support/FolderSnapshot.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>

#include "detail/driver_support.h"
#include "registration/rgl_transform.h"
#include "safefiles/FileSet.h"

namespace {

using rgltest::TempDir;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

// Writes version 1 (the earlier files) or 2 (the later ones) into a folder; its error code.
using WriteVersion = std::function<RGL_Error(const std::string& folder, int version)>;

RGL_Error save_pair(const std::string& folder, int version)
{
    // 64 bytes of voxels: under a 100-byte limit the image is written whole, its header is not.
    RGL_Key_info stats{16, 4, 4, 2, 1.0, 1.0, 2.0};
    RGL_Pixels*** volume = RGL_create_vol3(stats.x_dim, stats.y_dim, stats.z_dim);
    for (size_t i = 0; i < 32; ++i)
        volume[0][0][i] = static_cast<RGL_Pixels>(version * 1000 + i);
    const RGL_Error code =
        RGL_save(volume, &stats, (folder + "/out").c_str(), 1, version == 1 ? "earlier" : "later");
    RGL_free_vol3(volume);
    return code;
}

RGL_Error write_header_alone(const std::string& folder, int version)
{
    const RGL_Key_info stats{16, 7, 8, static_cast<uint32_t>(version), 1.0, 2.0, 3.0};
    const int flag[2] = {0, 255 * version};
    return RGL_write_header((folder + "/h.hdr").c_str(), &stats, "header", flag);
}

RGL_Error write_values(const std::string& folder, int version)
{
    double values[16];
    for (int k = 0; k < 16; ++k)
        values[k] = version + k / 8.0;
    const rgl_detail::ParameterFileKind kind = {"unable to create '%s'\n", "cannot write '%s'\n",
                                                RGL_WRITE_INIT_FILE_ERROR};
    return rgl_detail::write_parameter_values("test", (folder + "/values.txt").c_str(), values, 16,
                                              kind);
}

RGL_Error write_rgl(const std::string& folder, int version)
{
    RGL_Rgl16 record{};
    std::snprintf(record.comment, sizeof record.comment, "version %d", version);
    double row[4] = {1.0 * version, 0, 0, 0};
    double* e[4] = {row, row, row, row};
    return RGL_write_rgl16((folder + "/t.rgl").c_str(), 1, e, 1, &record);
}

struct Writer
{
    const char* name;
    WriteVersion write;
    std::set<std::string> files;  // the names it puts in place together
    RGL_Error limited_code;       // when a file-size limit stops its data
};

const Writer kWriters[] = {
    {"Analyze pair", save_pair, {"out.img", "out.hdr"}, RGL_CANT_CLOSE_WRITE_ERROR},
    {"header alone", write_header_alone, {"h.hdr"}, RGL_CANT_CLOSE_WRITE_ERROR},
    {"parameter values", write_values, {"values.txt"}, RGL_CANT_CLOSE_WRITE_ERROR},
    {".rgl record", write_rgl, {"t.rgl"}, RGL_WRITE_RGL_FILE_ERROR},
};

// Every name in the folder, the unrelated file "other" included.
std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Runs `write` in a child whose files may not grow beyond 100 bytes, with SIGXFSZ ignored so
// that a write past the limit fails instead of ending the process; its code, -1 when the child
// did not end normally.
RGL_Error write_under_file_size_limit(const std::function<RGL_Error()>& write)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit bound;
        getrlimit(RLIMIT_FSIZE, &bound);
        bound.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &bound);
        const RGL_Error code = write();
        const bool sent = ::write(ends[1], &code, sizeof code) == sizeof code;
        _exit(sent ? 0 : 1);
    }
    close(ends[1]);
    RGL_Error code = -1;
    if (read(ends[0], &code, sizeof code) != sizeof code)
        code = -1;
    close(ends[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return code;
}

// Each step of putting the files in place failing in turn (keeping each earlier file, then
// renaming each new one in), with and without earlier files: the folder stays as it was. The
// write that follows without a failure replaces the files and leaves no temporary.
TEST(ReplacingFiles, AFailedStepOfPuttingInPlaceLeavesTheFolderAsItWas)
{
    for (const Writer& writer : kWriters)
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(writer.name) + (earlier ? " over earlier files" : ""));
            TempDir dir;
            rgltest::write_file(dir.file("other"), rgltest::Bytes{7, 7});
            testing::internal::CaptureStdout();
            ASSERT_EQ(earlier ? writer.write(dir.path(), 1) : 0, 0);
            const auto before = FolderSnapshot(dir.path());
            const int steps = static_cast<int>(writer.files.size()) * (earlier ? 2 : 1);
            for (int failing = 0; failing < steps; ++failing) {
                safefiles::testing::SetCommitStepHook(
                    [failing](int step) { return step != failing; });
                EXPECT_EQ(writer.write(dir.path(), 2), RGL_UNSPECIFIED_FILE_WRITE_ERROR)
                    << "failing at step " << failing;
                safefiles::testing::SetCommitStepHook(nullptr);
                EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir.path())))
                    << "failing at step " << failing;
            }
            const std::string output = testing::internal::GetCapturedStdout();
            EXPECT_NE(output.find("in place: Input/output error"), std::string::npos) << output;

            ASSERT_EQ(writer.write(dir.path(), 2), 0);
            std::set<std::string> expected = writer.files;
            expected.insert("other");
            EXPECT_EQ(names_in(dir.path()), expected);
            EXPECT_FALSE(SameSnapshot(before, FolderSnapshot(dir.path())));
        }
}

// A file-size limit stops the later data: the earlier files stay byte for byte (for a pair, the
// image written whole does not replace the earlier one without its header) and no temporary is
// left.
TEST(ReplacingFiles, AFileSizeLimitKeepsTheEarlierFiles)
{
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        testing::internal::CaptureStdout();
        ASSERT_EQ(writer.write(dir.path(), 1), 0);
        testing::internal::GetCapturedStdout();
        const auto before = FolderSnapshot(dir.path());
        EXPECT_EQ(write_under_file_size_limit([&] { return writer.write(dir.path(), 2); }),
                  writer.limited_code);
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir.path())));
    }
}

// A name that is a folder cannot be replaced: the write is refused with the probe's code for
// it, the folder and the pair's other file stay as they were and no temporary is left.
TEST(ReplacingFiles, ANameThatIsAFolderIsRefused)
{
    for (const Writer& writer : kWriters)
        for (const std::string& taken : writer.files) {
            SCOPED_TRACE(std::string(writer.name) + " into the folder " + taken);
            TempDir dir;
            std::filesystem::create_directory(dir.file(taken));
            const auto before = FolderSnapshot(dir.path());
            testing::internal::CaptureStdout();
            EXPECT_EQ(writer.write(dir.path(), 2), RGL_ATYPICAL_FILE_WRITE_ERROR);
            const std::string output = testing::internal::GetCapturedStdout();
            EXPECT_NE(output.find(dir.file(taken)), std::string::npos) << output;
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir.path())));
        }
}

}  // namespace
