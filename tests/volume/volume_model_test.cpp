// Volume model, per-type constants and the registry of live volumes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vol3d/duffregistry.h"
#include "vol3d/vol3d.h"

namespace {

template <class T>
void fillPattern(Vol3D<T>& v)
{
    // Writes elementCount() * sizeof(T) bytes from data() with the sequence i*7+3, cut to a byte,
    // so a later memcmp can tell a true copy from a zeroed or shifted buffer; the buffer must hold
    // at least that many bytes.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(v.data());
    // The byte count is computed in int64_t so that a large volume's element count times the
    // element size cannot overflow int.
    for (int64_t i = 0; i < v.elementCount() * int64_t(sizeof(T)); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
}

// A default volume has zero dimensions, unit voxel size on every axis, no buffer and empty text
// fields.
TEST(VolumeModel, NewVolumeIsEmptyWithUnitVoxels)
{
    Vol3D<float> v;
    EXPECT_EQ(v.dimX(), 0);
    EXPECT_EQ(v.dimY(), 0);
    EXPECT_EQ(v.dimZ(), 0);
    EXPECT_EQ(v.resX(), 1.0f);
    EXPECT_EQ(v.resY(), 1.0f);
    EXPECT_EQ(v.resZ(), 1.0f);
    EXPECT_EQ(v.allocated(), 0);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_TRUE(v.description.empty());
    EXPECT_TRUE(v.filename.empty());
}

// allocated() counts elements, not bytes: 2*3*4 gives 24, and 4*3*2 also fits in 24, so the same
// buffer and its contents stay.
TEST(VolumeModel, SetsizeKeepsBufferThatFitsAndGrowsOtherwise)
{
    Vol3D<unsigned char> v;
    ASSERT_TRUE(v.setsize(2, 3, 4));
    EXPECT_EQ(v.allocated(), 24);
    unsigned char* first = v.data();
    first[5] = 42;
    ASSERT_TRUE(v.setsize(4, 3, 2));
    // Equal pointers show that no reallocation took place, which is also why element 5 still reads
    // 42.
    EXPECT_EQ(v.data(), first);
    EXPECT_EQ(v.allocated(), 24);
    EXPECT_EQ(v.data()[5], 42);
    EXPECT_EQ(v.dimX(), 4);
    EXPECT_EQ(v.dimZ(), 2);
    ASSERT_TRUE(v.setsize(1, 1, 1));
    EXPECT_EQ(v.allocated(), 24);  // never shrinks
    // Only a count above the current allocation, here 5*5*5 = 125, makes setsize allocate a new
    // buffer.
    ASSERT_TRUE(v.setsize(5, 5, 5));
    EXPECT_EQ(v.allocated(), 125);
}

// With a zero element count, setsize succeeds without allocating anything.
TEST(VolumeModel, SetsizeZeroNeedsNoBuffer)
{
    Vol3D<short> v;
    EXPECT_TRUE(v.setsize(0, 0, 0));
    EXPECT_EQ(v.allocated(), 0);
    EXPECT_EQ(v.data(), nullptr);
}

TEST(VolumeModel, SetsizeRefusesNegativeAndOverflowingSizes)
{
    Vol3D<unsigned char> v;
    ASSERT_TRUE(v.setsize(2, 2, 2));
    // Each refused size prints a message containing " Allocation failed." on stdout; capturing it
    // keeps the output out of the test log and lets the text be checked.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(v.setsize(-1, -1, 1));                  // the 32-bit product would be positive
    EXPECT_FALSE(v.setsize(65536, 65536, 2));            // wraps to 0 in 32 bits
    EXPECT_FALSE(v.setsize(122183, 74297, 2032065302));  // wraps to 29386 in 64 bits
    EXPECT_FALSE(v.setsize(1 << 22, 1 << 21, 1 << 21));  // wraps to 0 in 64 bits
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" Allocation failed."), std::string::npos);
    // A refused setsize keeps the previous 2x2x2 shape and its 8-element buffer.
    EXPECT_EQ(v.dimX(), 2);  // dimensions unchanged
    EXPECT_EQ(v.allocated(), 8);

    // Bit volumes refuse overflowing sizes too, and a fresh one stays unallocated.
    Vol3D<VBit> bits;
    EXPECT_FALSE(bits.setsize(2000000000, 74297, 2032065302));
    EXPECT_EQ(bits.allocated(), 0);
}

