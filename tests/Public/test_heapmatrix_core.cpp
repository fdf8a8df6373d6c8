// Volume template: shape, storage, element access, assignment, filling and views.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Public/HeapMatrix.h"

namespace {

// Fills (z, y, x) with z * 100 + y * 10 + x.
template <class T>
void FillIndexed(HeapMatrix3D<T>& v)
{
    // Each value encodes its own coordinates, so a misplaced element shows where it came from; for
    // the 2 x 2 x 2 unsigned char volume the largest is 111, which still fits.
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                v(z, y, x) = static_cast<T>(z * 100 + y * 10 + x);
}

template <class T>
void ExpectIndexed(const HeapMatrix3D<T>& v)
{
    // Reads through the const Data accessor and stops at the first mismatch, reporting its z, y,
    // x.
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                ASSERT_EQ(v.Data(z, y, x), static_cast<T>(z * 100 + y * 10 + x))
                    << z << "," << y << "," << x;
}

TEST(HeapMatrixCore, ShapeGivesPlaneTableOverOneBlock)
{
    HeapMatrix3D<short> v;
    EXPECT_EQ(v.size(), 0);
    // SetDimension returns the element count, here 2 * 3 * 4 = 24; Dim1, Height and Dim3 then give
    // depth, height and width in that order.
    EXPECT_EQ(v.SetDimension(2, 3, 4), 24);
    EXPECT_EQ(v.Dim1(), 2);
    EXPECT_EQ(v.Height(), 3);
    EXPECT_EQ(v.Dim3(), 4);
    // The plane table holds a row pointer for each (z, y), all into one block in z, y, x order:
    // row (1, 2) starts (1 * 3 + 2) * 4 = 20 elements after row (0, 0), and element (1, 2, 3) sits
    // at 23.
    short*** planes = v.PlaneTable();
    EXPECT_EQ(planes[1][2], planes[0][0] + 20);
    EXPECT_EQ(&v(1, 2, 3), planes[0][0] + 23);
    // Valid requires each index to lie from 0 up to its dimension minus one, so plane 2 of depth
    // 2, row -1 and column 4 of width 4 all fail.
    EXPECT_TRUE(v.Valid(1, 2, 3));
    EXPECT_FALSE(v.Valid(2, 0, 0));
    EXPECT_FALSE(v.Valid(0, -1, 0));
    EXPECT_FALSE(v.Valid(0, 0, 4));
}

TEST(HeapMatrixCore, SameShapeKeepsContentsAndNewShapeReallocates)
{
    HeapMatrix3D<int32_t> v;
    v.SetDimension(2, 3, 4);
    FillIndexed(v);
    // Asking again for the current shape returns the count and keeps the contents; a new shape
    // with the same count, 4 x 3 x 2, still takes the new dimensions.
    EXPECT_EQ(v.SetDimension(2, 3, 4), 24);
    ExpectIndexed(v);
    EXPECT_EQ(v.SetDimension(4, 3, 2), 24);
    EXPECT_EQ(v.Depth(), 4);
}

TEST(HeapMatrixCore, NonPositiveShapeKeepsNoStorage)
{
    HeapMatrix3D<float> v;
    v.SetDimension(3, 3, 3);
    // A zero dimension gives a count of 0 and no storage, though the given dimensions (height 5
    // here) are still reported.
    EXPECT_EQ(v.SetDimension(0, 5, 5), 0);
    EXPECT_EQ(v.Dim2(), 5);
    EXPECT_EQ(v.size(), 0);
    EXPECT_EQ(v.PlaneTable(), nullptr);
    // Two negative dimensions with a positive product are refused as well.
    EXPECT_EQ(v.SetDimension(-1, -2, 3), 0);
    EXPECT_EQ(v.PlaneTable(), nullptr);
    // On a volume without storage InitValue and SetZero change nothing visible, and GetMax reports
    // 0.
    v.InitValue(1.0f);
    v.SetZero();
    EXPECT_EQ(v.GetMax(), 0.0f);
}

TEST(HeapMatrixCore, MatrixFreeEmptiesAndIsHarmlessTwice)
{
    HeapMatrix3D<double> v;
    // MatrixFree returns 1 whether or not storage exists, so a call on a new volume and repeated
    // calls behave alike; afterwards the dimensions are 0 and the plane table is null.
    EXPECT_EQ(v.MatrixFree(), 1);
    v.SetDimension(2, 2, 2);
    EXPECT_EQ(v.MatrixFree(), 1);
    EXPECT_EQ(v.MatrixFree(), 1);
    EXPECT_EQ(v.Depth(), 0);
    EXPECT_EQ(v.Width(), 0);
    EXPECT_EQ(v.PlaneTable(), nullptr);
    v.SetDimension(1, 1, 1);
    // Empty also leaves no elements behind.
    v.Empty();
    EXPECT_EQ(v.size(), 0);
}

TEST(HeapMatrixCore, AssignmentAndCopyCopyEveryElement)
{
    HeapMatrix3D<unsigned char> small;
    small.SetDimension(2, 2, 2);
    FillIndexed(small);
    HeapMatrix3D<unsigned char> big;
    big.SetDimension(3, 3, 3);
    // The target takes the source's shape (2 x 2 x 2 replacing 3 x 3 x 3) and its own copy of
    // every element, so a later write to it leaves the source unchanged.
    big = small;
    EXPECT_EQ(big.Depth(), 2);
    EXPECT_EQ(big.Width(), 2);
    ExpectIndexed(big);
    big(0, 0, 0) = 99;
    EXPECT_EQ(small(0, 0, 0), 0);  // deep copy

    // Self-assignment through a pointer keeps the contents, including the 99 written above.
    const auto* const self = &big;
    big = *self;
    EXPECT_EQ(big.Data(0, 0, 0), 99);

    HeapMatrix3D<unsigned char> copy(small);
    ExpectIndexed(copy);
    HeapMatrix3D<unsigned char> empty;
    // Copying an empty volume yields no storage and a null plane table.
    HeapMatrix3D<unsigned char> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.size(), 0);
    EXPECT_EQ(emptyCopy.PlaneTable(), nullptr);
}

