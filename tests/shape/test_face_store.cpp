// Boundary-face records and the hashed face store.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "shape/ovqBndFace.h"
#include "shape/ovqHashedMatrix3D.h"
#include "TopologyTestSupport.h"

namespace {

typedef OVQ_HashedMatrix3D<OVQ_BndFace> FaceStore;

// A default index is cleared: orientation and coordinates read as -1 and it reports invalid.
// Equality compares the orientation and all three coordinates, so changing either c3 or the
// orientation alone makes the indices differ.
TEST(FaceIndex, ClearedIndexIsEmptyAndCompares)
{
    OVQ_BndFaceIndex<short> a;
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(a.orientation, -1);
    EXPECT_EQ(a.c1, -1);
    EXPECT_EQ(a.c3, -1);
    a.Set(2, 4, 5, 6);
    EXPECT_TRUE(a.IsValid());
    OVQ_BndFaceIndex<short> b = a;
    EXPECT_TRUE(a == b);
    b.Set(2, 4, 5, 7);
    EXPECT_TRUE(a != b);
    b.Set(1, 4, 5, 6);
    EXPECT_TRUE(a != b);
    a.Clear();
    EXPECT_TRUE(a == OVQ_BndFaceIndex<short>());
}

// Clear writes -1 into each member, which for a char index is the byte 255 in all four fields. The
// test reads the bytes as unsigned so it passes whether plain char is signed or not.
TEST(FaceIndex, CharIndexClearsToAllBytes255)
{
    OVQ_BndFaceIndex<char> offsets;
    offsets.Set(0, 1, -1, 0);
    offsets.Clear();
    for (signed char byte :
         {offsets.orientation, static_cast<signed char>(offsets.c1),
          static_cast<signed char>(offsets.c2), static_cast<signed char>(offsets.c3)})
        EXPECT_EQ(static_cast<unsigned char>(byte), 255);
}

TEST(FaceIndex, OrientationByteIsReadSigned)
{
    OVQ_BndFaceIndex<short> index;
    // The test expects 200 stored in the orientation byte to read as a negative value, so the
    // index reports invalid just as a cleared one does.
    index.Set(static_cast<char>(200), 0, 0, 0);
    EXPECT_FALSE(index.IsValid());
    index.Set(0, 0, 0, 0);
    EXPECT_TRUE(index.IsValid());
}

TEST(FaceOfRegion, LinkSlotsPerAxis)
{
    OVQ_FaceOfRegion side;
    // Slot i gets orientation i so the returned link shows which slot it is.
    for (int i = 0; i < 6; ++i)
        side.links[i].Set(static_cast<char>(i), 0, 0, 0);
    // Each axis owns two link slots, next then previous: axis 0 uses slots 0 and 1, axis 1 uses 2
    // and 3, axis 2 uses 4 and 5.
    EXPECT_EQ(side.GetIndexNext(0, 1).orientation, 0);
    EXPECT_EQ(side.GetIndexPrev(0, 1).orientation, 1);
    EXPECT_EQ(side.GetIndexNext(1, 0).orientation, 2);
    EXPECT_EQ(side.GetIndexPrev(1, 0).orientation, 3);
    EXPECT_EQ(side.GetIndexNext(2, 0).orientation, 4);
    EXPECT_EQ(side.GetIndexPrev(2, 0).orientation, 5);
    // Any other axis: the first next link, the last previous link.
    EXPECT_EQ(side.GetIndexNext(7, 0).orientation, 0);
    EXPECT_EQ(side.GetIndexPrev(-1, 0).orientation, 5);
    side.region_id = 4;
    side.Clear();
    EXPECT_EQ(side.region_id, -1);
    for (const OVQ_BndFaceIndex<short>& link : side.links)
        EXPECT_FALSE(link.IsValid());
}

TEST(BndFace, GetForClaimsSidesInOrder)
{
    OVQ_BndFace face;
    EXPECT_FALSE(face.IsValid());
    EXPECT_EQ(face._tag, 255);
    // GetFor claims sides in order: the first new region id takes side 0, the second takes side 1.
    // A third id finds no free side and gets null. A known id gets its existing side back, and
    // FindFor only looks up, never claims.
    OVQ_FaceOfRegion* seven = face.GetFor(7);
    OVQ_FaceOfRegion* three = face.GetFor(3);
    ASSERT_EQ(seven, &face.side[0]);
    ASSERT_EQ(three, &face.side[1]);
    EXPECT_EQ(face.side[0].region_id, 7);
    EXPECT_EQ(face.side[1].region_id, 3);
    EXPECT_EQ(face.GetFor(9), nullptr);
    EXPECT_EQ(face.GetFor(3), three);
    EXPECT_EQ(face.FindFor(9), nullptr);
    EXPECT_EQ(face.side[1].region_id, 3);
    // A freed side is claimed again by the next newcomer.
    face.side[0].Clear();
    EXPECT_EQ(face.FindFor(7), nullptr);
    EXPECT_EQ(face.GetFor(9), &face.side[0]);
}

TEST(BndFace, ClearKeepsTheTag)
{
    // The coordinates, sides and links are set first so that Clear visibly resets them while _tag,
    // set to 4, is expected to survive.
    OVQ_BndFace face;
    face.c1 = 1;
    face.c2 = 2;
    face.c3 = 3;
    face._tag = 4;
    face.GetFor(5)->links[0].Set(0, 1, 1, 1);
    face.Clear();
    EXPECT_FALSE(face.IsValid());
    EXPECT_EQ(face.c2, -1);
    EXPECT_EQ(face._tag, 4);
    EXPECT_EQ(face.side[0].region_id, -1);
    EXPECT_FALSE(face.side[0].links[0].IsValid());
}

TEST(FaceStore, StandardBucketsAndKeyRange)
{
    FaceStore store;
    // The default store has 5000 buckets and hashes (111*c1 + 35*c2 + c3) % 5000. For example (1,
    // 2, 3) gives 111 + 70 + 3 = 184, and (45, 0, 5) gives 4995 + 5 = 5000, which wraps to bucket
    // 0 like the origin.
    EXPECT_EQ(store.NumBuckets(), 5000);
    EXPECT_EQ(store.HashEntry(0, 0, 0), 0);
    EXPECT_EQ(store.HashEntry(45, 0, 5), 0);
    EXPECT_EQ(store.HashEntry(1, 2, 3), (111 + 70 + 3) % 5000);
    EXPECT_EQ(store.HashEntry(32767, 32767, 32767), (111 * 32767 + 35 * 32767 + 32767) % 5000);
    // 32767 is the largest short, so the corner key is still stored, found and erased.
    OVQ_BndFace* largest = store.Add(32767, 32767, 32767);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->c1, 32767);
    EXPECT_EQ(store(32767, 32767, 32767), largest);
    EXPECT_TRUE(store.Erase(32767, 32767, 32767));
    // Keys outside the short range of face coordinates address nothing.
    EXPECT_EQ(store.HashEntry(-1, 0, 0), -1);
    EXPECT_EQ(store.HashEntry(0, 32768, 0), -1);
    EXPECT_EQ(store.Add(0, 0, -5), nullptr);
    EXPECT_EQ(store(0, 0, -5), nullptr);
    EXPECT_FALSE(store.Erase(-1, -1, -1));
    EXPECT_EQ(store.NumElements(), 0);
}