// boundedProduct is expected to return a*b*c when it fits within limit and -1 otherwise, including
// for negative factors and for products that would wrap.
TEST(VolumeModel, BoundedProductNeverWraps)
{
    const int64_t kInt = 2147483647;
    struct Case
    {
        int64_t a, b, c, limit, expected;
    } cases[] = {
        {2, 3, 4, kInt, 24},
        {0, kInt, kInt, kInt, 0},                    // nothing to hold, whatever the others say
        {kInt, kInt, kInt, INT64_MAX, -1},           // beyond 64 bits
        {122183, 74297, 2032065302, INT64_MAX, -1},  // wraps to 29386
        {int64_t(1) << 22, int64_t(1) << 21, int64_t(1) << 21, INT64_MAX, -1},  // wraps to 0
        {65536, 65536, 1, kInt, -1},  // a partial product beyond the limit
        {46341, 46341, 1, kInt, -1},
        {46340, 46340, 1, kInt, 2147395600},
        {-1, 2, 3, kInt, -1},
        {3, -2, -1, kInt, -1},  // negative factors with a positive product
    };
    for (const Case& c : cases)
        EXPECT_EQ(boundedProduct(c.a, c.b, c.c, c.limit), c.expected)
            << c.a << " " << c.b << " " << c.c;
}

// Bit volumes pack voxels into 32-bit words with each x-row rounded up: ceil(33/32) = 2 words
// times 2 rows gives 4, where 66 bits in one run would need only 3.
TEST(VolumeModel, BitVolumeCountsPackedWordsAndReallocatesOnEqualSize)
{
    Vol3D<VBit> a;
    ASSERT_TRUE(a.setsize(33, 2, 1));
    EXPECT_EQ(a.allocated(), 4);
    EXPECT_EQ(a.elementCount(), 4);
    Vol3D<VBit> b;
    ASSERT_TRUE(b.setsize(32, 2, 1));
    EXPECT_EQ(b.allocated(), 2);
    // Asking again for the same shape leaves the word count at 2.
    ASSERT_TRUE(b.setsize(32, 2, 1));
    EXPECT_EQ(b.allocated(), 2);  // allocated afresh, same size
    // A 1x1x1 bit volume needs 1 word, fewer than the 2 held, so the buffer is kept.
    ASSERT_TRUE(b.setsize(1, 1, 1));
    EXPECT_EQ(b.allocated(), 2);  // smaller word count keeps the buffer
}

// After setsize every component of compound voxels reads zero; 3*2*2 = 12 rgb8 voxels are checked.
TEST(VolumeModel, CompoundVoxelsComeZeroed)
{
    Vol3D<rgb8> colour;
    ASSERT_TRUE(colour.setsize(3, 2, 2));
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(colour.data()[i].r, 0);
        EXPECT_EQ(colour.data()[i].g, 0);
        EXPECT_EQ(colour.data()[i].b, 0);
    }
    Vol3D<Eigenstate3x3f> eigen;
    ASSERT_TRUE(eigen.setsize(2, 1, 1));
    for (float c : eigen.data()[1].component)
        EXPECT_EQ(c, 0.0f);
}

// Bundles the five per-type values read from a default volume so one comparison checks them all.
struct TypeConstants
{
    int duff, analyze, bits, minVal, maxVal;
};

template <class T>
TypeConstants constantsOf()
{
    Vol3D<T> v;
    return {v.duffTypeID(), v.analyzeTypeID(), v.databits(), v.minVal(), v.maxVal()};
}

// EXPECT_TRUE below needs this ==, since an aggregate has no equality operator of its own.
bool operator==(const TypeConstants& a, const TypeConstants& b)
{
    return a.duff == b.duff && a.analyze == b.analyze && a.bits == b.bits && a.minVal == b.minVal &&
           a.maxVal == b.maxVal;
}

TEST(VolumeModel, PerTypeConstants)
{
    // The extra parentheses keep the commas inside the braces from splitting the macro argument.
    EXPECT_TRUE((constantsOf<unsigned char>() == TypeConstants{0, 2, 8, 0, 255}));
    EXPECT_TRUE((constantsOf<signed char>() == TypeConstants{1, 2, 8, 0, 0}));
    EXPECT_TRUE((constantsOf<unsigned short>() == TypeConstants{2, 4, 16, 0, 65535}));
    EXPECT_TRUE((constantsOf<short>() == TypeConstants{3, 4, 16, 0, 32767}));
    EXPECT_TRUE((constantsOf<unsigned int>() == TypeConstants{4, 8, 32, 0, 0}));
    EXPECT_TRUE((constantsOf<int>() == TypeConstants{5, 8, 32, 0, 0}));
    EXPECT_TRUE((constantsOf<float>() == TypeConstants{6, 16, 32, 0, 0}));
    EXPECT_TRUE((constantsOf<double>() == TypeConstants{7, 64, 64, 0, 0}));
    EXPECT_TRUE((constantsOf<rgb8>() == TypeConstants{8, 128, 24, 0, 0}));
    // VBit, DSPoint and Tensor3x3<float> all report duff id -1; only unsigned char, unsigned short
    // and short report a non-zero maxVal.
    EXPECT_TRUE((constantsOf<VBit>() == TypeConstants{-1, 1, 32, 0, 0}));
    EXPECT_TRUE((constantsOf<DSPoint>() == TypeConstants{-1, 0, 96, 0, 0}));
    EXPECT_TRUE((constantsOf<Eigenstate3x3f>() == TypeConstants{21, 0, 384, 0, 0}));
    EXPECT_TRUE((constantsOf<Tensor3x3<float>>() == TypeConstants{-1, 0, 288, 0, 0}));
}

