// Boundary evolution: the holder of topology, appearance and shape models, its sweeps and
// their random draws, and the face force under appearance and curvature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Public/RF.h"
#include "Public/mcRandom.h"
#include "shape/ovqBoundaryEvolution.h"
#include "shape/ovqShapeGlobalPCA.h"
#include "ShapeTestSupport.h"
#include "TopologyTestSupport.h"

namespace {

using shapetest::Filled;
using shapetest::PaintEllipsoid;
using shapetest::TempDir;

// Calls f(z, y, x) for every voxel of a volume of v's extents.
template <class T, class F>
void ForEachVoxel(const HeapMatrix3D<T>& v, F f)
{
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                f(z, y, x);
}

// The volume with every voxel converted to To.
template <class To, class From>
HeapMatrix3D<To> Converted(const HeapMatrix3D<From>& v)
{
    HeapMatrix3D<To> out;
    out.SetDimension(v.Depth(), v.Height(), v.Width());
    ForEachVoxel(v, [&](int z, int y, int x) { out(z, y, x) = static_cast<To>(v.Data(z, y, x)); });
    return out;
}

// Voxels where the two volumes disagree on `label` (any label when label < 0).
int Mismatch(const HeapMatrix3D<unsigned char>& a, const HeapMatrix3D<unsigned char>& b,
             int label = -1)
{
    int n = 0;
    ForEachVoxel(a, [&](int z, int y, int x) {
        const int p = a.Data(z, y, x), q = b.Data(z, y, x);
        n += label < 0 ? p != q : (p == label) != (q == label);
    });
    return n;
}

// An image of a labelling: every label its own mean intensity, times a bias rising linearly
// from 1 - bias to 1 + bias along the columns, plus uniform noise of +- noise drawn from seed
// (a test generator, not the process-wide one). Clamped to 0..255.
HeapMatrix3D<short> ImageOf(const HeapMatrix3D<unsigned char>& labels,
                            const std::vector<int>& means, int noise, double bias, uint32_t seed)
{
    topotest::Lcg r(seed);
    HeapMatrix3D<short> image;
    image.SetDimension(labels.Depth(), labels.Height(), labels.Width());
    const double span = labels.Width() > 1 ? labels.Width() - 1 : 1;
    ForEachVoxel(labels, [&](int z, int y, int x) {
        const double mean = means[static_cast<size_t>(labels.Data(z, y, x)) % means.size()];
        const double gain = 1.0 - bias + 2.0 * bias * x / span;
        const int v = static_cast<int>(std::lround(mean * gain)) +
                      (noise > 0 ? r.Below(2 * noise + 1) - noise : 0);
        image(z, y, x) = static_cast<short>(std::clamp(v, 0, 255));
    });
    return image;
}

// Learns the holder's histogram appearance model from the image and its true labels.
void LearnHistograms(OVQ_BoundaryEvolution& evolution, const HeapMatrix3D<short>& image,
                     const HeapMatrix3D<unsigned char>& truth, const TempDir& dir)
{
    ASSERT_TRUE(evolution.Appearance().LearnAppearanceModelIid(image, Converted<short>(truth),
                                                               dir.Path().c_str(), 0, -1, 0));
}

// The evolved topology holds exactly the faces and lists that a fresh topology of its current
// labels holds, and its regions' voxel counts are the labels' counts.
void ExpectConsistent(OVQ_BoundaryEvolution& evolution)
{
    OVQ_3DTopology& t = evolution.Topology();
    topotest::ExpectMatchesLabels(t);
    OVQ_3DTopology fresh;
    ASSERT_TRUE(fresh.CreateTopology(t.Labels()));
    topotest::ExpectSameTopology(t, fresh, false);
    fresh.MeasureRegionSize();
    for (short label = 0; label < 256; ++label)
        ASSERT_EQ(t.Region(label)->Statistics().voxels, fresh.Region(label)->Statistics().voxels)
            << label;
}

// A shape model with components, written as "dir/<label>.pca".
void WriteShapeModel(const TempDir& dir, int label)
{
    OVQ_ShapeGlobalPCA m = shapetest::SmallShapeModel();
    ASSERT_GE(m.Pca().NumPCAComponents(), 2);
    ASSERT_TRUE(m.SaveLearnedShapeModels(dir.Path().c_str(), label));
}

// The first n numbers of the process-wide sequence from its start.
std::vector<double> FreshDraws(int n)
{
    ResetRandomGeneratorForTests();
    std::vector<double> draws;
    for (int i = 0; i < n; ++i)
        draws.push_back(Rand().GetRand());
    ResetRandomGeneratorForTests();
    return draws;
}

// The number of draws made since the last reset, found by matching the next number against
// the fresh sequence (-1 when not found within `limit`).
int DrawsMade(int limit)
{
    const double next = Rand().GetRand();
    const std::vector<double> fresh = FreshDraws(limit + 1);
    const auto at = std::find(fresh.begin(), fresh.end(), next);
    return at == fresh.end() ? -1 : static_cast<int>(at - fresh.begin());
}

// A holder that records the list passes and face evaluations of its sweeps.
class RecordingEvolution : public OVQ_BoundaryEvolution
{
public:
    using OVQ_BoundaryEvolution::EvoloveFace4Region;
    int EvoloveFace4Region(int label, char axis, int slice) override
    {
        passes.emplace_back(label, int(axis), slice);
        return OVQ_BoundaryEvolution::EvoloveFace4Region(label, axis, slice);
    }
    int EvoloveFace4Region(int label, char axis, char o, int c1, int c2, int c3) override
    {
        faces.emplace_back(int(o), c1, c2, c3);
        return OVQ_BoundaryEvolution::EvoloveFace4Region(label, axis, o, c1, c2, c3);
    }
    // The axes of the passes over one label, in order, with repeats of an axis merged.
    std::vector<int> AxisOrder(int label) const
    {
        std::vector<int> order;
        for (const auto& p : passes)
            if (std::get<0>(p) == label && (order.empty() || order.back() != std::get<1>(p)))
                order.push_back(std::get<1>(p));
        return order;
    }