TEST(FaceStore, SharedBucketUsesOverflowList)
{
    FaceStore store;
    // Keys (0,0,0) and (45,0,5) share bucket 0. The first is held in the bucket itself and the
    // second goes to the overflow list; the region ids 7 and 3 mark which record is which.
    OVQ_BndFace* first = store.Add(0, 0, 0);
    ASSERT_NE(first, nullptr);
    first->GetFor(7);
    OVQ_BndFace* second = store.Add(45, 0, 5);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    second->GetFor(3);
    EXPECT_EQ(store.NumElements(), 2);
    EXPECT_EQ(store(0, 0, 0), first);
    EXPECT_EQ(store(45, 0, 5), second);

    // Erasing the bucket's element leaves the other one found through the overflow list.
    EXPECT_TRUE(store.Erase(0, 0, 0));
    EXPECT_EQ(store(0, 0, 0), nullptr);
    OVQ_BndFace* still = store(45, 0, 5);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->side[0].region_id, 3);
    EXPECT_EQ(store.NumElements(), 1);

    // The freed bucket element takes the next new key of the bucket, with cleared sides.
    OVQ_BndFace* again = store.Add(0, 0, 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->side[0].region_id, -1);
    EXPECT_EQ(store(45, 0, 5)->side[0].region_id, 3);
    EXPECT_EQ(store.NumElements(), 2);
}

