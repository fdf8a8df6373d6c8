// ulpa_Complex: a complex number of two doubles with value semantics, the element type of
// Matrix<ulpa_Complex> and the result type of the Fourier operations. Its < and > compare
// magnitudes only.
#ifndef PUBLIC_COMPLEX_H
#define PUBLIC_COMPLEX_H

#include <cmath>

class ulpa_Complex
{
public:
    double re;
    double im;

    ulpa_Complex() : re(0.0), im(0.0) {}
    // A real value x becomes (x, 0); implicit so that real constants mix with complex elements.
    ulpa_Complex(double x) : re(x), im(0.0) {}
    ulpa_Complex(const ulpa_Complex&) = default;
    ulpa_Complex& operator=(const ulpa_Complex&) = default;
    ulpa_Complex& operator=(double x)
    {
        re = x;
        im = 0.0;
        return *this;
    }

    ulpa_Complex operator+(const ulpa_Complex& b) const { return Make(re + b.re, im + b.im); }
    ulpa_Complex operator-(const ulpa_Complex& b) const { return Make(re - b.re, im - b.im); }
    ulpa_Complex operator*(const ulpa_Complex& b) const
    {
        return Make(b.re * re - b.im * im, im * b.re + b.im * re);
    }
    ulpa_Complex operator*(const double& d) const { return Make(d * re, d * im); }
    ulpa_Complex operator/(double d) const { return Make(re / d, im / d); }
    // Complex quotient: this times the conjugate of b, over |b|^2.
    ulpa_Complex operator/(ulpa_Complex b) const
    {
        const double den = b.re * b.re + b.im * b.im;
        return Make((re * b.re + im * b.im) / den, (im * b.re - re * b.im) / den);
    }
    ulpa_Complex& operator+=(const ulpa_Complex& b)
    {
        re += b.re;
        im += b.im;
        return *this;
    }

    bool operator==(const ulpa_Complex& b) const { return re == b.re && im == b.im; }
    bool operator!=(const ulpa_Complex& b) const { return !(*this == b); }
    // Magnitude order: two numbers of equal magnitude are neither < nor > each other.
    bool operator<(ulpa_Complex b) const { return !(Mag() >= b.Mag()); }
    bool operator>(ulpa_Complex b) const { return Mag() > b.Mag(); }

    void Set(double r, double i)
    {
        re = r;
        im = i;
    }
    double Mag() const { return std::sqrt(im * im + re * re); }

private:
    static ulpa_Complex Make(double r, double i)
    {
        ulpa_Complex c;
        c.re = r;
        c.im = i;
        return c;
    }
};

#endif
