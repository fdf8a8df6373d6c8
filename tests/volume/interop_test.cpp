// Interoperability with independent readers and writers: nibabel fixtures load with the right
// values, and every writer output is read back by nibabel and passes nifti_tool's header check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "VolumeTestSupport.h"
#include "vol3d/volumeloader.h"

using namespace voltest;

namespace {

// The reference dynamic_cast throws std::bad_cast when the volume is not really a Vol3D<T>, so a
// type id that disagrees with the object's class fails the test instead of reading the wrong
// bytes. The byte count is elements times sizeof(T): 7*5*3 shorts give 210 bytes.
template <class T>
Bytes bytesOfTyped(const Vol3DBase& volume)
{
    const auto& typed = dynamic_cast<const Vol3D<T>&>(volume);
    // Viewing the voxels as bytes makes the comparison exact for every type, floats included,
    // where a value comparison could differ on bit patterns.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(typed.data());
    return Bytes(p, p + typed.elementCount() * int64_t(sizeof(T)));
}

// The voxel bytes of a loaded volume of one of the scalar or colour types.
Bytes voxelBytesOf(const Vol3DBase& volume)
{
    // Each type id picks the element type that bytesOfTyped casts to. An unknown id yields empty
    // Bytes, which never equals a non-empty raw file.
    switch (volume.duffTypeID()) {
    case 0: return bytesOfTyped<unsigned char>(volume);
    case 1: return bytesOfTyped<signed char>(volume);
    case 2: return bytesOfTyped<unsigned short>(volume);
    case 3: return bytesOfTyped<short>(volume);
    case 4: return bytesOfTyped<unsigned int>(volume);
    case 5: return bytesOfTyped<int>(volume);
    case 6: return bytesOfTyped<float>(volume);
    case 7: return bytesOfTyped<double>(volume);
    case 8: return bytesOfTyped<rgb8>(volume);
    default: return Bytes();
    }
}

// Runs make_fixtures.py to write the fixtures and a manifest into a temporary folder, then loads
// each listed file and compares its type id, sizes, resolutions and raw voxel bytes with the
// manifest line.
TEST(Interop, NibabelAndHandBuiltFixturesLoadWithTheRightValues)
{
    if (!pythonHasNibabel())
        GTEST_SKIP() << kPython << " lacks nibabel";
    TempDir dir;
    ProcessResult made = runProcess({kPython, scriptPath("make_fixtures.py"), dir.path()});
    // The fixtures must exist before the manifest is read; without them the loop would find no
    // lines and only the final count would fail.
    ASSERT_EQ(made.exitStatus, 0) << made.output;

    std::ifstream manifest(dir.file("manifest.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string file, rawFile, rx, ry, rz;
        int typeId = 0, nx = 0, ny = 0, nz = 0;
        // A manifest line holds the file, type id, three sizes, three resolutions as text, then
        // the raw file with the expected voxel bytes. A short or malformed line sets fail() and
        // stops the test at the line that follows.
        fields >> file >> typeId >> nx >> ny >> nz >> rx >> ry >> rz >> rawFile;
        ASSERT_FALSE(fields.fail()) << line;
        SCOPED_TRACE(file);
        // The loader's output is captured so it does not fill the test log. Only standard error is
        // kept, as the message shown when loading fails.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::unique_ptr<Vol3DBase> volume(VolumeLoader::load(dir.file(file)));
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(volume, nullptr) << err;
        EXPECT_EQ(volume->duffTypeID(), typeId);
        EXPECT_EQ(volume->dimX(), nx);
        EXPECT_EQ(volume->dimY(), ny);
        EXPECT_EQ(volume->dimZ(), nz);
        // strtof rounds the manifest's decimal to float precision, so it can be compared exactly
        // with the loader's resolution fields.
        EXPECT_EQ(volume->resx, std::strtof(rx.c_str(), nullptr));
        EXPECT_EQ(volume->resy, std::strtof(ry.c_str(), nullptr));
        EXPECT_EQ(volume->resz, std::strtof(rz.c_str(), nullptr));
        EXPECT_TRUE(voxelBytesOf(*volume) == readBytes(dir.file(rawFile)));
        ++checked;
    }
    // A manifest cut short would pass every line it holds, so the line count is checked as well.
    EXPECT_EQ(checked, 70);
}

// Writes one volume of T in all four forms and records what nibabel must find.
template <class T>
void writeAllForms(const TempDir& dir, const std::string& tag, const char* niftiDtype,
                   const char* analyzeDtype, std::ostream& list,
                   std::vector<std::string>& niftiFiles)
{
    // 7*5*3 gives 105 voxels, and the byte size follows from sizeof(T): 105 for bytes, 420 for
    // floats.
    Vol3D<T> v;
    ASSERT_TRUE(v.setsize(7, 5, 3));
    unsigned char* bytes = reinterpret_cast<unsigned char*>(v.data());
    const int64_t size = v.elementCount() * int64_t(sizeof(T));
    // Fills every byte, not every value, so a byte swap or a shifted offset shows in the
    // comparison. Examples: i=0 gives 7, i=1 gives 138, and i=8 gives 1055^1=1054, low byte 30.
    for (int64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + 7) ^ (i >> 3));
    v.resx = 0.9375f;
    v.resy = 1.5f;
    v.resz = 3.0f;
    v.description = "written for " + tag;
    const std::string raw = dir.file(tag + ".raw");
    writeBytes(raw, Bytes(bytes, bytes + size));
    // For the Analyze forms the reader is given the .hdr partner. For the gzipped image that is
    // the plain _z.hdr.
    const struct
    {
        std::string written;
        std::string read;
        const char* dtype;
    } forms[] = {{tag + ".nii", tag + ".nii", niftiDtype},
                 {tag + "_z.nii.gz", tag + "_z.nii.gz", niftiDtype},
                 {tag + ".img", tag + ".hdr", analyzeDtype},
                 {tag + "_z.img.gz", tag + "_z.hdr", analyzeDtype}};
    for (const auto& form : forms) {
        ASSERT_TRUE(v.write(dir.file(form.written))) << form.written;
        list << dir.file(form.read) << ' ' << form.dtype << " 7 5 3 0.9375 1.5 3.0 " << raw << '\n';
        // Only the .nii and .nii.gz names go to nifti_tool. Analyze headers are not NIfTI-1.
        if (form.read.find(".nii") != std::string::npos)
            niftiFiles.push_back(dir.file(form.read));
    }
}

// Nine types in four forms give the 36 volumes that check_volume.py must report, 18 of them
// NIfTI-1.
TEST(Interop, EveryWriterOutputIsReadByNibabelAndPassesNiftiTool)
{
    if (!pythonHasNibabel())
        GTEST_SKIP() << kPython << " lacks nibabel";
    TempDir dir;
    std::ostringstream list;
    std::vector<std::string> niftiFiles;
    // NIfTI-1 stores each type under its own code; Analyze 7.5 keeps the signed twin's code.
    writeAllForms<unsigned char>(dir, "uint8", "uint8", "uint8", list, niftiFiles);
    writeAllForms<signed char>(dir, "sint8", "int8", "uint8", list, niftiFiles);
    writeAllForms<unsigned short>(dir, "uint16", "uint16", "int16", list, niftiFiles);
    writeAllForms<short>(dir, "sint16", "int16", "int16", list, niftiFiles);
    writeAllForms<unsigned int>(dir, "uint32", "uint32", "int32", list, niftiFiles);
    writeAllForms<int>(dir, "sint32", "int32", "int32", list, niftiFiles);
    writeAllForms<float>(dir, "float32", "float32", "float32", list, niftiFiles);
    writeAllForms<double>(dir, "float64", "float64", "float64", list, niftiFiles);
    writeAllForms<rgb8>(dir, "rgb8", "rgb", "rgb", list, niftiFiles);
    writeText(dir.file("list.txt"), list.str());

    // check_volume.py reads list.txt line by line in the same field order as the fixture manifest.
    ProcessResult checked =
        runProcess({kPython, scriptPath("check_volume.py"), dir.file("list.txt")});
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;
    EXPECT_NE(checked.output.find("checked 36 volumes, 0 problems"), std::string::npos)
        << checked.output;

    std::vector<std::string> args = {"/usr/bin/nifti_tool", "-check_hdr", "-infiles"};
    args.insert(args.end(), niftiFiles.begin(), niftiFiles.end());
    ProcessResult tool = runProcess(args);
    // A negative exit status is taken to mean the tool did not run. The skip comes only after the
    // nibabel checks have already been made.
    if (tool.exitStatus < 0)
        GTEST_SKIP() << "nifti_tool is not installed";
    EXPECT_EQ(tool.exitStatus, 0) << tool.output;
    size_t good = 0;
    // Each match moves pos one past its start, so no match is counted twice. The count must equal
    // the number of NIfTI files given.
    for (size_t pos = 0; (pos = tool.output.find("header IS GOOD", pos)) != std::string::npos;
         ++pos)
        ++good;
    EXPECT_EQ(good, niftiFiles.size()) << tool.output;
}

}  // namespace
