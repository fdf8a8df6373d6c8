// Object arrays, linked lists with their cursor, and pixel sets.
#include "Public/LinkList.h"
#include "Public/SimpleMatrix.h"
#include "Public/mcmcTypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Collects the values by driving the list's own cursor with GetFirst then GetNext, so afterwards
// the cursor sits past the end. An empty list gives an empty vector because GetFirst returns false
// at once.
template <class T>
std::vector<T> Walk(LinkList<T>& list)
{
    std::vector<T> out;
    // T must be default-constructible; v only receives copies from the list.
    T v;
    for (bool more = list.GetFirst(v); more; more = list.GetNext(v))
        out.push_back(v);
    return out;
}

// Element i of a 2 x 3 matrix is row i / 3, column i % 3, so (1, 2) holds 1*3+2 = 5 and (1, 0)
// holds 3.
TEST(SimpleMatrix, SetDimensionKeepsElementsOnlyForTheSameShape)
{
    SimpleMatrix<int> m;
    m.SetDimension(2, 3);
    for (int i = 0; i < 6; ++i)
        m(i) = i;
    // Asking again for the shape the matrix already has returns 0, and the elements written above
    // survive.
    EXPECT_EQ(m.SetDimension(2, 3), 0);
    EXPECT_EQ(m(1, 2), 5);
    EXPECT_EQ(m.Data(1, 0), 3);
    // A zero row count still records the 5 columns, but the matrix holds no elements.
    m.SetDimension(0, 5);
    EXPECT_EQ(m.rows(), 0);
    EXPECT_EQ(m.cols(), 5);
    EXPECT_EQ(m.size(), 0);
    // A negative row count is refused with -1.
    EXPECT_EQ(m.MatrixAlloc(-1, 2), -1);
}

TEST(SimpleMatrix, AssignmentCopiesObjectsAndShape)
{
    SimpleMatrix<MCMC_Pos> a;
    a.SetDimension(2, 2);
    EXPECT_EQ(a(1, 1).row, 0);  // points start at (0, 0)
    a(0, 1) = MCMC_Pos(4, 5);
    SimpleMatrix<MCMC_Pos> b;
    b.SetDimension(3, 1);
    // The 3 x 1 target takes the 2 x 2 shape of the source, not just its values.
    b = a;
    EXPECT_EQ(b.rows(), 2);
    EXPECT_EQ(b.cols(), 2);
    EXPECT_EQ(b(0, 1).row, 4);
    EXPECT_EQ(b(0, 1).col, 5);
    // Self-assignment must leave the stored objects readable and unchanged.
    b = b;
    EXPECT_EQ(b(0, 1).col, 5);
    SimpleMatrix<MCMC_Pos> c(a);
    a(0, 1) = MCMC_Pos(9, 9);
    EXPECT_EQ(c(0, 1).row, 4);  // the copy owns its own block
}

// Each MCMC_OpAnEdge holds a SimpleMatrix of points and an MCMC_PixelSet, so copying the outer
// matrix must copy both nested containers.
TEST(SimpleMatrix, EdgeRecordsAreBuiltCopiedAndDestroyed)
{
    SimpleMatrix<MCMC_OpAnEdge> edges;
    edges.SetDimension(1, 3);
    edges(0, 2).points.SetDimension(1, 2);
    edges(0, 2).points(0, 1) = MCMC_Pos(7, 8);
    edges(0, 2).pixels.Insert(1, 2);
    edges(0, 2).pixels.Insert(3, 4);
    SimpleMatrix<MCMC_OpAnEdge> copy;
    // After this copy, emptying the source's pixel set leaves the copy with both pixels, and its
    // last pixel is still the last one inserted, (3, 4).
    copy = edges;
    edges(0, 2).pixels.Empty();
    EXPECT_EQ(copy(0, 2).points(0, 1).col, 8);
    EXPECT_EQ(copy(0, 2).pixels.Num(), 2);
    int r = 0, c = 0;
    ASSERT_TRUE(copy(0, 2).pixels.GetLast(r, c));
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 4);
}

TEST(SimpleMatrix3D, ShapeChangesAndIndexing)
{
    SimpleMatrix3D<double> v;
    // SetDimension returns the element count: 4 * 3 * 2 = 24, and later 4 * 5 * 6 = 120.
    EXPECT_EQ(v.SetDimension(4, 3, 2), 24);
    v.InitValue(1.5);
    EXPECT_EQ(v(3, 2, 1), 1.5);
    EXPECT_EQ(v.SetDimension(4, 5, 6), 120);
    EXPECT_EQ(v.Dim1(), 4);
    EXPECT_EQ(v.Height(), 5);
    EXPECT_EQ(v.Width(), 6);
    // A third index equal to Dim3 is out of range, while (3, 4, 5) is the last valid voxel of the
    // 4 x 5 x 6 block.
    EXPECT_FALSE(v.Valid(0, 0, v.Dim3()));
    EXPECT_TRUE(v.Valid(3, 4, 5));
    // Flat index of (1, 0, 0) is one whole plane, 5 * 6 = 30.
    EXPECT_EQ(v.GetIndex(1, 0, 0), 30);
    // A zero first dimension gives no elements and returns 0.
    EXPECT_EQ(v.SetDimension(0, 3, 2), 0);
    EXPECT_EQ(v.size(), 0);
}

