// Layout of the multi-level arrays: one block in index order under one table per level.
#include "tests/registration/AllocationSweep.h"
#include "tests/registration/RglTestSupport.h"

#include <functional>

namespace {

// Block position of an element: subscripts and their counts, outermost first.
long block_offset(const std::vector<int>& index, const std::vector<int>& counts)
{
    long offset = 0;
    for (size_t i = 0; i < index.size(); ++i)
        offset = offset * counts[i] + index[i];
    return offset;
}

TEST(Alloc, VolumeIsOneBlockIndexedZYX)
{
    RGL_Pixels*** v = RGL_create_vol3(4, 3, 2);
    ASSERT_NE(v, nullptr);
    RGL_Pixels* block = v[0][0];
    EXPECT_EQ(&v[1][2][3], block + 23);
    EXPECT_EQ(v[1], v[0] + 3);  // row-pointer entry 3
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(v[z][y], block + (z * 3 + y) * 4);
    RGL_free_vol3(v);
}

TEST(Alloc, RectangularFamiliesFollowTheSameRule)
{
    double** m = RGL_matrix2(5, 3);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(&m[2][4], m[0] + 14);
    RGL_free_2(m);

    float*** f = RGL_matrix3f(2, 3, 4);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(&f[3][2][1], f[0][0] + (3 * 3 + 2) * 2 + 1);
    RGL_free_3f(f);

    double******* seven = RGL_matrix7(2, 3, 2, 3, 2, 3, 2);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(&seven[1][2][1][2][1][2][1],
              seven[0][0][0][0][0][0] + block_offset({1, 2, 1, 2, 1, 2, 1}, {2, 3, 2, 3, 2, 3, 2}));
    RGL_free_7(seven);

    RGL_Pixels********* nine = RGL_create_vol9(1, 2, 1, 2, 1, 2, 1, 2, 3);
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(&nine[2][1][0][1][0][1][0][1][0],
              nine[0][0][0][0][0][0][0][0] +
                  block_offset({2, 1, 0, 1, 0, 1, 0, 1, 0}, {3, 2, 1, 2, 1, 2, 1, 2, 1}));
    RGL_free_vol9(nine);
}

TEST(Alloc, TriangularRowsStartAtTriangleNumbers)
{
    double** t2 = RGL_tritrix2(4);
    ASSERT_NE(t2, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t2[i], t2[0] + i * (i + 1) / 2);
    for (int i = 0; i < 4; ++i)  // 10 doubles in all, each row writable to its diagonal
        for (int j = 0; j <= i; ++j)
            t2[i][j] = i * 10 + j;
    EXPECT_EQ(t2[0][9], 33.0);
    RGL_free_2(t2);

    double*** t3 = RGL_tritrix3(3, 2);
    ASSERT_NE(t3, nullptr);
    EXPECT_EQ(t3[1][0], t3[0][0] + 6);
    EXPECT_EQ(t3[1][2], t3[0][0] + 9);
    t3[1][2][2] = 1.0;  // last of the 12 doubles
    EXPECT_EQ(t3[0][0][11], 1.0);
    RGL_free_3(t3);

    // tritrix4(c, b, a): a*b triangles of order c; entry [i][j] is triangle i*b + j.
    double**** t4 = RGL_tritrix4(3, 2, 4);
    ASSERT_NE(t4, nullptr);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j)
            for (int r = 0; r < 3; ++r)
                EXPECT_EQ(t4[i][j][r], t4[0][0][0] + (i * 2 + j) * 6 + r * (r + 1) / 2);
    RGL_free_4(t4);

    double******* t7 = RGL_tritrix7(2, 2, 1, 2, 1, 2);
    ASSERT_NE(t7, nullptr);
    EXPECT_EQ(&t7[1][0][1][0][1][1][1],
              t7[0][0][0][0][0][0] + ((((1 * 1 + 0) * 2 + 1) * 1 + 0) * 2 + 1) * 3 + 2);
    RGL_free_7(t7);
}

