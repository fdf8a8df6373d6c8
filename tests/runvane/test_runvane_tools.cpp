// Tests of the two image-tool wrappers the driver runs at the end of a chain, and of the
// program runner.
#include "runvane/ProgramRunner.h"

#include "RunvaneTestSupport.h"

#include <cstdint>
#include <cstring>

using runvane_test::ReadFile;
using runvane_test::TempDir;
using runvane_test::WriteFile;

TEST(ProgramRunner, StatusAndSearchPath)
{
    // "true" and "false" are given without a directory, so they are found through the search path.
    // Success means exit status zero, and a program that cannot be found counts as failure.
    EXPECT_TRUE(RunProgram("true", {"true"}));
    EXPECT_FALSE(RunProgram("false", {"false"}));
    EXPECT_FALSE(RunProgram("/nonexistent/program", {"program"}));
    // Arguments reach the program as they are, without a shell.
    TempDir dir;
    // The name holds a space, a semicolon and a command substitution. A shell would split or run
    // these, so the file appearing under exactly this name shows the argument vector is passed
    // straight to the program.
    const std::string odd = dir / "a b;$(x)";
    EXPECT_TRUE(RunProgram("touch", {"touch", odd}));
    EXPECT_TRUE(std::filesystem::exists(odd));
}

TEST(ProgramRunner, HowTheProgramEndedInItsOwnProcessGroup)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string how;
    };
    // Each case pairs an argument vector with the exact text DescribeEnd gives for how
    // StartAndWait saw the program end: normal exit, death by a signal, or failure to start.
    const Case cases[] = {
        {{"sh", "-c", "exit 4"}, "exited with status 4"},
        {{"sh", "-c", "kill -9 $$"}, "was ended by signal 9 (Killed)"},
        {{"/nonexistent/program"}, "could not be started: No such file or directory"},
        // Field 5 of /proc/PID/stat is the process group: the program leads a group of its own.
        {{"sh", "-c", "[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ ]"}, "exited with status 0"},
    };
    // Streaming the last argument labels a failing expectation with the case that produced it.
    for (const Case& c : cases)
        EXPECT_EQ(DescribeEnd(StartAndWait(c.args[0], c.args)), c.how) << c.args.back();
}

#ifdef FSLMATHS_EXE

namespace {

// Hand-built Analyze 7.5 pair: 3x1x2 voxels of the given type code and bytes.
void WriteAnalyze(const std::string& base, int16_t datatype, int16_t bitpix,
                  const std::string& voxels)
{
    // The header is a zero-filled 348-byte Analyze 7.5 header. Fields are written in host byte
    // order: header size, extents, the regular flag, four dimension values (rank 3, then 3, 1, 2),
    // datatype at offset 70 and bitpix at 72.
    std::string h(348, '\0');
    const auto put16 = [&h](size_t at, int16_t v) { std::memcpy(&h[at], &v, 2); };
    const auto put32 = [&h](size_t at, int32_t v) { std::memcpy(&h[at], &v, 4); };
    const auto putf = [&h](size_t at, float v) { std::memcpy(&h[at], &v, 4); };
    put32(0, 348);
    put32(32, 16384);
    h[38] = 'r';
    put16(40, 3);
    put16(42, 3);
    put16(44, 1);
    put16(46, 2);
    put16(70, datatype);
    put16(72, bitpix);
    // The voxel sizes go at offsets 80, 84 and 88, for dimensions one to three. The slot at offset
    // 76 stays zero.
    for (int i = 1; i <= 3; ++i)
        putf(76 + 4 * i, 1.5f);
    WriteFile(base + ".hdr", h);
    WriteFile(base + ".img", voxels);
}

template <class T>
std::string Bytes(const std::vector<T>& values)
{
    // The values' raw in-memory bytes become the .img contents, so byte order matches the
    // host-order header.
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(&bytes[0], values.data(), bytes.size());
    return bytes;
}

int16_t HeaderField16(const std::string& header, size_t at)
{
    int16_t v = 0;
    std::memcpy(&v, header.data() + at, 2);
    return v;
}

}  // namespace