TEST(SimpleMatrix3D, AssignmentTakesShapeAndValues)
{
    SimpleMatrix3D<float> src;
    src.SetDimension(2, 3, 4);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k)
                src(i, j, k) = static_cast<float>(src.GetIndex(i, j, k));
    SimpleMatrix3D<float> dst;
    dst.SetDimension(1, 1, 1);
    dst = src;
    EXPECT_EQ(dst.size(), 24);
    EXPECT_EQ(dst.Data(1, 2, 3), 23.0f);
    EXPECT_EQ(dst.Data(0, 1, 0), 4.0f);
}

// A plane index of 2 in a 2-plane volume, or -1, must fail the bounds assertion, through both
// operator() and Data.
TEST(SimpleMatrix3DDeathTest, PlaneIndexIsChecked)
{
    SimpleMatrix3D<float> v;
    v.SetDimension(2, 2, 2);
    EXPECT_DEATH(v(2, 0, 0), "dim1>=0 && dim1<m_ndim1");
    EXPECT_DEATH(v.Data(-1, 0, 0), "dim1>=0 && dim1<m_ndim1");
}

TEST(LinkList, CursorWalksForwardAndStopsAtTheEnd)
{
    LinkList<int> list;
    for (int v : {1, 2, 3})
        list.Insert(v);
    int v = 0;
    ASSERT_TRUE(list.GetFirst(v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(list.GetNext(v));
    ASSERT_TRUE(list.GetNext(v));
    EXPECT_EQ(v, 3);
    // Past the tail GetNext returns false and leaves v holding the last value, 3.
    EXPECT_FALSE(list.GetNext(v));
    EXPECT_FALSE(list.GetNext(v));  // the cursor stays null until GetFirst or GetLast
    EXPECT_EQ(v, 3);
    // GetLast puts the cursor on the tail, so the next GetNext again reports the end.
    ASSERT_TRUE(list.GetLast(v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(list.GetNext(v));
}

TEST(LinkList, BothEndsGrowAndShrink)
{
    LinkList<double> list;
    double v = -1;
    // On an empty list GetFirst and both deletes report false and never write v.
    EXPECT_FALSE(list.GetFirst(v));
    EXPECT_FALSE(list.DeleteTheFirst());
    EXPECT_FALSE(list.DeleteTheLast());
    EXPECT_EQ(v, -1);
    list.InsertToHead(2.0);
    // The first InsertToHead on an empty list must make the node both head and tail, or GetLast
    // would miss it.
    ASSERT_TRUE(list.GetLast(v));
    EXPECT_EQ(v, 2.0);
    list.InsertToHead(1.0);
    list.Insert(3.0);
    EXPECT_EQ(Walk(list), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(list.DeleteTheFirst());
    EXPECT_TRUE(list.DeleteTheLast());
    EXPECT_EQ(Walk(list), (std::vector<double>{2}));
    EXPECT_TRUE(list.DeleteTheLast());
    // Removing the last node must reset head and tail, so the later Insert starts a fresh one-node
    // list.
    EXPECT_EQ(list.Num(), 0);
    EXPECT_FALSE(list.GetLast(v));
    list.Insert(5.0);
    EXPECT_EQ(Walk(list), (std::vector<double>{5}));
}

// Deleting the node the cursor points at must leave GetNext reporting the end rather than stepping
// from the removed node.
TEST(LinkList, DeletingTheCursorNodeLeavesAWorkingList)
{
    LinkList<int> list;
    list.Insert(1);
    list.Insert(2);
    int v = 0;
    list.GetLast(v);
    EXPECT_TRUE(list.DeleteTheLast());
    EXPECT_FALSE(list.GetNext(v));
    ASSERT_TRUE(list.GetFirst(v));
    EXPECT_EQ(v, 1);
}

// Assignment replaces the 99 in b with a's values and does not move a's cursor, so a's GetNext
// after the copy still yields 5.
TEST(LinkList, AssignmentCopiesValuesAndKeepsSourceCursor)
{
    LinkList<int> a, b;
    for (int v : {4, 5, 6})
        a.Insert(v);
    b.Insert(99);
    int v = 0;
    a.GetFirst(v);
    b = a;
    EXPECT_EQ(Walk(b), (std::vector<int>{4, 5, 6}));
    ASSERT_TRUE(a.GetNext(v));
    EXPECT_EQ(v, 5);
    a = a;
    EXPECT_EQ(Walk(a), (std::vector<int>{4, 5, 6}));
    LinkList<MCMC_Pos> points, copy;
    points.Insert(MCMC_Pos(1, 2));
    copy = points;
    MCMC_Pos p;
    ASSERT_TRUE(copy.GetFirst(p));
    EXPECT_EQ(p.col, 2);
}

// Equality looks only at start, so Delete, Find and InsertInfront match a chunk whatever its
// length.
struct Chunk
{
    int start = 0;
    int length = 0;
    bool operator==(const Chunk& o) const { return start == o.start; }
};

TEST(LinkList, SearchOperationsKeepHeadTailAndCountConsistent)
{
    // Delete at head, tail and inside; each time the list must walk both ways cleanly.
    struct Case
    {
        int target;
        std::vector<int> left;
    };
    // The three cases delete the head, the tail and an inner node.
    for (const Case& c : {Case{1, {2, 3, 4}}, Case{4, {1, 2, 3}}, Case{3, {1, 2, 4}}}) {
        LinkList<Chunk> list;
        for (int s : {1, 2, 3, 4})
            list.Insert(Chunk{s, 10 * s});
        ASSERT_TRUE(list.Delete(Chunk{c.target, 0}));
        // The chunk is gone after the first delete, so a second delete finds nothing and returns
        // false.
        EXPECT_FALSE(list.Delete(Chunk{c.target, 0}));
        EXPECT_EQ(list.Num(), 3);
        std::vector<int> starts;
        // GetFirstPos and GetNextPos hand out pointers to the stored chunks and end with nullptr.
        for (Chunk* p = list.GetFirstPos(); p != nullptr; p = list.GetNextPos())
            starts.push_back(p->start);
        EXPECT_EQ(starts, c.left);
        Chunk last;
        ASSERT_TRUE(list.GetLast(last));
        EXPECT_EQ(last.start, c.left.back());
        // Three more tail deletions empty the list; GetFirstPos on it must then return nullptr.
        list.DeleteTheLast();
        list.DeleteTheLast();
        list.DeleteTheLast();
        EXPECT_EQ(list.Num(), 0);
        EXPECT_EQ(list.GetFirstPos(), nullptr);
    }
}

TEST(LinkList, FindAndInsertInfront)
{
    LinkList<Chunk> list;
    list.Insert(Chunk{1, 0});
    list.Insert(Chunk{3, 0});
    // Find returns the node holding the match and leaves the cursor on it; here that node is the
    // tail.
    ListNode<Chunk>* found = list.Find(Chunk{3, 0});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Get().start, 3);
    Chunk next;
    EXPECT_FALSE(list.GetNext(next));  // the cursor was left on the found tail
    EXPECT_EQ(list.Find(Chunk{7, 0}), nullptr);
    Chunk before{3, 0};
    // Chunk 2 goes in front of the chunk equal to 3; in front of 1 the new chunk becomes the head.
    ASSERT_TRUE(list.InsertInfront(Chunk{2, 0}, before));
    Chunk head{1, 0};
    ASSERT_TRUE(list.InsertInfront(Chunk{0, 0}, head));
    Chunk missing{9, 0};
    // With no match nothing is inserted, so the count stays at 4.
    EXPECT_FALSE(list.InsertInfront(Chunk{5, 0}, missing));
    std::vector<int> starts;
    for (Chunk* p = list.GetFirstPos(); p != nullptr; p = list.GetNextPos())
        starts.push_back(p->start);
    EXPECT_EQ(starts, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list.Num(), 4);
    // DeleteTheFirst removes the head inserted by InsertInfront, leaving chunk 1 first.
    ASSERT_TRUE(list.DeleteTheFirst());
    Chunk first;
    ASSERT_TRUE(list.GetFirst(first));
    EXPECT_EQ(first.start, 1);
}

TEST(MCMC_PixelSet, KeepsPixelsInOrderAtBothEnds)
{
    MCMC_PixelSet set;
    set.Insert(1, 10);
    set.Insert(2, 20);
    // InsertToHead puts (0, 5) before the two pixels appended with Insert.
    set.InsertToHead(0, 5);
    EXPECT_EQ(set.Num(), 3);
    int r = -1, c = -1;
    std::vector<int> rows, cols;
    for (bool more = set.GetFirst(r, c); more; more = set.GetNext(r, c)) {
        rows.push_back(r);
        cols.push_back(c);
    }
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(cols, (std::vector<int>{5, 10, 20}));
    EXPECT_TRUE(set.DeleteTheFirstPixel());
    // Dropping both ends leaves only the middle pixel (1, 10).
    EXPECT_TRUE(set.DeleteTheLastPixel());
    ASSERT_TRUE(set.GetLast(r, c));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 10);
    MCMC_PixelSet copy;
    // The copy keeps its pixel after the source is emptied, and the emptied set reports false for
    // deletion and reading.
    copy = set;
    set.Empty();
    EXPECT_EQ(copy.Num(), 1);
    EXPECT_FALSE(set.DeleteTheLastPixel());
    EXPECT_FALSE(set.GetFirst(r, c));
}

}  // namespace
