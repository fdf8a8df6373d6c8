// The move test: plane rules for the growing label, the slice rule for the shrinking label,
// the neighbourhoods they look at, and whole moves that are permitted or refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "shape/ovqShape3DRepresentation.h"
#include "TopologyTestSupport.h"

namespace {

using topotest::FilledVolume;

// Reaches the rule functions and the two windows.
class RuleProbe : public OVQ_3DTopology
{
public:
    // Copies the six cells into the protected plane window and runs the plane rule on them, so a
    // rule can be tested on a hand-made window without building a volume.
    bool Plane(const std::array<short, 6>& w, int growing)
    {
        std::copy(w.begin(), w.end(), _plane_window);
        return IsMoveAllowed(growing);
    }
    // The slice rule takes no label argument; it reads only the nine cells copied into the cube
    // window here.
    bool Slice(const std::array<short, 9>& m)
    {
        std::copy(m.begin(), m.end(), _cube_window);
        return IsMoveAllowedOn9();
    }
    // Copies the plane window out, so a test can see what a face check wrote into it.
    std::array<short, 6> PlaneWindow() const
    {
        std::array<short, 6> w;
        std::copy(_plane_window, _plane_window + 6, w.begin());
        return w;
    }
    std::array<short, 9> CubeWindow() const
    {
        std::array<short, 9> m;
        std::copy(_cube_window, _cube_window + 9, m.begin());
        return m;
    }
    // Tests fill both windows with -7 before a check, so a cell that was never written shows up as
    // -7. This cannot be mistaken for a real label (0 to 124 in the numbered volume) or for the -1
    // that outside cells read as.
    void FillWindows(short value)
    {
        std::fill(_plane_window, _plane_window + 6, value);
        std::fill(_cube_window, _cube_window + 9, value);
    }
};

struct PlaneCase
{
    std::array<short, 6> window;  // row 0: w0 w1 w2 (w1 the destination), row 1: w3 w4 w5
    // The label that would take over the destination cell w1.
    int growing;
    bool allowed;
    // Streamed into the failure message, so a failing row names the rule it probes.
    const char* why;
};

TEST(MoveRules, PlaneRuleTable)
{
    // Most rows come in pairs: one that trips a rule, then a change of one cell showing which
    // cells that rule reads. For example, in the first row w4 holds the growing label 5, and w0 =
    // 2 and w2 = 3 are non-zero and differ from 5, so the move is refused. Setting w0 to 0 in the
    // second row lets it pass.
    const PlaneCase cases[] = {
        {{2, 7, 3, 0, 5, 0}, 5, false, "1: the growing label beyond, other non-zero labels beside"},
        {{0, 7, 3, 0, 5, 0}, 5, true, "1 needs w0 non-zero"},
        {{3, 7, 0, 0, 5, 0}, 5, false, "1 tests w0 only, not w2"},
        {{2, 7, 5, 0, 5, 0}, 5, true, "1 needs w2 other than the growing label"},
        {{3, 1, 3, 0, 0, 0}, 0, false, "1 refuses a growing background too"},
        {{4, 4, 9, 1, 4, 9}, 9, false, "2: w0 = w1 = w4 with w3 different"},
        {{4, 4, 1, 1, 4, 4}, 9, false, "2 compares w3, not w5"},
        {{4, 4, 9, 4, 4, 9}, 9, true, "2 passes when w3 matches"},
        {{9, 4, 4, 9, 4, 1}, 9, false, "3: w1 = w2 = w4 with w5 different"},
        {{9, 4, 4, 4, 4, 1}, 9, false, "3 compares w5, not w3"},
        {{1, 4, 4, 2, 4, 4}, 9, true, "3 passes when w5 matches"},
        {{0, 1, 0, 0, 0, 5}, 5, false, "4: the growing label diagonal on the w5 side"},
        {{0, 1, 5, 0, 0, 5}, 5, true, "4 passes when w2 holds the growing label too"},
        {{0, 1, 0, 5, 0, 0}, 5, false, "5: the growing label diagonal on the w3 side"},
        {{5, 1, 0, 5, 0, 0}, 5, true, "5 passes when w0 holds the growing label too"},
        {{0, 1, 0, 0, 0, 0}, 0, true, "a growing background is not refused by 4 and 5"},
        {{3, 3, 3, 0, 5, 0}, 7, false, "6: a full line through the destination, not all six equal"},
        {{3, 3, 3, 3, 3, 3}, 3, true, "all six equal"},
        {{0, 0, 0, 5, 5, 5}, 5, true, "a line of background"},
        {{1, 1, 1, 1, 1, 1}, 2, true, "a flat boundary"},
        {{-1, 1, -1, -1, 1, -1}, 2, true, "outside cells never equal a label"},
    };
    // One probe serves every row, because each Plane call overwrites all six cells before the rule
    // runs.
    RuleProbe probe;
    for (const PlaneCase& c : cases)
        EXPECT_EQ(probe.Plane(c.window, c.growing), c.allowed) << c.why;
}

struct SliceCase
{
    std::array<short, 9> window;  // rows m0 m1 m2 / m3 m4 m5 / m6 m7 m8, m4 the destination
    bool allowed;
    const char* why;
};

TEST(MoveRules, SliceRuleTable)
{
    // The examined label is the one at m4. Rows, columns or corners of it with other labels on
    // both sides are refused. The same shape passes once a full row, column or surround of m4's
    // label backs it. For example, {1,1,1,3,3,3,1,1,1} is refused, but turning the bottom row into
    // 3s passes. Outside cells (-1) act as just another label.
    const SliceCase cases[] = {
        {{3, 3, 3, 3, 0, 3, 3, 3, 3}, true, "a background destination always passes"},
        {{1, 1, 1, 3, 3, 3, 1, 1, 1}, false, "a row of the label through the destination"},
        {{3, 3, 3, 3, 3, 3, 1, 1, 1}, true, "the row backed by a full row above"},
        {{1, 1, 1, 3, 3, 3, 3, 3, 3}, true, "the row backed by a full row below"},
        {{1, 3, 1, 1, 3, 1, 1, 3, 1}, false, "a column of the label through the destination"},
        {{3, 3, 1, 3, 3, 1, 3, 3, 1}, true, "the column backed by a full column"},
        {{1, 1, 1, 3, 3, 1, 5, 3, 1}, false, "m3, m7 of the label around a corner m6 of another"},
        {{3, 3, 3, 3, 3, 3, 5, 3, 3}, true, "the same corner with the rest of the label around"},
        {{1, 1, 1, 1, 3, 3, 1, 3, 5}, false, "m5, m7 around corner m8"},
        {{3, 3, 3, 3, 3, 3, 3, 3, 5}, true, "m5, m7 around corner m8 with the rest of the label"},
        {{5, 3, 1, 3, 3, 1, 1, 1, 1}, false, "m1, m3 around corner m0"},
        {{5, 3, 3, 3, 3, 3, 3, 3, 3}, true, "m1, m3 around corner m0 with the rest of the label"},
        {{1, 3, 5, 1, 3, 3, 1, 1, 1}, false, "m1, m5 around corner m2"},
        {{3, 3, 5, 3, 3, 3, 3, 3, 3}, true, "m1, m5 around corner m2 with the rest of the label"},
        {{1, 1, 1, 1, 3, 1, 1, 1, 1}, true, "an isolated voxel"},
        {{1, 1, 1, 3, 3, 1, 1, 1, 1}, true, "the end of a line"},
        {{3, 3, 3, 3, 3, 3, 3, 3, 3}, true, "inside the label"},
        {{-1, -1, -1, 3, 3, 3, 1, 1, 1}, false, "a row along the volume border"},
        {{-1, -1, -1, 3, 3, 3, 3, 3, 3}, true, "a row along the border backed by a full row"},
    };
    // Reused like the plane probe; each Slice call rewrites all nine cells.
    RuleProbe probe;
    for (const SliceCase& c : cases)
        EXPECT_EQ(probe.Slice(c.window), c.allowed) << c.why;
}

// A 5 x 5 x 5 volume whose voxel (k, j, i) carries the label 25 k + 5 j + i, so that each
// window cell shows which voxel it was taken from.
HeapMatrix3D<unsigned char> NumberedVolume()
{
    // The largest label, 25 * 4 + 5 * 4 + 4 = 124, still fits in an unsigned char, so every
    // voxel's label stays distinct.
    HeapMatrix3D<unsigned char> v = FilledVolume(5, 5, 5, 0);
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i)
                v(k, j, i) = static_cast<unsigned char>(25 * k + 5 * j + i);
    return v;
}

