// Disjoint sets united by index, over a parent matrix and over a growable array.
#include <gtest/gtest.h>

#include <vector>

#include "Public/UnionFind.h"

namespace {

std::vector<int> Parents(UnionFind_Matrix& u)
{
    std::vector<int> out;
    for (int i = 0; i < u.size(); ++i)
        out.push_back(u.Get_P(i));
    return out;
}

TEST(UnionFindMatrix, UnionByIndexWithoutCompression)
{
    UnionFind_Matrix u;
    u.Construct(5);
    EXPECT_EQ(u.numSets, 5);
    u.setunion(3, 1);
    u.setunion(4, 3);
    u.setunion(0, 2);
    EXPECT_EQ(Parents(u), (std::vector<int>{-1, -1, 0, 1, 1}));
    EXPECT_EQ(u.numSets, 2);
    EXPECT_EQ(u.findset(4), 1);
    u.setunion(4, 1);  // already together
    EXPECT_EQ(u.numSets, 2);
    EXPECT_EQ(Parents(u), (std::vector<int>{-1, -1, 0, 1, 1}));
    Matrix<int> comps(1, 5);
    u.Write_components(comps);
    EXPECT_EQ(std::vector<int>(&comps(0), &comps(0) + 5), (std::vector<int>{1, 2, 1, 2, 2}));
    u.Reset();
    EXPECT_EQ(Parents(u), (std::vector<int>{-1, -1, -1, -1, -1}));
    EXPECT_EQ(u.numSets, 5);
}

TEST(UnionFindMatrix, ChainWalksToSmallestElement)
{
    UnionFind_Matrix u;
    u.Construct(6);
    for (int i = 5; i > 0; --i)
        u.setunion(i, i - 1);
    EXPECT_EQ(Parents(u), (std::vector<int>{-1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(u.findset(5), 0);
    EXPECT_EQ(u.numSets, 1);
}

TEST(UnionFindMatrix, GridAndIteration)
{
    UnionFind_Matrix u;
    u.Construct(3, 2);
    EXPECT_EQ(u.rows(), 2);
    EXPECT_EQ(u.cols(), 3);
    EXPECT_EQ(u.numSets, 6);
    std::vector<int> visited;
    for (int i = u.getFirstNode(); i != u.noParent; i = u.getNextNode())
        visited.push_back(i);
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(u.valid(5));
    EXPECT_FALSE(u.valid(6));
    UnionFind_Matrix empty;
    EXPECT_EQ(empty.getFirstNode(), -1);
}

TEST(UnionFindMatrix, SetJoinsGroups)
{
    UnionFind_Matrix u;
    u.Construct(5);
    u.setunion(1, 0);
    std::vector<int> a = {4, 0};
    std::vector<int> b = {1, 2, 3};
    std::vector<int> none;
    u.Set({&a, &none, &b});
    EXPECT_EQ(u.numSets, 2);
    EXPECT_EQ(u.findset(4), 0);
    EXPECT_EQ(u.findset(0), 0);
    EXPECT_EQ(u.findset(3), 1);
    EXPECT_EQ(u.findset(2), 1);
}

TEST(UnionFindMatrixDeathTest, ComponentTableMustBeLargeEnough)
{
    UnionFind_Matrix u;
    u.Construct(4);
    Matrix<int> small(1, 3);
    EXPECT_DEATH(u.Write_components(small), "out.size");
}

UnionFind TwoSets()
{
    UnionFind u;
    u.Construct(5);
    u.setunion(0, 2);
    u.setunion(3, 1);
    u.setunion(4, 3);
    return u;
}

TEST(UnionFindArray, ComponentIndicesAndPowerSums)
{
    UnionFind u = TwoSets();
    EXPECT_EQ(u.numSets, 2);
    std::vector<int> comps;
    u.GetCompIndices(comps);
    EXPECT_EQ(comps, (std::vector<int>{0, 1, 0, 1, 1}));
    EXPECT_DOUBLE_EQ(u.GetSumPownEltsSets(2.0), 13.0);
    EXPECT_DOUBLE_EQ(u.GetSumPownEltsSets(0.0), 2.0);
    EXPECT_DOUBLE_EQ(u.GetSumPownEltsSets(1.0), 5.0);
    EXPECT_DOUBLE_EQ(u.GetSumPowSizeSets(2.0), 13.0);
    EXPECT_DOUBLE_EQ(u.GetSumPowSizeSets(0.5), std::sqrt(2.0) + std::sqrt(3.0));
}

// Weights of a subclass decide the set sizes; sets of no positive weight are left out.
class WeightedUnionFind : public UnionFind
{
public:
    double GetElementWeight(int i) override { return i == 1 ? -3.0 : 0.5; }
};

TEST(UnionFindArray, WeightsComeFromTheSubclass)
{
    WeightedUnionFind u;
    u.Construct(3);
    u.setunion(0, 1);
    // Sets {0, 1} of weight -2.5 (left out) and {2} of weight 0.5.
    EXPECT_DOUBLE_EQ(u.GetSumPowSizeSets(1.0), 0.5);
}

TEST(UnionFindArray, AssignmentCopiesTableAndCount)
{
    UnionFind five = TwoSets();
    UnionFind three;
    three.Construct(3);
    three = five;
    EXPECT_EQ(three.size(), 5);
    EXPECT_EQ(three.numSets, 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(three.Get_P(i), five.Get_P(i));
    three = three;
    EXPECT_EQ(three.size(), 5);
    UnionFind copy(five);
    EXPECT_EQ(copy.findset(4), 1);
}

}  // namespace