TEST(HeapMatrixCore, SetZeroAndInitValue)
{
    HeapMatrix3D<short> empty;
    // SetZero on a volume without storage leaves it empty.
    empty.SetZero();
    EXPECT_EQ(empty.size(), 0);

    HeapMatrix3D<short> v;
    v.SetDimension(3, 4, 5);
    v.InitValue(7);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(v.Data(z, y, x), 7);
    // Max and min both being 0 shows every element was cleared.
    v.SetZero();
    EXPECT_EQ(v.GetMax(), 0);
    EXPECT_EQ(v.GetMin(), 0);
}

TEST(HeapMatrixCore, PlainCharInstanceHasAccessors)
{
    // Plain char is a type distinct from signed char and unsigned char, so its instance is checked
    // on its own.
    HeapMatrix3D<char> v;
    v.SetDimension(1, 2, 3);
    v(0, 1, 2) = -5;
    EXPECT_EQ(v.Data(0, 1, 2), -5);
    EXPECT_EQ(v.Width(), 3);
}

// A view over a 10 x 3 x 4 source: box planes 1..3, rows 1..2, columns 1..3, one margin plane
// before and two after.
class HeapMatrixView : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Source values reach at most 9 * 100 + 2 * 10 + 3 = 923, so the 7777 written below can
        // only come from the view's margins.
        source.SetDimension(10, 3, 4);
        FillIndexed(source);
        box.Set(1, 1, 1, 3, 2, 3);
        // With one margin plane before the three box planes and two after, the view has 1 + 3 + 2
        // = 6 planes of the box's 2 rows and 3 columns; GetParam chooses whether the box planes
        // are flipped.
        view.SetDataPointersDirectly(source.PlaneTable(), 10, 3, 4, box, 1, 2, GetParam());
    }

    HeapMatrix3D<short> source;
    HeapMatrix3D<short> view;
    Rect3D<int> box;
};

TEST_P(HeapMatrixView, AliasesSourcePlanesAndOwnsMargins)
{
    const bool flip = GetParam();
    EXPECT_EQ(view.Depth(), 6);
    EXPECT_EQ(view.Height(), 2);
    EXPECT_EQ(view.Width(), 3);
    for (int i = 0; i < 3; ++i) {
        // Without flip, view plane 1 + i is source plane 1 + i; with flip the box planes are taken
        // in reverse from the far end of the source's ten planes.
        const int p = flip ? 10 - 1 - (1 + i) : 1 + i;  // flip: source planes 8, 7, 6
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(view.Data(1 + i, j, k), source.Data(p, 1 + j, 1 + k));
    }
    // Writing through the view at plane 1, row 0, column 0 changes the source at row 1, column 1
    // of the matching source plane, so the view shares the source's storage.
    view(1, 0, 0) = -1;
    EXPECT_EQ(source.Data(flip ? 8 : 1, 1, 1), -1);

    // Margin planes 0, 4 and 5 are the view's own.
    for (int z : {0, 4, 5})
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k)
                view(z, j, k) = 7777;
    // No source element took the margin value, so the margins are storage of the view's own.
    for (int z = 0; z < 10; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_NE(source.Data(z, y, x), 7777);

    // Whole-volume operations go through the plane table.
    EXPECT_EQ(view.GetMax(), 7777);
    // The copy includes margin plane 4 and is an ordinary volume.
    HeapMatrix3D<short> copy(view);
    EXPECT_EQ(copy.Data(4, 1, 2), 7777);

    // Freeing the view leaves the source's elements in place, including the value written through
    // the view.
    view.MatrixFree();
    EXPECT_EQ(source.Data(flip ? 8 : 1, 1, 1), -1);
    EXPECT_EQ(source.Data(0, 0, 0), 0);
}