// Gives the value a window cell should hold for voxel (k, j, i): its numbered label inside the 5 x
// 5 x 5 volume, or -1 beyond it.
short Numbered(int k, int j, int i)
{
    const bool inside = k >= 0 && k < 5 && j >= 0 && j < 5 && i >= 0 && i < 5;
    return inside ? static_cast<short>(25 * k + 5 * j + i) : short(-1);
}

// The voxels each plane check puts in its window, written out from the layout of the checks:
// cell (row r, column n) for destination (d1, d2, d3) and direction e.
struct PlaneLayout
{
    const char* check;
    int o;
    // Maps a window cell and a move to the expected value. For example, for K with o = 1,
    // destination (2, 2, 2), e = 1, row 1 and column 0, it gives Numbered(2, 3, 3) = 68.
    std::function<short(int r, int n, int d1, int d2, int d3, int e)> cell;
};

TEST(MoveRules, PlaneWindowsHoldTheirVoxels)
{
    // With this order, column 0 lies at +e and column 2 at -e.
    const int across[3] = {1, 0, -1};   // column n at offset +e, 0, -e
    // With this order, column 0 lies at -e and column 2 at +e, the reverse of the order above.
    const int reverse[3] = {-1, 0, 1};  // column n at offset -e, 0, +e
    // In every layout one coordinate stays at the destination. The row steps by r * e along a
    // second axis, and the column steps by plus or minus e along the third.
    const PlaneLayout layouts[] = {
        {"K", 1,
         [&](int r, int n, int d1, int d2, int d3, int e) {
             return Numbered(d1, d2 + r * e, d3 + across[n] * e);
         }},
        {"K", 2,
         [&](int r, int n, int d1, int d2, int d3, int e) {
             return Numbered(d1, d2 + reverse[n] * e, d3 + r * e);
         }},
        {"I", 0,
         [&](int r, int n, int d1, int d2, int d3, int e) {
             return Numbered(d1 + r * e, d2 + across[n] * e, d3);
         }},
        {"I", 1,
         [&](int r, int n, int d1, int d2, int d3, int e) {
             return Numbered(d1 + reverse[n] * e, d2 + r * e, d3);
         }},
        {"J", 0,
         [&](int r, int n, int d1, int d2, int d3, int e) {
             return Numbered(d1 + r * e, d2, d3 + across[n] * e);
         }},
        {"J", 2,
         [&](int r, int n, int d1, int d2, int d3, int e) {
             return Numbered(d1 + reverse[n] * e, d2, d3 + r * e);
         }},
    };
    RuleProbe probe;
    // The face checks read labels from the built topology, so it must exist before any window is
    // filled.
    ASSERT_TRUE(probe.CreateTopology(NumberedVolume()));
    struct Destination
    {
        int d1, d2, d3;
    };
    for (const PlaneLayout& layout : layouts) {
        // Two of the three destinations touch the volume border, so some window cells fall outside
        // and must read -1.
        for (const Destination& d :
             {Destination{2, 2, 2}, Destination{0, 4, 1}, Destination{4, 0, 3}}) {
            for (int e : {1, -1}) {
                SCOPED_TRACE(std::string(layout.check) + " check, orientation " +
                             std::to_string(layout.o) + ", dir " + std::to_string(e) +
                             ", destination " + std::to_string(d.d1) + std::to_string(d.d2) +
                             std::to_string(d.d3));
                // Reset before each check so that a cell the check failed to write shows up as a
                // -7 mismatch.
                probe.FillWindows(-7);
                const char o = static_cast<char>(layout.o), dir = static_cast<char>(e);
                // The permit result is ignored here; only the window contents are compared.
                if (layout.check[0] == 'K')
                    probe.IsMoveAllowedAtKFace(o, d.d1, d.d2, d.d3, dir);
                else if (layout.check[0] == 'I')
                    probe.IsMoveAllowedAtIFace(o, d.d1, d.d2, d.d3, dir);
                else
                    probe.IsMoveAllowedAtJFace(o, d.d1, d.d2, d.d3, dir);
                const std::array<short, 6> w = probe.PlaneWindow();
                for (int r = 0; r < 2; ++r)
                    for (int n = 0; n < 3; ++n)
                        EXPECT_EQ(w[3 * r + n], layout.cell(r, n, d.d1, d.d2, d.d3, e))
                            << "cell " << 3 * r + n;
                // Whatever the layout, cell w1 is the destination voxel itself.
                EXPECT_EQ(w[1], Numbered(d.d1, d.d2, d.d3));
            }
        }
    }
}

