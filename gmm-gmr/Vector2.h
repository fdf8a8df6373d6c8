// Small owned vectors of double for the Gaussian-mixture code.
//
// Operations never fail: an element outside the vector reads and writes the process-wide
// spare element Vector2::undef, and operands of different sizes are combined over their
// common part, the rest of the result being copied from the left operand.
#ifndef GMMGMR_VECTOR2_H
#define GMMGMR_VECTOR2_H

#include <cstddef>

// Row of doubles with element-wise arithmetic and index-driven selection.
class Vector2
{
public:
    // Where out-of-range element access lands; shared by Vector2 and Matrix2.
    static double undef;

    Vector2() = default;
    // Elements are zeroed when zero is true (they are zeroed in any case here).
    Vector2(unsigned size, bool zero);
    Vector2(const Vector2& v);
    virtual ~Vector2();

    // Same size: nothing happens. Size 0: Release(). Otherwise new storage; with keep the
    // leading common part is copied and the rest is 0.
    virtual void Resize(unsigned size, bool keep);

    void Release();
    void Zero();
    void One();
    unsigned Size() const { return m_size; }

    double& operator()(unsigned i) { return i < m_size ? m_data[i] : undef; }
    double operator()(unsigned i) const { return i < m_size ? m_data[i] : undef; }
    // Contiguous elements (null when empty), for tight loops.
    const double* Array() const { return m_data; }

    Vector2& operator=(const Vector2& v);
    Vector2& operator+=(const Vector2& v);

    Vector2& Add(const Vector2& v, Vector2& out) const;
    Vector2& Sub(const Vector2& v, Vector2& out) const;
    Vector2& Mult(double x, Vector2& out) const;
    // Multiplication by the reciprocal of x.
    Vector2& Div(double x, Vector2& out) const;
    Vector2 operator+(const Vector2& v) const;
    Vector2 operator-(const Vector2& v) const;
    Vector2 operator*(double x) const;
    Vector2 operator/(double x) const;

    double Dot(const Vector2& v) const;
    double operator*(const Vector2& v) const { return Dot(v); }

    // out[i] = this[round(idx[i])], 0 for an index beyond the vector.
    Vector2& GetSubVector(const Vector2& idx, Vector2& out) const;

private:
    double* m_data = nullptr;
    unsigned m_size = 0;
};

namespace gmr_detail {
// Element index named by a double: |floor(x + 0.5)| (2.5 -> 3, -0.4 -> 0, -1.6 -> 2).
unsigned RoundedIndex(double x);
// New array of n doubles, all 0; ends the process when memory can't be had.
double* AllocateDoubles(size_t n);
}  // namespace gmr_detail

#endif