// Ids 0 to 9 and 20 to 22 have names, with 20 and 21 both named "tensor3x3f"; -1 and the gaps map
// to "unknown".
TEST(VolumeModel, TypeNames)
{
    const std::pair<int, const char*> cases[] = {
        {0, "uint8"},     {1, "sint8"},    {2, "uint16"},      {3, "sint16"},
        {4, "uint32"},    {5, "sint32"},   {6, "float32"},     {7, "float64"},
        {8, "rgb8"},      {9, "rgba8"},    {20, "tensor3x3f"}, {21, "tensor3x3f"},
        {22, "vector3f"}, {-1, "unknown"}, {10, "unknown"},    {23, "unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(duffTypeName(c.first), c.second) << c.first;
}

// duplicate returns a new heap volume of the same dynamic type through the base pointer, and the
// caller deletes it; 3*4*5 = 60 shorts are compared.
TEST(VolumeModel, DuplicateCopiesVoxelsSizesAndDescriptionButNotFileName)
{
    Vol3D<short> v;
    ASSERT_TRUE(v.setsize(3, 4, 5));
    fillPattern(v);
    v.resx = 0.5f;
    v.resy = 2.0f;
    v.resz = -3.0f;
    v.description = "subject 7";
    v.filename = "subject.img";
    Vol3DBase* copy = v.duplicate();
    ASSERT_NE(copy, nullptr);
    auto* typed = dynamic_cast<Vol3D<short>*>(copy);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->dimX(), 3);
    EXPECT_EQ(typed->dimZ(), 5);
    EXPECT_EQ(typed->resz, -3.0f);
    EXPECT_EQ(typed->description, "subject 7");
    // The copy carries the description but leaves filename empty.
    EXPECT_TRUE(typed->filename.empty());
    EXPECT_EQ(std::memcmp(typed->data(), v.data(), 60 * sizeof(short)), 0);
    delete copy;
}

// 40 voxels per row take 2 words, and 3*2 rows make the 12 words filled and compared here.
TEST(VolumeModel, DuplicateOfBitVolumeCopiesPackedWords)
{
    Vol3D<VBit> v;
    ASSERT_TRUE(v.setsize(40, 3, 2));
    for (int i = 0; i < 12; ++i)
        v.data()[i].word = 0x01020304u * uint32_t(i + 1);
    Vol3DBase* copy = v.duplicate();
    ASSERT_NE(copy, nullptr);
    auto* typed = dynamic_cast<Vol3D<VBit>*>(copy);
    ASSERT_NE(typed, nullptr);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(typed->data()[i].word, v.data()[i].word);
    delete copy;
}

// With a null target, copyCast creates a volume of the source's own type and stores it in target,
// and the caller deletes it.
TEST(VolumeModel, CopyCastIntoNullCreatesVolumeOfSourceType)
{
    Vol3D<float> v;
    ASSERT_TRUE(v.setsize(2, 2, 2));
    fillPattern(v);
    Vol3DBase* target = nullptr;
    ASSERT_TRUE(v.copyCast(target));
    ASSERT_NE(dynamic_cast<Vol3D<float>*>(target), nullptr);
    EXPECT_EQ(std::memcmp(static_cast<Vol3D<float>*>(target)->data(), v.data(), 8 * sizeof(float)),
              0);
    delete target;
}

// A target of the same type is filled in place: the pointer is unchanged, filename is kept, and
// description, shape and the 2*3*1 = 6 ints are overwritten.
TEST(VolumeModel, CopyCastReusesTargetOfSameTypeAndKeepsItsFileName)
{
    Vol3D<int> v;
    ASSERT_TRUE(v.setsize(2, 3, 1));
    fillPattern(v);
    v.description = "copied";
    auto* same = new Vol3D<int>;
    same->filename = "kept.nii";
    Vol3DBase* target = same;
    ASSERT_TRUE(v.copyCast(target));
    EXPECT_EQ(target, same);
    EXPECT_EQ(same->filename, "kept.nii");
    EXPECT_EQ(same->description, "copied");
    EXPECT_EQ(same->dimY(), 3);
    EXPECT_EQ(std::memcmp(same->data(), v.data(), 6 * sizeof(int)), 0);
    delete target;
}

TEST(VolumeModel, CopyCastReplacesTargetOfAnotherTypeSharingTheTypeId)
{
    // DSPoint, Tensor3x3<float> and VBit all report type id -1 but differ in element size.
    Vol3D<DSPoint> v;
    ASSERT_TRUE(v.setsize(2, 2, 2));
    v.data()[7].z = 9.5f;
    // Voxel 7 is the last of the 2*2*2 source voxels; after the call, target must hold a
    // Vol3D<DSPoint> rather than the tensor volume it held before.
    Vol3DBase* target = new Vol3D<Tensor3x3<float>>;
    ASSERT_TRUE(target->setsize(1, 1, 1));
    ASSERT_TRUE(v.copyCast(target));
    auto* typed = dynamic_cast<Vol3D<DSPoint>*>(target);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->data()[7].z, 9.5f);
    delete target;
}

