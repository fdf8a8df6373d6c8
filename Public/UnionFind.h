// Disjoint sets over the integers 0 .. n-1, united by index (the smaller root becomes the
// parent) without path compression, so a set's root is its smallest element and every parent
// entry is below its element.
//
//   UnionFind_Basic<T>    : find and union over parent storage that a subclass supplies.
//   UnionFind_Abstract<T> : adds Reset.
//   UnionFind_Matrix      : the parent table in a Matrix<int> (elements can be grid cells).
//   UnionFind             : the parent table in a growable array, with set-size statistics.
#ifndef PUBLIC_UNIONFIND_H
#define PUBLIC_UNIONFIND_H

#include <vector>

#include "Public/Matrix.h"

// Find and union over the parent entries of a subclass.
template <class T>
class UnionFind_Basic
{
public:
    virtual T Get_P(T i) = 0;
    virtual void Set_P(T i, T p) = 0;
    // Element iteration: the first, then the next element, noParent after the last.
    virtual T getFirstNode() = 0;
    virtual T getNextNode() = 0;
    virtual T size() = 0;

    // The root of x; the path is not shortened.
    T findset(T x)
    {
        while (Get_P(x) != noParent)
            x = Get_P(x);
        return x;
    }

    // The root with the larger index goes under the other one.
    void setunion(T a, T b)
    {
        const T ra = findset(a);
        const T rb = findset(b);
        if (rb < ra) {
            Set_P(ra, rb);
            --numSets;
        } else if (ra < rb) {
            Set_P(rb, ra);
            --numSets;
        }
    }

    int numSets = 0;
    // Marks a root and the end of an iteration.
    T noParent = T(-1);

protected:
    UnionFind_Basic() = default;
    UnionFind_Basic(const UnionFind_Basic&) = default;
    UnionFind_Basic& operator=(const UnionFind_Basic&) = default;
    ~UnionFind_Basic() = default;
};

// Adds making every element a root again.
template <class T>
class UnionFind_Abstract : public UnionFind_Basic<T>
{
public:
    void Reset()
    {
        for (T i = this->getFirstNode(); i != this->noParent; i = this->getNextNode())
            this->Set_P(i, this->noParent);
        this->numSets = this->size();
    }

protected:
    UnionFind_Abstract() = default;
    ~UnionFind_Abstract() = default;
};

// Union-find whose parent table is a Matrix<int> (element k = flat index k).
class UnionFind_Matrix : public UnionFind_Abstract<int>, public Matrix<int>
{
public:
    UnionFind_Matrix() = default;

    int Get_P(int i) override { return Data(i); }
    void Set_P(int i, int p) override { (*this)(i) = p; }
    int getFirstNode() override;
    int getNextNode() override;
    int size() override { return Matrix<int>::size(); }
    virtual bool valid(int i) { return i < size(); }
    ~UnionFind_Matrix() override = default;

    // n elements in one row, every one a root.
    void Construct(int n);
    // A rows x cols grid of elements (element k is cell (k / cols, k mod cols)).
    void Construct(int cols, int rows);
    void FindFirstValid();
    // Resets, then joins the members of each group.
    void Set(std::vector<std::vector<int>*> groups);
    // Component numbers 1, 2, ... in increasing order of their smallest element; out must
    // hold at least size() elements.
    void Write_components(Matrix<int>& out);

private:
    int m_cursor = 0;
};

// Union-find whose parent table is a growable array; adds statistics over the sets.
class UnionFind : public UnionFind_Basic<int>
{
public:
    UnionFind() = default;
    UnionFind(const UnionFind& other) : UnionFind_Basic<int>(other), m_parent(other.m_parent) {}
    virtual ~UnionFind() = default;

    int Get_P(int i) override { return m_parent[i]; }
    void Set_P(int i, int p) override { m_parent[i] = p; }
    int getFirstNode() override;
    int getNextNode() override;
    int size() override { return static_cast<int>(m_parent.size()); }
    // The weight of an element in GetSumPowSizeSets; 1 for every element here.
    virtual double GetElementWeight(int i);

    // n elements, every one a root.
    void Construct(int n);
    UnionFind& operator=(const UnionFind& other);
    // Appends a component number per element (0, 1, ... by smallest element); out must be
    // empty on entry.
    void GetCompIndices(std::vector<int>& out);
    // Sum over the sets of (number of elements)^p.
    double GetSumPownEltsSets(double p);
    // Sum over the sets of positive total weight of (total weight)^p.
    double GetSumPowSizeSets(double p);

private:
    std::vector<int> m_parent;
    int m_cursor = 0;
};

#endif