TEST(ImageTools, DivideThenConvertBackToAnalyze)
{
    TempDir dir;
    // Type code 4 with 16 bits is signed short, giving six voxels that include a negative one.
    WriteAnalyze(dir / "in", 4, 16, Bytes<int16_t>({0, 3, -5, 8, 100, 7}));
    ASSERT_TRUE(RunProgram(FSLMATHS_EXE,
                           {"fslmaths.sh", dir / "in.img", "-div", "2", dir / "half.nii.gz"}));
    ASSERT_TRUE(RunProgram(FSLCHFILETYPE_EXE,
                           {"fslchfiletype.sh", "ANALYZE", dir / "half.nii.gz", dir / "out.img"}));
    // Integer voxels keep their type; quotients are truncated toward zero.
    EXPECT_EQ(ReadFile(dir / "out.img"), Bytes<int16_t>({0, 1, -2, 4, 50, 3}));
    const std::string header = ReadFile(dir / "out.hdr");
    ASSERT_EQ(header.size(), 348u);
    // Offsets 70 and 42 to 46 are the datatype and the dimensions written by WriteAnalyze, checked
    // after the round trip through NIfTI.
    EXPECT_EQ(HeaderField16(header, 70), 4);  // signed short
    EXPECT_EQ(HeaderField16(header, 42), 3);
    EXPECT_EQ(HeaderField16(header, 44), 1);
    EXPECT_EQ(HeaderField16(header, 46), 2);
}

TEST(ImageTools, NiftiOutputReadsBackInNibabel)
{
    TempDir dir;
    // Type code 16 with 32 bits is float.
    WriteAnalyze(dir / "in", 16, 32, Bytes<float>({1.0f, 2.0f, 3.0f, -4.0f, 0.5f, 9.0f}));
    ASSERT_TRUE(
        RunProgram(FSLMATHS_EXE, {"fslmaths.sh", dir / "in.img", "-div", "4", dir / "q.nii.gz"}));
    // Dividing by 4 is exact in binary floating point, so exact equality is sound. Fortran-order
    // flattening lists the voxels with x varying fastest, the order in which they were written.
    const std::string script =
        "import sys, nibabel\n"
        "img = nibabel.load(sys.argv[1])\n"
        "d = img.get_fdata()\n"
        "assert d.shape == (3, 1, 2), d.shape\n"
        "assert list(d.flatten(order='F')) == [0.25, 0.5, 0.75, -1.0, 0.125, 2.25], d\n";
    WriteFile(dir / "check.py", script);
    EXPECT_TRUE(RunProgram("/usr/bin/python3", {"python3", dir / "check.py", dir / "q.nii.gz"}));
}

TEST(ImageTools, RefusedInputs)
{
    TempDir dir;
    WriteAnalyze(dir / "in", 4, 16, Bytes<int16_t>({0, 1, 2, 3, 4, 5}));
    const std::string out = dir / "o.nii.gz";
    // Refused in turn: a zero divisor, a non-numeric divisor, an operation other than -div, and a
    // missing input.
    EXPECT_FALSE(RunProgram(FSLMATHS_EXE, {"fslmaths.sh", dir / "in.img", "-div", "0", out}));
    EXPECT_FALSE(RunProgram(FSLMATHS_EXE, {"fslmaths.sh", dir / "in.img", "-div", "two", out}));
    EXPECT_FALSE(RunProgram(FSLMATHS_EXE, {"fslmaths.sh", dir / "in.img", "-mul", "2", out}));
    EXPECT_FALSE(RunProgram(FSLMATHS_EXE, {"fslmaths.sh", dir / "missing.img", "-div", "2", out}));
    // None of the four refused runs leaves an output file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
    // A NIFTI target is refused for this Analyze input, as is a missing input to the ANALYZE
    // conversion.
    EXPECT_FALSE(RunProgram(FSLCHFILETYPE_EXE,
                            {"fslchfiletype.sh", "NIFTI", dir / "in.img", dir / "x.nii"}));
    EXPECT_FALSE(RunProgram(
        FSLCHFILETYPE_EXE, {"fslchfiletype.sh", "ANALYZE", dir / "missing.nii.gz", dir / "x.img"}));
}

#endif
