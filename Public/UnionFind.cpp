// The two concrete union-find classes.
#include "Public/UnionFind.h"

#include <cassert>
#include <cmath>

int UnionFind_Matrix::getFirstNode()
{
    m_cursor = 0;
    FindFirstValid();
    return m_cursor < size() ? m_cursor : noParent;
}

int UnionFind_Matrix::getNextNode()
{
    ++m_cursor;
    FindFirstValid();
    return m_cursor < size() ? m_cursor : noParent;
}

void UnionFind_Matrix::FindFirstValid()
{
    // With the base valid (i < size()), this never moves the cursor; an override of valid makes
    // iteration skip the elements it rejects.
    while (!valid(m_cursor) && m_cursor < size())
        ++m_cursor;
}

void UnionFind_Matrix::Construct(int n)
{
    SetDimension(1, n);
    InitValue(-1);
    numSets = n;
}

void UnionFind_Matrix::Construct(int cols, int rows)
{
    // Mind the order: Construct(4, 3) makes 3 rows of 4, which is 12 elements.
    SetDimension(rows, cols);
    InitValue(-1);
    numSets = cols * rows;
}

void UnionFind_Matrix::Set(std::vector<std::vector<int>*> groups)
{
    Reset();
    for (const std::vector<int>* group : groups) {
        if (group == nullptr || group->empty())
            continue;
        // Each member is joined to the group's first, so the whole group ends in one set; a
        // one-element group joins nothing.
        for (size_t m = 1; m < group->size(); ++m)
            setunion((*group)[0], (*group)[m]);
    }
}

void UnionFind_Matrix::Write_components(Matrix<int>& out)
{
    assert(out.size() >= size());
    int counter = 1;
    // One pass is enough because every parent is below its element, so out(p) is already set. For
    // example, parents -1, 0, -1, 1 give 1, 1, 2, 1.
    for (int i = 0; i < size(); ++i) {
        const int p = Get_P(i);
        if (p == -1)
            out(i) = counter++;
        else
            out(i) = out.Data(p);
    }
}

int UnionFind::getFirstNode()
{
    m_cursor = 0;
    return m_cursor < size() ? m_cursor : noParent;
}

int UnionFind::getNextNode()
{
    ++m_cursor;
    return m_cursor < size() ? m_cursor : noParent;
}

double UnionFind::GetElementWeight(int)
{
    return 1.0;
}

void UnionFind::Construct(int n)
{
    m_parent.assign(n > 0 ? static_cast<size_t>(n) : 0, -1);
    numSets = n;
}

UnionFind& UnionFind::operator=(const UnionFind& other)
{
    // The iteration cursor is not copied.
    if (this != &other) {
        m_parent = other.m_parent;
        numSets = other.numSets;
    }
    return *this;
}

void UnionFind::GetCompIndices(std::vector<int>& out)
{
    int counter = 0;
    for (int i = getFirstNode(); i != noParent; i = getNextNode()) {
        // Same one-pass scheme as Write_components; out[p] is element p's entry only when out
        // starts empty.
        const int p = Get_P(i);
        if (p == noParent)
            out.push_back(counter++);
        else
            out.push_back(out[p]);
    }
}

double UnionFind::GetSumPownEltsSets(double p)
{
    const int n = size();
    std::vector<int> count(n, 0);
    // A set is counted at its root's index, and a root is its own element, so each index holds at
    // most one set.
    for (int i = 0; i < n; ++i)
        ++count[findset(i)];
    double sum = 0.0;
    for (int r = 0; r < n; ++r)
        if (count[r] > 0)
            sum += std::pow(static_cast<double>(count[r]), p);
    return sum;
}

double UnionFind::GetSumPowSizeSets(double p)
{
    const int n = size();
    std::vector<double> weight(n, 0.0);
    // Sets whose weights total 0 or less add nothing.
    for (int i = 0; i < n; ++i)
        weight[findset(i)] += GetElementWeight(i);
    double sum = 0.0;
    for (int r = 0; r < n; ++r)
        if (weight[r] > 0)
            sum += std::pow(weight[r], p);
    return sum;
}