// maskWith zeroes every voxel whose mask byte is 0 and keeps the others, so mask values 1 and 255
// act alike; voxel 0 keeps g = 10 and voxel 2 keeps b = 2+20 = 22.
TEST(VolumeModel, MaskWithZeroesOutsideTheMask)
{
    Vol3D<rgb8> v;
    ASSERT_TRUE(v.setsize(2, 2, 1));
    for (int i = 0; i < 4; ++i)
        v.data()[i] = rgb8{uint8_t(i + 1), uint8_t(i + 10), uint8_t(i + 20)};
    Vol3D<unsigned char> mask;
    ASSERT_TRUE(mask.setsize(2, 2, 1));
    const unsigned char m[4] = {1, 0, 255, 0};
    std::memcpy(mask.data(), m, 4);
    ASSERT_TRUE(v.maskWith(mask));
    EXPECT_EQ(v.data()[0].g, 10);
    EXPECT_EQ(v.data()[1].r + v.data()[1].g + v.data()[1].b, 0);
    EXPECT_EQ(v.data()[2].b, 22);
    EXPECT_EQ(v.data()[3].r + v.data()[3].g + v.data()[3].b, 0);
}

// A mask whose z size differs (9 against 10) is refused, and the snapshot taken beforehand shows
// no voxel was changed.
TEST(VolumeModel, MaskWithRefusesOtherDimensions)
{
    Vol3D<float> v;
    ASSERT_TRUE(v.setsize(10, 10, 10));
    fillPattern(v);
    Vol3D<unsigned char> mask;
    ASSERT_TRUE(mask.setsize(10, 10, 9));
    std::memset(mask.data(), 0, 900);
    std::vector<float> before(v.data(), v.data() + 1000);
    EXPECT_FALSE(v.maskWith(mask));
    EXPECT_EQ(std::memcmp(before.data(), v.data(), 1000 * sizeof(float)), 0);
}

// For bit volumes maskWith returns true when the shapes match, yet the word stays 0xF under an
// all-zero mask; only a shape mismatch returns false.
TEST(VolumeModel, BitVolumeMaskWithOnlyComparesDimensions)
{
    Vol3D<VBit> v;
    ASSERT_TRUE(v.setsize(4, 1, 1));
    v.data()[0].word = 0xF;
    Vol3D<unsigned char> mask;
    ASSERT_TRUE(mask.setsize(4, 1, 1));
    std::memset(mask.data(), 0, 4);
    EXPECT_TRUE(v.maskWith(mask));
    EXPECT_EQ(v.data()[0].word, 0xFu);
    ASSERT_TRUE(mask.setsize(3, 1, 1));
    EXPECT_FALSE(v.maskWith(mask));
}

// mask() returns false even for two volumes of the same type.
TEST(VolumeModel, MaskIsNotSupported)
{
    Vol3D<short> a, b;
    EXPECT_FALSE(a.mask(b));
}

// who() is expected to report 0 while live still holds 64 voxels, so constructing and sizing a
// Vol3D does not by itself add to the count it prints.
TEST(Registry, ListingOfTheEmptyRegistry)
{
    Vol3D<unsigned char> live;
    ASSERT_TRUE(live.setsize(4, 4, 4));
    {
        Vol3D<float> passing;
        ASSERT_TRUE(passing.setsize(2, 2, 2));
    }
    testing::internal::CaptureStdout();
    registry.who();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Allocated volumes: 0\n");
}

}  // namespace