TEST(MoveRules, CubeWindowIsTheSliceAcrossTheMove)
{
    RuleProbe probe;
    ASSERT_TRUE(probe.CreateTopology(NumberedVolume()));
    // Every label differs, so the plane rules pass and the slice window gets filled. The
    // destination of a +1 move is the face's own voxel.
    struct Case
    {
        int o, c1, c2, c3;
    };
    // One case per orientation. The second and third cases sit on a border (c3 = 0, c2 = 0), so
    // some slice cells read -1.
    for (const Case& c : {Case{0, 2, 2, 2}, Case{1, 1, 4, 0}, Case{2, 4, 0, 3}}) {
        SCOPED_TRACE("orientation " + std::to_string(c.o));
        probe.FillWindows(-7);
        EXPECT_TRUE(probe.IsMoveAllowed4Face(static_cast<char>(c.o), c.c1, c.c2, c.c3, 1));
        const std::array<short, 9> m = probe.CubeWindow();
        // The expected slice is the 3 x 3 cross-section perpendicular to axis o, centred on the
        // face's voxel. Row r steps along the first remaining axis and column s along the second.
        for (int r = 0; r < 3; ++r)
            for (int s = 0; s < 3; ++s) {
                short want = 0;
                if (c.o == 0)
                    want = Numbered(c.c1, c.c2 + r - 1, c.c3 + s - 1);
                else if (c.o == 1)
                    want = Numbered(c.c1 + r - 1, c.c2, c.c3 + s - 1);
                else
                    want = Numbered(c.c1 + r - 1, c.c2 + s - 1, c.c3);
                EXPECT_EQ(m[3 * r + s], want) << "cell " << 3 * r + s;
            }
    }
}

