// Hand-off between the volume library and the registration library through Analyze pairs:
// an unsigned 16-bit volume written by one is read unchanged by the other, both ways.
#include "tests/registration/RglTestSupport.h"

#include "vol3d/vol3d.h"

namespace {

using rgltest::Loaded;
using rgltest::TempDir;

// Every voxel gets a scrambled value cut to 16 bits, and the first three are then set to 65535, 0
// and 32768, so the round trip covers the largest and smallest values and the top bit. Each
// resolution is exact in float, so the later checks can compare with plain equality.
void fill(Vol3D<unsigned short>& volume, int x, int y, int z)
{
    ASSERT_TRUE(volume.setsize(x, y, z));
    for (int64_t i = 0; i < volume.voxelCount(); ++i)
        volume.data()[i] = static_cast<unsigned short>((i * 40503u) ^ (i >> 3));
    volume.data()[0] = 65535;
    volume.data()[1] = 0;
    volume.data()[2] = 32768;
    volume.resx = 0.9375f;
    volume.resy = 1.25f;
    volume.resz = 3.0f;
}

TEST(VolumeCrosscheck, VolumeLibraryOutputLoadsUnchanged)
{
    // The same round trip runs for a plain name and for a name ending in .gz.
    for (const char* name : {"masked.brain.img", "masked.brain.img.gz"}) {
        TempDir dir;
        Vol3D<unsigned short> written;
        fill(written, 13, 7, 5);
        ASSERT_TRUE(written.write(dir.file(name))) << name;

        Loaded loaded;
        rgltest::load_into(loaded, dir.file(name));
        ASSERT_EQ(loaded.code, 0) << name << "\n" << loaded.output;
        EXPECT_EQ(loaded.stats.x_dim, 13u);
        EXPECT_EQ(loaded.stats.y_dim, 7u);
        EXPECT_EQ(loaded.stats.z_dim, 5u);
        EXPECT_EQ(loaded.stats.x_size, 0.9375);
        EXPECT_EQ(loaded.stats.y_size, 1.25);
        EXPECT_EQ(loaded.stats.z_size, 3.0);
        // The loaded voxels must equal every written voxel, taken in the volume library's storage
        // order.
        EXPECT_EQ(loaded.voxels(),
                  std::vector<RGL_Pixels>(written.data(), written.data() + written.voxelCount()))
            << name;
    }
}

TEST(VolumeCrosscheck, SavedPairReadsBackThroughTheVolumeLibrary)
{
    TempDir dir;
    Vol3D<unsigned short> source;
    fill(source, 11, 6, 4);
    RGL_Key_info stats{16, 11, 6, 4, 0.9375, 1.25, 3.0};
    RGL_Pixels*** volume = RGL_create_vol3(11, 6, 4);
    ASSERT_NE(volume, nullptr);
    // This copies the flat storage into `volume[0][0]`, which relies on the registration volume
    // keeping all voxels in one block in the same x-fastest order.
    std::copy(source.data(), source.data() + source.voxelCount(), volume[0][0]);
    ASSERT_EQ(RGL_save(volume, &stats, dir.file("warped.labels.img").c_str(), 0, "labels"), 0);
    RGL_free_vol3(volume);

    Vol3D<unsigned short> read;
    // The Analyze 7.5 format is named explicitly for this read.
    ASSERT_TRUE(read.read(dir.file("warped.labels.img"), KERV::Analyze75));
    EXPECT_EQ(read.dimX(), 11);
    EXPECT_EQ(read.dimY(), 6);
    EXPECT_EQ(read.dimZ(), 4);
    EXPECT_EQ(read.resx, 0.9375f);
    EXPECT_EQ(read.resy, 1.25f);
    EXPECT_EQ(read.resz, 3.0f);
    EXPECT_EQ(std::vector<unsigned short>(read.data(), read.data() + read.voxelCount()),
              std::vector<unsigned short>(source.data(), source.data() + source.voxelCount()));
}

}  // namespace
