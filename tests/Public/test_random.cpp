// The process-wide generator against golden draws of an independent model
// (test_random_golden.py), and the number of draws each construction takes.
#include "Public/mcRandom.h"

#include "Public/Matrix.h"

#include <gtest/gtest.h>

#include "test_random_golden.inc"

namespace {

// Each test starts and ends with the shared generator reset, so the first draw is always
// kGoldenUniform[0] and no test sees another's draws.
class RandomStream : public ::testing::Test
{
protected:
    void SetUp() override { ResetRandomGeneratorForTests(); }
    void TearDown() override { ResetRandomGeneratorForTests(); }
};

// Constructing a Rand takes one draw; GetRand repeats the object's last draw and NewRand takes the
// next, so 63 NewRand calls end on index 63.
TEST_F(RandomStream, FirstDrawsMatchGoldenSequence)
{
    Rand r;
    EXPECT_EQ(r.GetRand(), kGoldenUniform[0]);
    for (int i = 1; i < 64; ++i)
        ASSERT_EQ(r.NewRand(), kGoldenUniform[i]) << "draw " << i;
    EXPECT_EQ(r.GetRand(), kGoldenUniform[63]);
}

TEST_F(RandomStream, FirstDrawsAreRoughlyTheDocumentedValues)
{
    Rand a, b, c;
    EXPECT_NEAR(a.GetRand(), 0.416, 5e-4);
    EXPECT_NEAR(b.GetRand(), 0.0920, 5e-5);
    EXPECT_NEAR(c.GetRand(), 0.756, 5e-4);
}

// A different positive value in the shared seed before construction does not change the draws.
TEST_F(RandomStream, AnyPositiveInitialSeedGivesTheSameSequence)
{
    Rand::num = 123456;
    Rand r;
    EXPECT_EQ(r.GetRand(), kGoldenUniform[0]);
    EXPECT_EQ(r.NewRand(), kGoldenUniform[1]);
}

TEST_F(RandomStream, ResultIsSinglePrecisionStrictlyInsideUnitInterval)
{
    Rand r;
    for (int i = 0; i < 100000; ++i) {
        const double u = r.NewRand();
        ASSERT_GT(u, 0.0);
        ASSERT_LE(u, 0.9999998807907104);
        ASSERT_EQ(static_cast<double>(static_cast<float>(u)), u);
    }
}

// The draw counter is shared but each object keeps its own last value: a and b take draws 0 and 1,
// the later NewRand calls take 2 and 3, and a still reports 2.
TEST_F(RandomStream, DrawsAreSharedAcrossRandObjects)
{
    Rand a;
    Rand b;
    EXPECT_EQ(b.GetRand(), kGoldenUniform[1]);
    EXPECT_EQ(a.NewRand(), kGoldenUniform[2]);
    EXPECT_EQ(b.NewRand(), kGoldenUniform[3]);
    EXPECT_EQ(a.GetRand(), kGoldenUniform[2]);
}

TEST_F(RandomStream, CopyOfRandDrawsNothing)
{
    Rand a;
    Rand copy(a);
    EXPECT_EQ(copy.GetRand(), kGoldenUniform[0]);
    EXPECT_EQ(Rand().GetRand(), kGoldenUniform[1]);
}

TEST_F(RandomStream, GaussDeviatesMatchGoldenPairs)
{
    Gauss g(0.0, 1.0);                                 // one draw for its Rand, then the first pair
    EXPECT_NEAR(g.GetOne(), kGoldenNormal[1], 1e-15);  // cached second deviate of pair one
    EXPECT_NEAR(g.GetOne(), kGoldenNormal[2], 1e-15);
    EXPECT_NEAR(g.GetOne(), kGoldenNormal[3], 1e-15);
}

// Mean and deviation come from the call that takes the deviate, not from the constructor: n × 2 +
// 10.
TEST_F(RandomStream, GaussScalesTheCachedDeviateByTheTakingCall)
{
    Gauss g(0.0, 1.0);
    EXPECT_NEAR(g.GetOne(10.0, 2.0), kGoldenNormal[1] * 2.0 + 10.0, 1e-13);
    EXPECT_NEAR(g.GetOne(-1.0, 3.0), kGoldenNormal[2] * 3.0 - 1.0, 1e-13);
}

TEST_F(RandomStream, CachedDeviateIsProcessWide)
{
    Gauss first(0.0, 1.0);
    Gauss second(0.0, 1.0);  // its construction takes the deviate cached by first
    EXPECT_NEAR(second.GetOne(), kGoldenNormalTwoObjects[2], 1e-15);
    EXPECT_NEAR(first.GetOne(4.0, 0.5), kGoldenNormalTwoObjects[3] * 0.5 + 4.0, 1e-13);
}

// probe records the uniform draw after the first pair; after a reset, taking the cached deviate
// and then constructing a Rand must land on that same draw.
TEST_F(RandomStream, CachedDeviateTakesNoUniformDraw)
{
    Gauss g(0.0, 1.0);
    Rand probe;  // the draw after those of the accepted first pair
    ResetRandomGeneratorForTests();
    Gauss again(0.0, 1.0);
    again.GetOne();  // cached deviate: no draw
    Rand after;
    EXPECT_EQ(after.GetRand(), probe.GetRand());
}

// The reset also empties the cached deviate, so h starts with the same pair as a fresh process.
TEST_F(RandomStream, ResetRestartsTheSequenceAndTheNormalCache)
{
    Gauss g(0.0, 1.0);
    ResetRandomGeneratorForTests();
    Gauss h(5.0, 2.0);
    EXPECT_NEAR(h.GetOne(), kGoldenNormal[1] * 2.0 + 5.0, 1e-13);
}

// GetMatrix fills row by row with the object's mean and deviation, which a fresh Gauss after a
// reset replays through GetOne; a zero dimension aborts.
TEST_F(RandomStream, GetMatrixFillsRowAfterRow)
{
    Gauss g(1.0, 2.0);
    const Matrix<double> m = g.GetMatrix(2, 3);
    ResetRandomGeneratorForTests();
    Gauss h(1.0, 2.0);
    ASSERT_EQ(m.rows(), 2);
    ASSERT_EQ(m.cols(), 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m.Data(i, j), h.GetOne()) << i << "," << j;
    EXPECT_DEATH(g.GetMatrix(0, 3), "m>0 && n>0");
}

}  // namespace