TEST(MoveRules, DirectionOtherThanOneIsRefusedWithoutLookingAtLabels)
{
    RuleProbe probe;
    ASSERT_TRUE(probe.CreateTopology(NumberedVolume()));
    // Zero, larger steps and negative values other than -1 are all used.
    for (char dir : {char(0), char(2), char(-2), char(5)}) {
        probe.FillWindows(-7);
        EXPECT_FALSE(probe.IsMoveAllowed4Face(0, 2, 2, 2, dir));
        // A refused move returns 0 from MoveFace. The windows still holding -7 show that no rule
        // was run.
        EXPECT_EQ(probe.MoveFace(0, 2, 2, 2, dir), 0);
        for (short cell : probe.PlaneWindow())
            EXPECT_EQ(cell, -7);
        for (short cell : probe.CubeWindow())
            EXPECT_EQ(cell, -7);
    }
}

// Whole moves on small scenes: permitted or refused, and the labels change exactly at the
// destination when permitted.
struct MoveCase
{
    const char* name;
    std::function<HeapMatrix3D<unsigned char>()> scene;
    // o is the axis of the face, and c1..c3 are the face coordinates.
    int o, c1, c2, c3, dir;
    bool permitted;
    // For dir = 1 this equals the face coordinates. For dir = -1 it is one less along axis o; for
    // example, face (0, 4, 2, 2) with dir -1 gives destination (3, 2, 2).
    int d1, d2, d3;  // the destination voxel
};

HeapMatrix3D<unsigned char> Block()
{
    // A 3 x 3 x 3 cube of label 1 with a one-voxel margin of background on every side.
    HeapMatrix3D<unsigned char> v = FilledVolume(5, 5, 5, 0);
    for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i)
                v(k, j, i) = 1;
    return v;
}

HeapMatrix3D<unsigned char> Line()
{
    // A five-voxel line of label 3 through the middle of the volume, along the last index.
    HeapMatrix3D<unsigned char> v = FilledVolume(3, 3, 5, 0);
    for (int i = 0; i < 5; ++i)
        v(1, 1, i) = 3;
    return v;
}