// Runs every view test once without flip and once with it.
INSTANTIATE_TEST_SUITE_P(FlipOrNot, HeapMatrixView, ::testing::Bool());

TEST(HeapMatrixCore, ViewWithoutMarginsAndEmptyBoxes)
{
    HeapMatrix3D<float> source;
    source.SetDimension(2, 2, 2);
    source.InitValue(3.0f);
    Rect3D<int> box;
    box.Set(0, 0, 0, 1, 1, 1);
    HeapMatrix3D<float> view;
    view.SetDataPointersDirectly(source.PlaneTable(), 2, 2, 2, box, 0, 0, false);
    // A box covering the whole 2 x 2 x 2 source with no margins gives 8 elements summing to 8 * 3
    // = 24.
    EXPECT_EQ(view.size(), 8);
    EXPECT_EQ(view.Sum(), 24.0f);

    box.Set(1, 0, 0, 0, 1, 1);  // right < left: no storage
    view.SetDataPointersDirectly(source.PlaneTable(), 2, 2, 2, box, 1, 1, false);
    // An inverted box, or a source of depth 0 below, gives no plane table even with margins
    // requested.
    EXPECT_EQ(view.PlaneTable(), nullptr);
    view.SetDataPointersDirectly(source.PlaneTable(), 0, 2, 2, box, 0, 0, false);
    EXPECT_EQ(view.PlaneTable(), nullptr);
    // A view reshaped to a new shape becomes an ordinary volume.
    view.SetDimension(1, 1, 1);
    // After SetDimension the view has its own storage, so this write leaves the source's 3.0
    // alone.
    view(0, 0, 0) = 5.0f;
    EXPECT_EQ(source.Data(0, 0, 0), 3.0f);
}

}  // namespace

namespace {

// Installs a pool for one test and always uninstalls it.
class HeapMatrixPoolPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pool gets 1000 bytes, and setting pheap_global makes volumes take their blocks from
        // it.
        pool.SetSize(1000);
        pheap_global = &pool;
    }
    // Clearing the global keeps later tests on the free store even when a test fails.
    void TearDown() override { pheap_global = nullptr; }

    AllocatedHeap pool;
};

TEST_F(HeapMatrixPoolPath, BlocksComeFromAndGoBackToThePool)
{
    {
        HeapMatrix3D<int32_t> v;
        // 100 int32 elements take one chunk; after InitValue(3) they sum to 300.
        EXPECT_EQ(v.SetDimension(2, 5, 10), 100);  // 400 bytes
        EXPECT_EQ(pool.UsedChunkCount(), 1);
        v.InitValue(3);
        EXPECT_EQ(v.Sum(), 300);

        // The refused allocation below reports on stdout and returns 0 with no plane table, yet
        // keeps the requested depth.
        HeapMatrix3D<int32_t> tooBig;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(tooBig.SetDimension(3, 5, 11), 0);  // 660 bytes do not fit in the 600 left
        EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                    ::testing::HasSubstr("Can not allocate memory size of 3 x 5 x 11\n"));
        EXPECT_EQ(tooBig.PlaneTable(), nullptr);
        EXPECT_EQ(tooBig.Depth(), 3);
    }
    EXPECT_EQ(pool.UsedChunkCount(), 0);  // the destructor handed the block back

    // A block taken from the free store before the pool was installed goes back there.
    pheap_global = nullptr;
    HeapMatrix3D<double> early;
    early.SetDimension(2, 2, 2);
    pheap_global = &pool;
    // The block was taken while no pool was installed; freeing it with the pool installed leaves
    // the pool's chunk count unchanged.
    early.MatrixFree();
    EXPECT_EQ(pool.UsedChunkCount(), 0);
}

}  // namespace
