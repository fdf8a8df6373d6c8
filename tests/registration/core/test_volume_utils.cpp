// Checksum, comparisons, largest voxel, clearing and byte swapping.
#include "tests/registration/RglTestSupport.h"

namespace {

// A volume with its description, filled from `voxels` in block order.
struct Volume
{
    RGL_Pixels*** v;
    RGL_Key_info stats;
    // Voxels are filled in block order, x fastest; positions past the end of voxels get 0.
    Volume(unsigned x, unsigned y, unsigned z, const std::vector<RGL_Pixels>& voxels = {})
        : v(RGL_create_vol3(x, y, z)), stats{16, x, y, z, 1.0, 1.0, 1.0}
    {
        const size_t count = size_t(x) * y * z;
        for (size_t i = 0; i < count; ++i)
            v[0][0][i] = i < voxels.size() ? voxels[i] : 0;
    }
    ~Volume() { RGL_free_vol3(v); }
};

// Pairs of voxels form 32-bit words that are XORed. On a little-endian host {1, 2} is 0x00020001 =
// 131073, and {1, 2, 3, 4} is 0x00020001 ^ 0x00040003 = 0x00060002 = 393218. A lone voxel forms no
// word, so its hash is 0.
TEST(VolumeUtils, HashIsTheXorOfHostOrderWords)
{
    Volume two(2, 1, 1, {1, 2});
    EXPECT_EQ(RGL_hash(two.v, &two.stats), 131073ul);
    Volume four(4, 1, 1, {1, 2, 3, 4});
    EXPECT_EQ(RGL_hash(four.v, &four.stats), 393218ul);
    // 3 x 3 x 1: the ninth voxel is not part of any whole word.
    Volume odd(3, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Volume odd_changed(3, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 60000});
    EXPECT_EQ(RGL_hash(odd.v, &odd.stats), RGL_hash(odd_changed.v, &odd_changed.stats));
    Volume single(1, 1, 1, {7});
    EXPECT_EQ(RGL_hash(single.v, &single.stats), 0ul);
    Volume high(2, 1, 1, {0xFFFF, 0xFFFF});
    EXPECT_EQ(RGL_hash(high.v, &high.stats), 0xFFFFFFFFul);
}

TEST(VolumeUtils, SameDimAndSameSize)
{
    RGL_Key_info a{16, 4, 3, 2, 1.0, 1.0, 1.0};
    RGL_Key_info b = a;
    EXPECT_EQ(RGL_same_dim(&a, &b), 0);
    b.y_dim = 6;
    // Both shapes hold 12 voxels, so a match must compare each axis rather than the product.
    b.z_dim = 1;  // same product, other shape
    EXPECT_EQ(RGL_same_dim(&a, &b), RGL_INFO_DIM_MISMATCH_ERROR);

    // Per pair of sizes: 1.0 against 1.0001 and 3.0 against 3.00005 match, while differences of
    // 0.0002 do not; each pair is tried on every axis alone.
    const double sizes[][2] = {{1.0, 1.0001}, {1.0, 1.0002}, {3.0, 3.00005}, {3.0, 2.9998}};
    const RGL_Error expected[] = {0, RGL_INFO_SIZE_MISMATCH_ERROR, 0, RGL_INFO_SIZE_MISMATCH_ERROR};
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 4; ++i) {
            RGL_Key_info p = a, q = a;
            double* ps[] = {&p.x_size, &p.y_size, &p.z_size};
            double* qs[] = {&q.x_size, &q.y_size, &q.z_size};
            *ps[axis] = sizes[i][0];
            *qs[axis] = sizes[i][1];
            EXPECT_EQ(RGL_same_size(&p, &q), expected[i]) << axis << " " << i;
        }
}

// Bits are ignored and a 0.0001 size difference is tolerated; a 0.0002 difference, one changed
// voxel, or the same voxels in a 2 x 3 shape all fail.
TEST(VolumeUtils, IdenticalComparesShapeSizesAndVoxelsButNotBits)
{
    const std::vector<RGL_Pixels> voxels = {1, 2, 3, 4, 5, 6};
    Volume a(3, 2, 1, voxels), b(3, 2, 1, voxels);
    b.stats.bits = 8;
    EXPECT_EQ(RGL_identical(a.v, &a.stats, b.v, &b.stats), 1);
    b.stats.z_size = 1.0001;
    EXPECT_EQ(RGL_identical(a.v, &a.stats, b.v, &b.stats), 1);
    b.stats.z_size = 1.0002;
    EXPECT_EQ(RGL_identical(a.v, &a.stats, b.v, &b.stats), 0);
    b.stats.z_size = 1.0;
    b.v[0][1][2] = 7;
    EXPECT_EQ(RGL_identical(a.v, &a.stats, b.v, &b.stats), 0);
    Volume reshaped(2, 3, 1, voxels);
    EXPECT_EQ(RGL_identical(a.v, &a.stats, reshaped.v, &reshaped.stats), 0);
}

TEST(VolumeUtils, MaxvoxelAndZeros)
{
    // Seven values fill the first seven of the twelve voxels, and the rest are zero.
    Volume v(3, 2, 2, {0, 5, 65535, 3, 0, 1, 9});
    EXPECT_EQ(RGL_maxvoxel(v.v, &v.stats), 65535);
    RGL_zeros(v.v, &v.stats);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(v.v[0][0][i], 0);
    EXPECT_EQ(RGL_maxvoxel(v.v, &v.stats), 0);
}

// The traced results fit the second argument being half the element width in bytes and the third
// the element count. With (2, 2), two 4-byte groups are reversed; with (1, 4), four byte pairs are
// swapped; with (4, 1), all eight bytes are reversed. A zero in either argument leaves the bytes
// unchanged.
TEST(VolumeUtils, SwapbytesReversesEachElement)
{
    rgltest::Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    RGL_swapbytes(bytes.data(), 2, 2);
    EXPECT_EQ(bytes, (rgltest::Bytes{4, 3, 2, 1, 8, 7, 6, 5}));
    RGL_swapbytes(bytes.data(), 1, 4);
    EXPECT_EQ(bytes, (rgltest::Bytes{3, 4, 1, 2, 7, 8, 5, 6}));
    RGL_swapbytes(bytes.data(), 4, 1);
    EXPECT_EQ(bytes, (rgltest::Bytes{6, 5, 8, 7, 2, 1, 4, 3}));
    RGL_swapbytes(bytes.data(), 0, 4);
    RGL_swapbytes(bytes.data(), 4, 0);
    EXPECT_EQ(bytes, (rgltest::Bytes{6, 5, 8, 7, 2, 1, 4, 3}));
}

}  // namespace