HeapMatrix3D<unsigned char> Bridge()
{
    // Label 5 everywhere, except two voxels of label 2 that lie on either side of (1, 1, 1) along
    // the first axis.
    HeapMatrix3D<unsigned char> v = FilledVolume(3, 3, 3, 5);
    v(0, 1, 1) = 2;
    v(2, 1, 1) = 2;
    return v;
}

HeapMatrix3D<unsigned char> Full()
{
    // A single label with no inner boundary, so only faces on the volume border exist to be moved.
    return FilledVolume(3, 3, 3, 3);
}

TEST(MoveRules, WholeMovesPermittedAndRefused)
{
    // In "cutting a line in two", the destination (1, 1, 2) is the middle of the line and the
    // source (0, 1, 2) is background, so the line would split. In the bridge case, label 2 from
    // (0, 1, 1) would take (1, 1, 1) and join the two parts of label 2. Every border move in the
    // single-label volume is refused, whichever way it points.
    const MoveCase cases[] = {
        {"a flat face grows", Block, 0, 4, 2, 2, 1, true, 4, 2, 2},
        {"a dent in a flat face", Block, 0, 4, 2, 2, -1, true, 3, 2, 2},
        {"a corner is taken off", Block, 0, 4, 1, 1, -1, true, 3, 1, 1},
        {"a side face grows", Block, 2, 2, 2, 4, 1, true, 2, 2, 4},
        {"cutting a line in two", Line, 0, 1, 1, 2, 1, false, 1, 1, 2},
        {"joining two parts of a label across another", Bridge, 0, 1, 1, 1, 1, false, 1, 1, 1},
        {"upper border face moved outward", Full, 0, 3, 1, 1, 1, false, 3, 1, 1},
        {"upper border face moved inward", Full, 0, 3, 1, 1, -1, false, 2, 1, 1},
        {"lower border face moved inward", Full, 0, 0, 1, 1, 1, false, 0, 1, 1},
        {"lower border face moved outward", Full, 0, 0, 1, 1, -1, false, -1, 1, 1},
        {"row border face moved outward", Full, 1, 1, 3, 1, 1, false, 1, 3, 1},
        {"row border face moved inward", Full, 1, 1, 0, 1, 1, false, 1, 0, 1},
        {"column border face moved outward", Full, 2, 1, 1, 0, -1, false, 1, 1, -1},
        {"column border face moved inward", Full, 2, 1, 1, 3, -1, false, 1, 1, 2},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HeapMatrix3D<unsigned char> before = c.scene();
        OVQ_3DTopology t;
        ASSERT_TRUE(t.CreateTopology(before));
        const char o = static_cast<char>(c.o), dir = static_cast<char>(c.dir);
        EXPECT_EQ(t.IsMoveAllowed4Face(o, c.c1, c.c2, c.c3, dir), c.permitted);
        // An ASSERT, so a wrong move result stops the case before the voxel-by-voxel comparison.
        ASSERT_EQ(t.MoveFace(o, c.c1, c.c2, c.c3, dir), c.permitted ? 1 : 0);
        int source[3] = {c.d1, c.d2, c.d3};
        // The source is the destination minus dir along axis o. For "a flat face grows", (4, 2, 2)
        // minus 1 gives (3, 2, 2), which holds 1, so the destination turns from 0 into 1. For the
        // dent, the source (4, 2, 2) is background, so the destination (3, 2, 2) turns into 0.
        source[c.o] -= c.dir;
        for (int k = 0; k < before.Depth(); ++k)
            for (int j = 0; j < before.Height(); ++j)
                for (int i = 0; i < before.Width(); ++i) {
                    // Only the destination of a permitted move may change. For refused moves the
                    // source, which may lie outside the volume, is never read.
                    const bool moved = c.permitted && k == c.d1 && j == c.d2 && i == c.d3;
                    const unsigned char want =
                        moved ? before.Data(source[0], source[1], source[2]) : before.Data(k, j, i);
                    ASSERT_EQ(t.Labels().Data(k, j, i), want) << k << " " << j << " " << i;
                }
        // The helper's checks are applied to the topology as it stands after the move.
        topotest::ExpectMatchesLabels(t);
    }
}

}  // namespace