// A zero dimension gives an array without elements whose release touches no unset entry
// (AddressSanitizer watches the release).
TEST(Alloc, ZeroDimensionsGiveReleasableEmptyArrays)
{
    const unsigned shapes[][3] = {{0, 3, 2}, {4, 0, 2}, {4, 3, 0}, {0, 0, 0}};
    for (const auto& s : shapes) {
        RGL_Pixels*** v = RGL_create_vol3(s[0], s[1], s[2]);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v[0], nullptr);
        RGL_free_vol3(v);
        double*** m = RGL_matrix3(s[0], s[1], s[2]);
        ASSERT_NE(m, nullptr);
        RGL_free_3(m);
        double**** t = RGL_tritrix4(s[0], s[1], s[2]);
        ASSERT_NE(t, nullptr);
        RGL_free_4(t);
    }
    double* one = RGL_matrix1(0);
    ASSERT_NE(one, nullptr);
    RGL_free_1(one);
    double** t2 = RGL_tritrix2(0);
    ASSERT_NE(t2, nullptr);
    RGL_free_2(t2);
}

TEST(Alloc, CountsBeyond32BitsAreRefusedWithoutWrapping)
{
    // 65536 * 65536 wraps to 0 in 32 bits; it must not turn into a tiny allocation.
    EXPECT_EQ(RGL_create_vol3(65536, 65536, 1), nullptr);
    EXPECT_EQ(RGL_matrix2(65536, 65537), nullptr);
    EXPECT_EQ(RGL_create_vol9(256, 256, 256, 256, 1, 1, 1, 1, 2), nullptr);
    EXPECT_EQ(RGL_tritrix2(100000), nullptr);          // 5000050000 doubles
    EXPECT_EQ(RGL_tritrix3(2, 2147483648u), nullptr);  // 3 * 2^31 doubles
}

TEST(Alloc, ReleaseOfATableWithNullEntryFreesTheTableAlone)
{
    double*** m = static_cast<double***>(std::malloc(2 * sizeof(double**)));
    ASSERT_NE(m, nullptr);
    m[0] = nullptr;
    RGL_free_3(m);  // AddressSanitizer reports any read of m[0][0] or double free
}

TEST(Alloc, ReleaseOfNullDoesNothing)
{
    RGL_free_1(nullptr);
    RGL_free_3(nullptr);
    RGL_free_2f(nullptr);
    RGL_free_vol3(nullptr);
    RGL_free_vol9(nullptr);
}

// Whether an array was built; it is released either way (a null one too).
template <class T>
bool BuiltAndReleased(T* array, void (*release)(T*))
{
    const bool built = array != nullptr;
    release(array);
    return built;
}

// Memory running out at any allocation of an array (each table, then the block) gives null, and
// what was made before it is freed again: LeakSanitizer finds anything lost, AddressSanitizer
// any table freed twice.
TEST(Alloc, AnAllocationThatFailsLeavesNothingOfThePartlyBuiltArray)
{
    using rgltest::CallWithFailure;
    const std::pair<const char*, std::function<bool()>> builders[] = {
        {"vol3", [] { return BuiltAndReleased(RGL_create_vol3(4, 3, 2), RGL_free_vol3); }},
        {"vol9",
         [] {
             return BuiltAndReleased(RGL_create_vol9(2, 1, 2, 1, 2, 1, 2, 3, 2), RGL_free_vol9);
         }},
        {"matrix4", [] { return BuiltAndReleased(RGL_matrix4(2, 3, 4, 5), RGL_free_4); }},
        {"matrix7f",
         [] { return BuiltAndReleased(RGL_matrix7f(2, 2, 1, 3, 1, 2, 2), RGL_free_7f); }},
        {"tritrix2", [] { return BuiltAndReleased(RGL_tritrix2(6), RGL_free_2); }},
        {"tritrix4", [] { return BuiltAndReleased(RGL_tritrix4(3, 4, 4), RGL_free_4); }},
        {"tritrix7", [] { return BuiltAndReleased(RGL_tritrix7(2, 2, 2, 2, 3, 2), RGL_free_7); }},
        {"zero dimension",
         [] { return BuiltAndReleased(RGL_create_vol3(4, 0, 2), RGL_free_vol3); }},
    };
    for (const auto& [name, build] : builders) {
        SCOPED_TRACE(name);
        const rgltest::DriverCall call = [&build = build] { return build() ? 0 : 1; };
        long allocations = 0;
        ASSERT_EQ(CallWithFailure(call, LONG_MAX, false, &allocations).code, 0);
        ASSERT_GT(allocations, 0);
        for (long failing = 0; failing < allocations; ++failing)
            for (const bool forGood : {false, true})
                EXPECT_EQ(CallWithFailure(call, failing, forGood).code, 1)
                    << "allocation " << failing << (forGood ? " and every later one" : "");
    }
}

}  // namespace