TEST(FaceStore, AddingTwiceCountsOnce)
{
    FaceStore store;
    OVQ_BndFace* a = store.Add(3, 4, 5);
    a->_tag = 9;
    // Adding an existing key returns the same record without resetting it, so the tag 9 stays and
    // the count stays at one.
    EXPECT_EQ(store.Add(3, 4, 5), a);
    EXPECT_EQ(store.NumElements(), 1);
    EXPECT_EQ(a->_tag, 9);
    // Coordinate order matters: (5,4,3) is a different key from (3,4,5), so erasing it finds
    // nothing.
    EXPECT_FALSE(store.Erase(5, 4, 3));
    EXPECT_EQ(store.NumElements(), 1);
}

TEST(FaceStore, ClearEmptiesEveryBucketAndList)
{
    FaceStore store;
    for (int a = 0; a < 60; ++a)
        store.Add(a, a % 7, 0)->GetFor(static_cast<short>(a))->links[2].Set(1, 1, 1, 1);
    store.Clear();
    EXPECT_EQ(store.NumElements(), 0);
    for (int a = 0; a < 60; ++a)
        EXPECT_EQ(store(a, a % 7, 0), nullptr);
    // Re-added keys come back with empty sides wherever they land.
    for (int a = 0; a < 60; ++a) {
        OVQ_BndFace* face = store.Add(a, a % 7, 0);
        for (const OVQ_FaceOfRegion& side : face->side) {
            EXPECT_EQ(side.region_id, -1);
            for (const OVQ_BndFaceIndex<short>& link : side.links)
                EXPECT_FALSE(link.IsValid());
        }
    }
}

TEST(FaceStore, SetHashingRefusesBadShapes)
{
    FaceStore store;
    store.Add(1, 1, 1);
    // Zero buckets or a negative row factor are refused, and the store keeps its 5000 buckets and
    // its element.
    EXPECT_FALSE(store.SetHashing(0, 1, 1));
    EXPECT_FALSE(store.SetHashing(10, -1, 1));
    EXPECT_EQ(store.NumBuckets(), 5000);
    EXPECT_NE(store(1, 1, 1), nullptr);
    // An accepted reshape empties the store and uses the new factors: (1,2,3) hashes to (400 + 40
    // + 3) % 17 = 443 % 17 = 1.
    EXPECT_TRUE(store.SetHashing(17, 400, 20));
    EXPECT_EQ(store.NumBuckets(), 17);
    EXPECT_EQ(store.NumElements(), 0);
    EXPECT_EQ(store.HashEntry(1, 2, 3), (400 + 40 + 3) % 17);
}

// Every shape of store behaves as the same map: a random sequence of additions, lookups and
// removals, checked against an ordered map after every step.
TEST(FaceStore, EveryHashingIsTheSameMap)
{
    struct Shape
    {
        int buckets, plane, row;
    };
    for (const Shape& shape :
         {Shape{5000, 111, 35}, Shape{1, 111, 35}, Shape{7, 111, 35}, Shape{4096, 21 * 21, 21}}) {
        SCOPED_TRACE("buckets " + std::to_string(shape.buckets));
        FaceStore store;
        ASSERT_TRUE(store.SetHashing(shape.buckets, shape.plane, shape.row));
        std::map<std::tuple<int, int, int>, int> model;  // key -> tag written at insertion
        topotest::Lcg random(77);
        for (int step = 0; step < 4000; ++step) {
            const int a = random.Below(21), b = random.Below(20), c = random.Below(20);
            const auto key = std::make_tuple(a, b, c);
            const int action = random.Below(3);
            if (action == 0) {
                OVQ_BndFace* face = store.Add(a, b, c);
                ASSERT_NE(face, nullptr);
                if (model.count(key) == 0) {
                    // Only a first insertion writes a tag; step % 251 fits an unsigned char. A
                    // later Add of the same key must then leave the earlier tag in place.
                    face->_tag = static_cast<unsigned char>(step % 251);
                    model[key] = step % 251;
                }
            } else if (action == 1) {
                // Erase must report success exactly when the model held the key.
                EXPECT_EQ(store.Erase(a, b, c), model.erase(key) == 1);
            } else {
                const OVQ_BndFace* face = store(a, b, c);
                ASSERT_EQ(face != nullptr, model.count(key) == 1);
                if (face != nullptr) {
                    EXPECT_EQ(face->_tag, model[key]);
                    EXPECT_EQ(face->c1, a);
                    EXPECT_EQ(face->c2, b);
                    EXPECT_EQ(face->c3, c);
                }
            }
            ASSERT_EQ(store.NumElements(), static_cast<int>(model.size()));
        }
    }
}

}  // namespace
