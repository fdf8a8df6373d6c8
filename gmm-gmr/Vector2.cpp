/*
 * Holds a resizable array of doubles in m_data and m_size, with every new buffer zeroed by
 * AllocateDoubles. Element-wise operations and Dot work over the shorter of the two lengths. Add
 * and Sub build a copy of the left operand before assigning it to out, so out may be either
 * operand. GetSubVector gathers elements by rounded index.
 */
#include "gmm-gmr/Vector2.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "Public/Allocation.h"

double Vector2::undef = 0.0;

namespace gmr_detail {

unsigned RoundedIndex(double x)
{
    // Rounds half up, then drops the sign: -2.4 gives 2 and 3.5 gives 4.
    const double r = std::fabs(std::floor(x + 0.5));
    // NaN and values past the unsigned range select nothing rather than wrap.
    if (!(r < static_cast<double>(UINT_MAX)))
        return UINT_MAX;
    return static_cast<unsigned>(r);
}

double* AllocateDoubles(size_t n)
{
    return allocation::NewZeroedArray<double>(static_cast<int64_t>(n));
}

}  // namespace gmr_detail

Vector2::Vector2(unsigned size, bool zero)
{
    (void)zero;  // fresh storage is always zeroed
    Resize(size, false);
}

Vector2::Vector2(const Vector2& v)
{
    *this = v;
}

Vector2::~Vector2()
{
    Release();
}

void Vector2::Release()
{
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
}

// A call with an unchanged size returns with the old contents intact. Otherwise new storage starts
// zeroed, keep copies the leading min(size, old size) values, and a grown tail stays 0.
void Vector2::Resize(unsigned size, bool keep)
{
    if (size == m_size)
        return;
    if (size == 0) {
        Release();
        return;
    }
    double* data = gmr_detail::AllocateDoubles(size);
    if (keep)
        std::copy(m_data, m_data + std::min(size, m_size), data);
    delete[] m_data;
    m_data = data;
    m_size = size;
}

void Vector2::Zero()
{
    std::fill(m_data, m_data + m_size, 0.0);
}

void Vector2::One()
{
    std::fill(m_data, m_data + m_size, 1.0);
}

Vector2& Vector2::operator=(const Vector2& v)
{
    if (this == &v)
        return *this;
    // When the sizes already match, the existing buffer is reused and overwritten.
    Resize(v.m_size, false);
    std::copy(v.m_data, v.m_data + v.m_size, m_data);
    return *this;
}

Vector2& Vector2::operator+=(const Vector2& v)
{
    // Entries of this vector past v's length are left unchanged.
    const unsigned n = std::min(m_size, v.m_size);
    for (unsigned i = 0; i < n; ++i)
        m_data[i] += v.m_data[i];
    return *this;
}

Vector2& Vector2::Add(const Vector2& v, Vector2& out) const
{
    Vector2 result(*this);
    result += v;
    out = result;
    return out;
}

Vector2& Vector2::Sub(const Vector2& v, Vector2& out) const
{
    Vector2 result(*this);
    // Entries past v's length keep this vector's values, as with +=.
    const unsigned n = std::min(m_size, v.m_size);
    for (unsigned i = 0; i < n; ++i)
        result.m_data[i] = m_data[i] - v.m_data[i];
    out = result;
    return out;
}

Vector2& Vector2::Mult(double x, Vector2& out) const
{
    out.Resize(m_size, false);
    for (unsigned i = 0; i < m_size; ++i)
        out.m_data[i] = x * m_data[i];
    return out;
}

Vector2& Vector2::Div(double x, Vector2& out) const
{
    return Mult(1.0 / x, out);
}

Vector2 Vector2::operator+(const Vector2& v) const
{
    Vector2 out;
    return Add(v, out);
}

Vector2 Vector2::operator-(const Vector2& v) const
{
    Vector2 out;
    return Sub(v, out);
}

Vector2 Vector2::operator*(double x) const
{
    Vector2 out;
    return Mult(x, out);
}

Vector2 Vector2::operator/(double x) const
{
    Vector2 out;
    return Div(x, out);
}

// Only the common prefix is summed; an empty vector gives 0.
double Vector2::Dot(const Vector2& v) const
{
    const unsigned n = std::min(m_size, v.m_size);
    double sum = 0.0;
    for (unsigned i = 0; i < n; ++i)
        sum += m_data[i] * v.m_data[i];
    return sum;
}

// For this = [10, 20, 30] and idx = [2, 0.6, 7], the result is [30, 20, 0]: 0.6 rounds to 1, and 7
// lies out of range.
Vector2& Vector2::GetSubVector(const Vector2& idx, Vector2& out) const
{
    Vector2 result(idx.m_size, true);
    for (unsigned i = 0; i < idx.m_size; ++i) {
        const unsigned k = gmr_detail::RoundedIndex(idx.m_data[i]);
        result.m_data[i] = k < m_size ? m_data[k] : 0.0;
    }
    out = result;
    return out;
}
