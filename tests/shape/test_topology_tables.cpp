// The neighbourhood tables: the faces of a voxel and the contour neighbours of a face.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shape/ovqShape3DRepresentation.h"
#include "TopologyTestSupport.h"

namespace {

using topotest::FaceKey;

TEST(TopologyTables, FacesOfAVoxel)
{
    OVQ_3DTopology filled;  // construction fills the tables
    const FaceKey want[6] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0},
                             {1, 0, 1, 0}, {2, 0, 0, 0}, {2, 0, 0, 1}};
    for (int f = 0; f < 6; ++f) {
        const OVQ_BndFaceIndex<char>& e = gb_faces_of_cube[f];
        EXPECT_EQ(FaceKey(e.orientation, e.c1, e.c2, e.c3), want[f]) << f;
    }
}

TEST(TopologyTables, ContourEntriesStayInTheSlice)
{
    OVQ_3DTopology filled;
    for (int a = 0; a < 3; ++a)
        for (int o = 0; o < 3; ++o)
            for (int s = 0; s < 2; ++s)
                for (int c = 0; c < 3; ++c) {
                    for (const OVQ_BndFaceIndex<char>& e :
                         {gb_next_kji[a][o][s][c], gb_prev_kji[a][o][s][c]}) {
                        if (o == a) {
                            EXPECT_FALSE(e.IsValid());
                            continue;
                        }
                        ASSERT_TRUE(e.IsValid());
                        EXPECT_NE(e.orientation, a);
                        const int along[3] = {e.c1, e.c2, e.c3};
                        EXPECT_EQ(along[a], 0);
                        for (int offset : along)
                            EXPECT_TRUE(offset >= -1 && offset <= 1);
                    }
                    // The second candidate goes straight on, in the current orientation.
                    EXPECT_EQ(o == a || gb_next_kji[a][o][s][1].orientation == o, true);
                }
}

// Follows the contour of `label` around the slice of axis `a` from `start`, taking at each
// step the first candidate of the table that is a boundary face of the label. Returns the
// faces met before coming back to the start (empty when the walk does not close).
std::vector<FaceKey> Trace(const OVQ_3DTopology& t, short label, int a, const FaceKey& start,
                           bool forward)
{
    std::vector<FaceKey> walked{start};
    FaceKey current = start;
    for (int step = 0; step < 200; ++step) {
        const int o = std::get<0>(current);
        short right = -1, left = -1;
        t.GetRightLeftRegionIds(right, left, static_cast<char>(o), std::get<1>(current),
                                std::get<2>(current), std::get<3>(current));
        const int side = (right == label) ? 1 : 0;
        bool found = false;
        for (int c = 0; c < 3 && !found; ++c) {
            const OVQ_BndFaceIndex<char>& e =
                forward ? gb_next_kji[a][o][side][c] : gb_prev_kji[a][o][side][c];
            OVQ_BndFaceIndex<short> candidate;
            candidate.Set(e.orientation, static_cast<short>(std::get<1>(current) + e.c1),
                          static_cast<short>(std::get<2>(current) + e.c2),
                          static_cast<short>(std::get<3>(current) + e.c3));
            if (t.IsRegionFace(label, candidate)) {
                current = FaceKey(candidate.orientation, candidate.c1, candidate.c2, candidate.c3);
                found = true;
            }
        }
        if (!found)
            return {};
        if (current == start)
            return walked;
        walked.push_back(current);
    }
    return {};
}

// A pattern of label 4 in slice 2 across axis a of a 5 x 5 x 5 volume; (u, v) are the
// coordinates along the other two axes in ascending order.
HeapMatrix3D<unsigned char> SlicePattern(int a, const std::vector<std::pair<int, int>>& cells)
{
    HeapMatrix3D<unsigned char> v = topotest::FilledVolume(5, 5, 5, 0);
    const int u = (a == 0) ? 1 : 0, w = (a == 2) ? 1 : 2;
    for (const auto& cell : cells) {
        int p[3];
        p[a] = 2;
        p[u] = cell.first;
        p[w] = cell.second;
        v(p[0], p[1], p[2]) = 4;
    }
    return v;
}

struct ContourCase
{
    const char* name;
    std::vector<std::pair<int, int>> cells;
    std::vector<size_t> contourSizes;  // sorted
};

TEST(TopologyTables, ContoursCloseAndWalkBothWays)
{
    const ContourCase cases[] = {
        {"one voxel", {{2, 2}}, {4}},
        {"an L of three voxels", {{1, 1}, {1, 2}, {2, 1}}, {8}},
        {"two voxels meeting at an edge", {{1, 1}, {2, 2}}, {8}},
        {"two voxels apart", {{0, 0}, {3, 3}}, {4, 4}},
        {"a ring around a hole",
         {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 2}, {3, 3}},
         {4, 12}},
    };
    for (const ContourCase& c : cases) {
        for (int a = 0; a < 3; ++a) {
            SCOPED_TRACE(std::string(c.name) + ", axis " + std::to_string(a));
            OVQ_3DTopology t;
            ASSERT_TRUE(t.CreateTopology(SlicePattern(a, c.cells)));
            const std::vector<FaceKey> listed = topotest::ListOf(*t.Region(4), a, 2);
            std::set<FaceKey> unvisited(listed.begin(), listed.end());
            std::vector<size_t> sizes;
            for (const FaceKey& start : listed) {
                if (unvisited.count(start) == 0)
                    continue;
                const std::vector<FaceKey> forward = Trace(t, 4, a, start, true);
                ASSERT_FALSE(forward.empty()) << "the walk from a face does not close";
                for (const FaceKey& f : forward)
                    EXPECT_EQ(unvisited.erase(f), 1u) << "a face met twice or outside the list";
                std::vector<FaceKey> backward = Trace(t, 4, a, start, false);
                ASSERT_EQ(backward.size(), forward.size());
                std::reverse(backward.begin() + 1, backward.end());
                EXPECT_EQ(backward, forward);
                sizes.push_back(forward.size());
            }
            EXPECT_TRUE(unvisited.empty());
            std::sort(sizes.begin(), sizes.end());
            EXPECT_EQ(sizes, c.contourSizes);
        }
    }
}

}  // namespace
