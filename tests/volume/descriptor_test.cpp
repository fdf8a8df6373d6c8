// Files handed in are opened once, without blocking: a FIFO (or anything but a regular file)
// is refused at the open, and every read of a probed file goes through the descriptor the
// probe opened, so a name replaced after the probe is never read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "HeaderFixtures.h"
#include "VolumeTestSupport.h"
#include "vol3d/vol3dquery.h"
#include "vol3d/volumeloader.h"
#include "volume/fileio.h"

using namespace voltest;

namespace {

void makeFifo(const std::string& path)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

TEST(Descriptors, AFifoIsRefusedAtTheOpenWithoutBlocking)
{
    TempDir dir;
    makeFifo(dir.file("pipe.nii"));
    vol3d_detail::InputFile file(dir.file("pipe.nii"));
    EXPECT_FALSE(file.isOpen());
    EXPECT_NE(file.why().find("FIFO"), std::string::npos) << file.why();

    // The readers called on the FIFO itself.
    Vol3DQuery nifti;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(nifti.parseNIFTI(dir.file("pipe.nii")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read " + dir.file("pipe.nii") +
                                                          ": it is a FIFO"),
              std::string::npos);

    makeFifo(dir.file("pair.hdr"));
    Vol3DQuery pair;
    pair.headerFile = dir.file("pair.hdr");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pair.parseAnalyze(""));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Analyze header " + dir.file("pair.hdr") +
                                                          " refused: it can't be opened: it is a "
                                                          "FIFO"),
              std::string::npos);
}

// A header and image probed, then both names replaced by FIFOs: the voxels still come from the
// files the probe opened, and nothing blocks.
TEST(Descriptors, NamesReplacedAfterTheProbeAreNotReadAgain)
{
    TempDir dir;
    HeaderSpec spec;
    spec.dims[0] = 4;
    writeBytes(dir.file("v.nii"), niftiFile(spec, Bytes{9, 8, 7, 6}));
    Vol3DQuery query;
    ASSERT_TRUE(query.query(dir.file("v.nii")));
    ASSERT_EQ(std::rename(dir.file("v.nii").c_str(), dir.file("kept.nii").c_str()), 0);
    makeFifo(dir.file("v.nii"));
    vol3d_detail::GzInput input(*query.imageInput);
    unsigned char voxels[4] = {};
    ASSERT_TRUE(input.seek(352));
    EXPECT_EQ(input.read(voxels, 4), 4);
    EXPECT_EQ(voxels[0], 9);
    EXPECT_EQ(voxels[3], 6);
}

}  // namespace
