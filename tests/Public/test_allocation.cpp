// Checked allocation: a request that cannot be met throws std::bad_alloc and leaves the array it
// was for empty, whichever of its allocations failed; the test hook fails exactly the request
// it names.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Public/Allocation.h"
#include "Public/HeapMatrix.h"
#include "Public/HeapMatrixPool.h"
#include "Public/Histogram.h"
#include "Public/LinkList.h"
#include "Public/Matrix.h"
#include "Public/SimpleMatrix.h"
#include "Public/mcDecompose.h"
#include "Public/mcHeap.h"

namespace {

// Resetting the hook before and after each test keeps an armed failure or a running count from one
// test out of the next.
class Allocation : public ::testing::Test
{
protected:
    void SetUp() override { allocation::testing::ResetForTests(); }
    void TearDown() override { allocation::testing::ResetForTests(); }
};

// Every kind of request counts toward one tally. With request 3 failed, the array and the string
// (requests 1 and 2) are made and the zeroed array throws, so the count stands at 3; the
// CheckedMalloc after it is request 4.
TEST_F(Allocation, TheHookFailsExactlyTheNamedRequest)
{
    allocation::testing::FailRequest(3);
    delete[] allocation::NewArray<int>(4);
    delete allocation::NewObject<std::string>("kept");
    EXPECT_THROW(allocation::NewZeroedArray<double>(2), std::bad_alloc);
    EXPECT_EQ(allocation::testing::RequestsCounted(), 3);
    // Only that one: the next requests are met.
    std::free(allocation::CheckedMalloc(2, 8));
    EXPECT_EQ(allocation::testing::RequestsCounted(), 4);
}

// Sizes too large to hold must throw rather than wrap: -1 elements, SIZE_MAX / 2 items of 4 bytes,
// 100000 x 100000 = 10^10 bytes for a matrix and 2000^3 = 8 x 10^9 elements for a volume. A matrix
// or volume whose SetDimension throws must still report itself empty.
TEST_F(Allocation, UnholdableSizesThrow)
{
    EXPECT_THROW(allocation::NewArray<int>(-1), std::bad_alloc);
    EXPECT_THROW(allocation::CheckedMalloc(SIZE_MAX / 2, 4), std::bad_alloc);
    Matrix<unsigned char> m;
    EXPECT_THROW(m.SetDimension(100000, 100000), std::bad_alloc);
    EXPECT_EQ(m.rows(), 0);
    EXPECT_THROW(Matrix<unsigned char>(100000, 100000), std::bad_alloc);
    HeapMatrix3D<char> v;
    EXPECT_THROW(v.SetDimension(2000, 2000, 2000), std::bad_alloc);
    EXPECT_EQ(v.size(), 0);
}

// Each container, with every one of its requests failed in turn: std::bad_alloc, and the
// container left empty (its destructor then frees what was had, which the sanitizers check).
TEST_F(Allocation, EveryRequestOfAContainerMayFail)
{
    // The name feeds SCOPED_TRACE, so a failure says which container it came from.
    struct Case
    {
        const char* name;
        std::function<int()> make;  // makes the container, returns its size afterwards
    };
    // Makers that catch std::bad_alloc do so only to check that the container was emptied. They
    // then rethrow, so the EXPECT_THROW in the loop still sees the exception.
    const std::vector<Case> cases = {
        {"Matrix sized", [] { return Matrix<double>(3, 4).rows(); }},
        {"Matrix resized",
         [] {
             Matrix<int> m(2, 2);
             try {
                 m.SetDimension(5, 6);
             } catch (const std::bad_alloc&) {
                 EXPECT_EQ(m.rows() * m.cols(), 0);
                 throw;
             }
             return m.rows();
         }},
        {"Matrix copied",
         [] {
             // Both the original and the copy make requests inside the maker, so the failed
             // request may fall in either one.
             Matrix<int> a(2, 3);
             Matrix<int> b(a);
             return b.rows();
         }},
        {"SimpleMatrix",
         [] {
             SimpleMatrix<int> m;
             try {
                 m.SetDimension(3, 3);
             } catch (const std::bad_alloc&) {
                 EXPECT_EQ(m.size(), 0);
                 throw;
             }
             return m.size();
         }},
        {"SimpleMatrix3D",
         [] {
             SimpleMatrix3D<int> m;
             try {
                 m.SetDimension(3, 2, 2);
             } catch (const std::bad_alloc&) {
                 EXPECT_EQ(m.size(), 0);
                 throw;
             }
             m.InitValue(1);
             return m.size();
         }},
        {"HeapMatrix3D",
         [] {
             HeapMatrix3D<short> v;
             try {
                 v.SetDimension(3, 4, 5);
             } catch (const std::bad_alloc&) {
                 EXPECT_EQ(v.size(), 0);
                 EXPECT_EQ(v.PlaneTable(), nullptr);
                 throw;
             }
             v.InitValue(2);
             return v.size();
         }},
        {"HeapMatrix3D view",
         [] {
             // The source volume is built inside the maker too. Its requests are counted, and
             // failing one of them throws before the view is tried.
             HeapMatrix3D<short> source;
             source.SetDimension(4, 4, 4);
             HeapMatrix3D<short> view;
             Rect3D<int> box;
             box.Set(0, 0, 0, 3, 3, 3);
             try {
                 view.SetDataPointersDirectly(source.PlaneTable(), 4, 4, 4, box, 1, 1, false);
             } catch (const std::bad_alloc&) {
                 EXPECT_EQ(view.size(), 0);
                 throw;
             }
             return view.size();
         }},
        {"LinkList",
         [] {
             LinkList<int> list;
             list.Insert(1);
             list.Insert(2);
             return list.Num();
         }},
        {"MCMC_Histogram",
         [] {
             // The histogram has no size to report here, so the maker returns 1 just to pass the
             // made > 0 check.
             MCMC_Histogram h;
             h.Set(0.0, 10.0, 1.0);
             return 1;
         }},
        {"memory pool",
         [] {
             // Standard output is captured around SetSize so anything the pool prints stays out of
             // the test log. The catch also collects the capture, so it is ended on both paths.
             AllocatedHeap pool;
             ::testing::internal::CaptureStdout();
             try {
                 pool.SetSize(64);
             } catch (const std::bad_alloc&) {
                 ::testing::internal::GetCapturedStdout();
                 throw;
             }
             ::testing::internal::GetCapturedStdout();
             return 1;
         }},
        {"heap entries",
         [] {
             MaxHeap<DiscriminativeIndex> heap(8);
             return 1;
         }},
        {"1-based vector",
         [] {
             double* v = dvector(1, 5);
             free_dvector(v, 1, 5);
             return 1;
         }},
    };
    // Each case first runs unfailed to count its requests, then runs once more per request with
    // only that one failed. A maker making 3 requests is run with request 1, then 2, then 3
    // failing, and each of those runs must throw.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        allocation::testing::ResetForTests();
        const int made = c.make();
        const int64_t requests = allocation::testing::RequestsCounted();
        // Both must be positive, or the inner loop would fail nothing and the case would pass
        // without testing anything.
        ASSERT_GT(made, 0);
        ASSERT_GT(requests, 0);
        for (int64_t n = 1; n <= requests; ++n) {
            SCOPED_TRACE(n);
            allocation::testing::ResetForTests();
            allocation::testing::FailRequest(n);
            EXPECT_THROW(c.make(), std::bad_alloc);
        }
    }
}

// A failed call's errno of ENOMEM is memory running out; any other error is left to the caller.
TEST(ThrowIfOutOfMemory, OnlyENOMEMThrows)
{
    // Only ENOMEM throws; 0 and the other error numbers, ENOSPC among them, return normally.
    EXPECT_THROW(allocation::ThrowIfOutOfMemory(ENOMEM), std::bad_alloc);
    for (const int error : {0, ENOENT, EACCES, ENOSPC, EMFILE})
        EXPECT_NO_THROW(allocation::ThrowIfOutOfMemory(error)) << error;
}

}  // namespace