    std::vector<std::tuple<int, int, int>> passes;  // label, axis, slice
    std::vector<topotest::FaceKey> faces;
};

TEST(BoundaryEvolution, ConstructionDefaultsAndDraws)
{
    ResetRandomGeneratorForTests();
    {
        OVQ_AppearanceAll appearance;
        OVQ_ShapeGlobaAll shapes;
    }
    const double afterMembers = Rand().GetRand();
    ResetRandomGeneratorForTests();
    OVQ_BoundaryEvolution evolution;
    // The holder draws exactly what its appearance and shape sets draw.
    EXPECT_EQ(Rand().GetRand(), afterMembers);

    ASSERT_EQ(evolution.Weights().size(), 256);
    for (int label = 0; label < 256; ++label)
        EXPECT_EQ(evolution.Weights().Data(label), label == 3 || label == 4 ? 0.6f : 1.0f) << label;
    EXPECT_EQ(evolution.Parameters().curvature_weight, 1.0);
    EXPECT_EQ(evolution.Parameters().second_weight, 1.0);
    EXPECT_EQ(evolution.Topology().Depth(), 0);
    const OVQ_EvolutionParameters defaults;
    EXPECT_EQ(defaults.curvature_weight, 1.0);
    EXPECT_EQ(defaults.second_weight, 1.0);
}

TEST(BoundaryEvolution, LoadersHandOnToTheModelSets)
{
    TempDir shapes, empty, appearance;
    WriteShapeModel(shapes, 5);
    OVQ_BoundaryEvolution evolution;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(evolution.LoadShapeModels(shapes.Path().c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shape 5 loaded\n");
    EXPECT_TRUE(evolution.ShapeModels().IsLoaded(5));
    EXPECT_FALSE(evolution.LoadShapeModels(empty.Path().c_str()));

    // A histogram model directory without settings: the histograms are read, the result is
    // the appearance set's false (no "setting.txt").
    HeapMatrix3D<unsigned char> truth = Filled(4, 4, 6, 0);
    ForEachVoxel(truth, [&](int z, int y, int x) { truth(z, y, x) = x < 3 ? 1 : 2; });
    OVQ_BoundaryEvolution learner;
    LearnHistograms(learner, ImageOf(truth, {0, 60, 160}, 0, 0, 1), truth, appearance);
    ASSERT_TRUE(learner.Appearance().SaveToFile(appearance.Path().c_str()));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(evolution.LoadAppearanceModels(appearance.Path().c_str(), nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(evolution.Appearance().ModelType(), 0);
    EXPECT_TRUE(evolution.Appearance().RegionValid(1));
    EXPECT_TRUE(evolution.Appearance().RegionValid(2));
    EXPECT_FALSE(evolution.Appearance().RegionValid(3));
    EXPECT_FALSE(evolution.LoadAppearanceModels(nullptr, &truth));
}

TEST(BoundaryEvolution, InitializeBuildsTheTopologyAndPointsTheForcesAtIt)
{
    TempDir dir;
    // Label 1 in columns 0..2, label 2 beyond, intensities 60 and 160.
    HeapMatrix3D<unsigned char> truth = Filled(4, 4, 6, 0);
    ForEachVoxel(truth, [&](int z, int y, int x) { truth(z, y, x) = x < 3 ? 1 : 2; });
    const HeapMatrix3D<short> image = ImageOf(truth, {0, 60, 160}, 0, 0, 1);
    OVQ_BoundaryEvolution evolution;
    LearnHistograms(evolution, image, truth, dir);
    EXPECT_FALSE(evolution.Initialize(Converted<unsigned char>(image), truth));  // no shape models
    EXPECT_EQ(Mismatch(evolution.Topology().Labels(), truth), 0);
    ExpectConsistent(evolution);

    // The force reads the topology's own labels: after a move the voxel of column 3 is label 1
    // with an intensity of label 2, which label 1's histogram rejects.
    const double before = evolution.Appearance().StatForce(1, 2, 1, 1, 3);
    EXPECT_LT(std::fabs(before), 1.0);
    ASSERT_EQ(evolution.Topology().MoveFace(2, 1, 1, 3, +1), 1);
    EXPECT_LT(evolution.Appearance().StatForce(1, 2, 1, 1, 4), -500.0);

    // With a shape model for a label that has faces the recomputation makes it active; for a
    // label without voxels it stays inactive.
    TempDir shapes;
    WriteShapeModel(shapes, 2);
    WriteShapeModel(shapes, 7);
    OVQ_BoundaryEvolution withShapes;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(withShapes.LoadShapeModels(shapes.Path().c_str()));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(withShapes.Initialize(Converted<unsigned char>(image), truth));
    EXPECT_TRUE(withShapes.ShapeModels().IsActive(2));
    EXPECT_FALSE(withShapes.ShapeModels().IsActive(7));
    withShapes.Topology().Clear();
    EXPECT_FALSE(withShapes.Initialize(Converted<unsigned char>(image), Filled(4, 4, 6, 1)));
    EXPECT_FALSE(withShapes.ShapeModels().IsActive(2));
}

TEST(BoundaryEvolution, InitializeRefusesLabelsTooLargeForATopology)
{
    OVQ_BoundaryEvolution evolution;
    const HeapMatrix3D<unsigned char> labels = Filled(1, 1, 40000, 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(evolution.Initialize(labels, labels));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("unable to build the label topology"),
              std::string::npos);
    EXPECT_EQ(evolution.Topology().Depth(), 0);
    // Sweeps over the empty topology do nothing.
    EXPECT_EQ(evolution.EvoloveOneSweep(nullptr), 0);
}

TEST(BoundaryEvolution, SweepsOnAPhantomKeepTheTopologyConsistent)
{
    TempDir dir, shapes;
    const HeapMatrix3D<unsigned char> truth = topotest::PhantomLabels(22, 26, 30, 11);
    const HeapMatrix3D<short> image =
        ImageOf(truth, {20, 70, 110, 150, 190, 230, 40, 90}, 8, 0.05, 3);
    const HeapMatrix3D<unsigned char> start = shapetest::Deformed(truth, 5, 0);
    ASSERT_EQ(start.Depth(), truth.Depth());
    ASSERT_EQ(start.Width(), truth.Width());
    // A shape model for label 2, so that its recomputation after each pass runs in the sweeps.
    WriteShapeModel(shapes, 2);
    OVQ_BoundaryEvolution evolution;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(evolution.LoadShapeModels(shapes.Path().c_str()));
    testing::internal::GetCapturedStdout();
    LearnHistograms(evolution, image, truth, dir);
    EXPECT_TRUE(evolution.Initialize(Converted<unsigned char>(image), start));
    ExpectConsistent(evolution);

    const int before = Mismatch(start, truth);
    OVQ_EvolutionParameters parameters(0.5, 1.0);
    int moves = 0;
    for (int sweep = 0; sweep < 3; ++sweep) {
        moves += evolution.EvoloveOneSweep(sweep == 0 ? &parameters : nullptr);
        ExpectConsistent(evolution);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(moves, 0);
    EXPECT_TRUE(evolution.ShapeModels().IsActive(2));
    EXPECT_LT(Mismatch(evolution.Topology().Labels(), truth), before);
}

TEST(BoundaryEvolution, PassesDrawFourNumbersAndLabelsWithoutFacesNone)
{
    HeapMatrix3D<unsigned char> labels = Filled(6, 6, 6, 0);
    PaintEllipsoid(labels, 1, 2.5, 2.5, 2.5, 1.5, 1.5, 1.5);
    labels(5, 5, 5) = 2;
    OVQ_BoundaryEvolution evolution;
    evolution.Initialize(labels, labels);
    OVQ_EvolutionParameters still(0.0,
                                  1.0);  // no appearance and no curvature weight: nothing moves
    evolution.EvoloveOneSweep(&still);

    ResetRandomGeneratorForTests();
    EXPECT_EQ(evolution.EvoloveBoundary4Region(9, true), 0);  // no voxel of label 9
    EXPECT_EQ(evolution.EvoloveBoundary4Region(300, false), 0);
    EXPECT_EQ(evolution.EvoloveBoundary4Region(-1, false), 0);
    EXPECT_EQ(DrawsMade(50), 0);

    ResetRandomGeneratorForTests();
    evolution.EvoloveBoundary4Region(1, false);
    EXPECT_EQ(DrawsMade(50), 4);

    // A sweep: three labels have faces.
    ResetRandomGeneratorForTests();
    evolution.EvoloveOneSweep(nullptr);
    EXPECT_EQ(DrawsMade(50), 12);
}

TEST(BoundaryEvolution, AxisOrderIsDrawnWithoutRepetition)
{
    HeapMatrix3D<unsigned char> labels = Filled(8, 8, 8, 0);
    PaintEllipsoid(labels, 1, 3.5, 3.5, 3.5, 2.5, 2.5, 2.5);
    RecordingEvolution evolution;
    evolution.Initialize(labels, labels);
    OVQ_EvolutionParameters still(0.0,
                                  1.0);  // no appearance and no curvature weight: nothing moves
    evolution.EvoloveOneSweep(&still);

    ResetRandomGeneratorForTests();
    std::set<std::vector<int>> seen;
    for (int pass = 0; pass < 40; ++pass) {
        evolution.passes.clear();
        evolution.EvoloveBoundary4Region(1, false);
        const std::vector<int> order = evolution.AxisOrder(1);
        ASSERT_EQ(order.size(), 3u);
        EXPECT_TRUE(
            std::is_permutation(order.begin(), order.end(), std::vector<int>{0, 1, 2}.begin()));
        seen.insert(order);
    }
    EXPECT_EQ(seen.size(), 6u);

    // The order comes from a uniform distribution over 0, 1, 2 (one draw to build it), each
    // axis drawn then given weight 0 before the next draw.
    ResetRandomGeneratorForTests();
    evolution.passes.clear();
    evolution.EvoloveBoundary4Region(1, false);
    const std::vector<int> drawn = evolution.AxisOrder(1);
    ResetRandomGeneratorForTests();
    RF_uniform replay;
    replay.Set(0.0, 2.0, 1.0);
    std::vector<int> expected;
    for (int n = 0; n < 3; ++n) {
        expected.push_back(replay.SamplingIntOnce());
        replay.SetOneBin(expected.back(), 0.0);
    }
    EXPECT_EQ(drawn, expected);

    // Each pass walks every slice of the axis from the lowest to the highest that holds faces.
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<int> slices;
        for (const auto& p : evolution.passes)
            if (std::get<1>(p) == axis)
                slices.push_back(std::get<2>(p));
        EXPECT_EQ(slices, (std::vector<int>{2, 3, 4, 5})) << axis;
    }
}

TEST(BoundaryEvolution, ListPassMakesAsManyStepsAsTheListHeld)
{
    HeapMatrix3D<unsigned char> labels = Filled(12, 12, 12, 0);
    PaintEllipsoid(labels, 1, 5.5, 5.5, 5.5, 4.5, 3.5, 4.0);
    labels(5, 5, 10) = 1;  // a bump for the curvature to take back
    RecordingEvolution evolution;
    evolution.Initialize(labels, labels);
    OVQ_Region& region = *evolution.Topology().Region(1);

    // Nothing moves: the pass visits the list once, in list order.
    OVQ_EvolutionParameters still(0.0, 1.0);
    evolution.EvoloveOneSweep(&still);
    const std::vector<topotest::FaceKey> list = topotest::ListOf(region, 0, 5);
    ASSERT_FALSE(list.empty());
    evolution.faces.clear();
    EXPECT_EQ(evolution.EvoloveFace4Region(1, 0, 5), 0);
    EXPECT_EQ(evolution.faces, list);

    // Curvature moves faces: the pass still makes exactly as many steps as the list held,
    // going round to its head where moves shortened it.
    OVQ_EvolutionParameters curving(1.0, 1.0);
    evolution.EvoloveOneSweep(&curving);
    const HeapMatrix3D<unsigned char> before = evolution.Topology().Labels();
    int moved = 0;
    for (int slice = 0; slice < 12; ++slice) {
        const size_t held = topotest::ListOf(region, 0, slice).size();
        evolution.faces.clear();
        moved += evolution.EvoloveFace4Region(1, 0, slice);
        EXPECT_EQ(evolution.faces.size(), held) << slice;
    }
    EXPECT_GT(moved, 0);
    // Every move relabels one voxel (a voxel may change back).
    EXPECT_LE(Mismatch(evolution.Topology().Labels(), before), moved);
    EXPECT_GT(Mismatch(evolution.Topology().Labels(), before), 0);
    ExpectConsistent(evolution);

    // An empty list or a slice outside the volume: no step.
    evolution.faces.clear();
    EXPECT_EQ(evolution.EvoloveFace4Region(1, 0, 0), 0);
    EXPECT_EQ(evolution.EvoloveFace4Region(1, 0, 50), 0);
    EXPECT_TRUE(evolution.faces.empty());
    // A label outside 0..255 has no region: nothing happens.
    EXPECT_EQ(evolution.OVQ_BoundaryEvolution::EvoloveFace4Region(300, 0, 5), 0);
    EXPECT_EQ(evolution.OVQ_BoundaryEvolution::EvoloveFace4Region(-2, 0, 2, 5, 5, 1), 0);
}

// A flat wall between label 1 (columns 0..4) and label 2 (columns 5..9), 12 rows tall so that
// the contour around the middle face (2, 3, 6, 5) is straight for three faces each way; the
// intensity is 100 on label 1's side and 200 on label 2's. The energies are set by hand: 0 for
// label 1 at 100 and `energy` for label 2 at 200, so that the appearance force of label 1 at
// the wall is `energy`. The curvature weight is w.
std::unique_ptr<OVQ_BoundaryEvolution> Wall(float energy, double w)
{
    auto evolution = std::make_unique<OVQ_BoundaryEvolution>();
    HeapMatrix3D<unsigned char> labels = Filled(6, 12, 10, 1), image = Filled(6, 12, 10, 100);
    ForEachVoxel(labels, [&](int z, int y, int x) {
        labels(z, y, x) = x < 5 ? 1 : 2;
        image(z, y, x) = x < 5 ? 100 : 200;
    });
    for (int label : {1, 2}) {
        RF& e = evolution->Appearance().RegionLikelihood(label).EnergyHistogram();
        e.Set(0, 255, 5);
        e.InitValue(0.0);
    }
    evolution->Appearance().RegionLikelihood(2).EnergyHistogram().SetOneBin(200, energy);
    // The weight is set by a sweep over one label filling the volume, whose faces all lie on
    // the volume border and cannot move.
    evolution->Initialize(image, Filled(6, 12, 10, 1));
    OVQ_EvolutionParameters parameters(w, 1.0);
    EXPECT_EQ(evolution->EvoloveOneSweep(&parameters), 0);
    evolution->Topology().Clear();
    evolution->Initialize(image, labels);
    return evolution;
}

// The face force for a stat force s on a straight contour (curvature 0).
float StraightForce(float s)
{
    return static_cast<float>(0.9 * static_cast<float>(1.5 * s));
}

TEST(BoundaryEvolution, FaceForceOfTheAppearanceAlone)
{
    // The smallest energy whose force reaches 1, and the next one above it.
    float atOne = 0.7f;
    while (StraightForce(atOne) < 1.0f)
        atOne = std::nextafter(atOne, 1.0f);
    float aboveOne = atOne;
    while (StraightForce(aboveOne) <= 1.0f)
        aboveOne = std::nextafter(aboveOne, 1.0f);

    struct Case
    {
        float energy;
        int label;  // the region whose list holds the face
        double w;   // curvature weight (the contour is straight there)
        int moved;  // result of the face force
        int at5;    // label of voxel (3, 6, 5) afterwards
        int at4;    // label of voxel (3, 6, 4) afterwards
    };
    const Case cases[] = {
        {0.0f, 1, 1.0, 0, 2, 1},    // no appearance force and no curvature
        {0.7f, 1, 0.0, 0, 2, 1},    // 1.35 * 0.7 below 1
        {0.75f, 1, 0.0, 1, 1, 1},   // label 1 grows across the wall
        {-0.75f, 1, 0.0, 1, 2, 2},  // label 1 gives way
        {0.75f, 2, 0.0, 1, 1, 1},   // seen from label 2 the force is -0.75: label 2 gives way
        {-0.75f, 2, 0.0, 1, 2, 2},  // label 2 grows
        {0.75f, 1, 5.0, 1, 1, 1},   // a curvature weight changes nothing on a straight contour
        {atOne, 1, 0.0, 0, 2, 1},   // a force of exactly 1 stays inside the band
        {-atOne, 1, 0.0, 0, 2, 1}, {aboveOne, 1, 0.0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "energy " << c.energy << " label " << c.label << " w " << c.w);
        std::unique_ptr<OVQ_BoundaryEvolution> evolution = Wall(c.energy, c.w);
        ASSERT_EQ(evolution->Appearance().StatForce(1, 2, 3, 6, 5), static_cast<double>(c.energy));
        EXPECT_EQ(evolution->EvoloveFace4Region(c.label, 0, 2, 3, 6, 5), c.moved);
        EXPECT_EQ(evolution->Topology().Labels().Data(3, 6, 5), c.at5);
        EXPECT_EQ(evolution->Topology().Labels().Data(3, 6, 4), c.at4);
    }
}

TEST(BoundaryEvolution, SweepWithoutParametersKeepsThePreviousOnes)
{
    HeapMatrix3D<unsigned char> labels = Filled(6, 6, 6, 0);
    labels(2, 2, 2) = 1;
    OVQ_BoundaryEvolution evolution;
    evolution.Initialize(labels, labels);
    OVQ_EvolutionParameters first(0.25, 7.0);
    evolution.EvoloveOneSweep(&first);
    EXPECT_EQ(evolution.Parameters().curvature_weight, 0.25);
    EXPECT_EQ(evolution.Parameters().second_weight, 7.0);
    evolution.EvoloveOneSweep(nullptr);
    EXPECT_EQ(evolution.Parameters().curvature_weight, 0.25);
    EXPECT_EQ(evolution.Parameters().second_weight, 7.0);
}

// A ball whose labelling is shifted by two voxels along the columns, on a noisy image: the
// appearance pulls the boundary back onto the ball.
TEST(BoundaryEvolution, ShiftedBoundaryMovesTowardTheTrueOne)
{
    TempDir dir;
    HeapMatrix3D<unsigned char> truth = Filled(20, 20, 20, 0), start = Filled(20, 20, 20, 0);
    PaintEllipsoid(truth, 1, 10, 10, 10, 6, 6, 6);
    PaintEllipsoid(start, 1, 10, 10, 12, 6, 6, 6);
    const HeapMatrix3D<short> image = ImageOf(truth, {60, 160}, 10, 0.05, 7);
    OVQ_BoundaryEvolution evolution;
    LearnHistograms(evolution, image, truth, dir);
    evolution.Initialize(Converted<unsigned char>(image), start);
    const int before = Mismatch(start, truth);
    OVQ_EvolutionParameters parameters(0.2, 1.0);
    for (int sweep = 0; sweep < 3; ++sweep)
        evolution.EvoloveOneSweep(&parameters);
    // Measured: 444 voxels disagree at the start, 36 after three sweeps (the noise keeps a few
    // faces of the boundary moving back and forth).
    EXPECT_LT(Mismatch(evolution.Topology().Labels(), truth), before / 8);
    ExpectConsistent(evolution);
}

// A flat boundary against the background, three columns short of the true one: with the
// appearance alone the structure grows exactly onto it and then stays.
TEST(BoundaryEvolution, WallGrowsOntoTheTrueBoundary)
{
    TempDir dir;
    HeapMatrix3D<unsigned char> truth = Filled(10, 12, 16, 0), start = Filled(10, 12, 16, 0);
    ForEachVoxel(truth, [&](int z, int y, int x) {
        truth(z, y, x) = x < 8 ? 1 : 0;
        start(z, y, x) = x < 5 ? 1 : 0;
    });
    const HeapMatrix3D<short> image = ImageOf(truth, {60, 160}, 0, 0, 1);
    OVQ_BoundaryEvolution evolution;
    LearnHistograms(evolution, image, truth, dir);
    evolution.Initialize(Converted<unsigned char>(image), start);
    OVQ_EvolutionParameters appearanceOnly(0.0, 1.0);
    EXPECT_EQ(evolution.EvoloveOneSweep(&appearanceOnly), 3 * 10 * 12);
    EXPECT_EQ(Mismatch(evolution.Topology().Labels(), truth), 0);
    EXPECT_EQ(evolution.EvoloveOneSweep(nullptr), 0);
    ExpectConsistent(evolution);
}

// Curvature alone takes back a one-voxel-wide bump of a slab and fills a dent in it.
TEST(BoundaryEvolution, CurvatureSmoothsABumpAndADent)
{
    HeapMatrix3D<unsigned char> slab = Filled(16, 16, 16, 0);
    ForEachVoxel(slab, [&](int z, int y, int x) { slab(z, y, x) = z < 8 ? 1 : 0; });
    HeapMatrix3D<unsigned char> start = slab;
    start(8, 8, 8) = 1;
    start(9, 8, 8) = 1;
    start(7, 4, 4) = 0;
    OVQ_BoundaryEvolution evolution;
    evolution.Initialize(Filled(16, 16, 16, 0), start);
    OVQ_EvolutionParameters parameters(0.3, 1.0);
    for (int sweep = 0; sweep < 2; ++sweep)
        evolution.EvoloveOneSweep(&parameters);
    const HeapMatrix3D<unsigned char>& result = evolution.Topology().Labels();
    EXPECT_EQ(result.Data(8, 8, 8), 0);
    EXPECT_EQ(result.Data(9, 8, 8), 0);
    EXPECT_EQ(result.Data(7, 4, 4), 1);
    // Away from the volume border (where the contours turn along the border faces) the slab
    // is back.
    int differ = 0;
    ForEachVoxel(result, [&](int z, int y, int x) {
        if (y >= 2 && y < 14 && x >= 2 && x < 14)
            differ += result.Data(z, y, x) != slab.Data(z, y, x);
    });
    EXPECT_EQ(differ, 0);
    ExpectConsistent(evolution);
}

// The left putamen of the anatomical atlas among its neighbours on a T1-like image (white
// matter brightest, grey matter darkest, the putamen between; bias and noise), its labelling
// smoothly deformed: the evolution brings the putamen's labelling closer to the truth.
TEST(BoundaryEvolution, DeformedPutamenMovesTowardTheAtlas)
{
    const int kPutamenLeft = 73;
    HeapMatrix3D<unsigned char> truth;
    if (!shapetest::AtlasStructure(kPutamenLeft, 1, 3, 5, truth))
        GTEST_SKIP() << "anatomical atlas not installed";
    TempDir dir;
    const HeapMatrix3D<short> image = ImageOf(truth, {150, 95, 0, 0, 0, 120}, 12, 0.06, 21);
    const HeapMatrix3D<unsigned char> start = shapetest::Deformed(truth, 3, 0);
    OVQ_BoundaryEvolution evolution;
    LearnHistograms(evolution, image, truth, dir);
    evolution.Initialize(Converted<unsigned char>(image), start);
    const int before = Mismatch(start, truth, 5);
    OVQ_EvolutionParameters parameters(0.3, 1.0);
    for (int sweep = 0; sweep < 3; ++sweep)
        evolution.EvoloveOneSweep(&parameters);
    // Measured: 3878 voxels disagree on the putamen (7942 voxels) at the start, 1130 after
    // three sweeps; the rest lie where the topology check holds the boundary or the
    // intensities of neighbouring structures overlap.
    EXPECT_LT(Mismatch(evolution.Topology().Labels(), truth, 5), before * 2 / 5);
    ExpectConsistent(evolution);
}

}  // namespace
