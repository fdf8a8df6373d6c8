// Gabor kernel and rotation of Matrix<T>; included by Matrix.h.
//
// Positions, distances and raw weights are computed in double; every weight or kernel value
// is then stored into the element type, and products, sums and divisions are done there.

#include <cmath>
#include <type_traits>

// (2h+1) x (2h+1) kernel: separable Gaussian envelope times a cosine carrier, divided by its
// element sum. h = floor(1.5 * sigma / frequency) (floor(1.5 * sigma) for frequency <= 1e-10).
// Integer and bool kernels whose sum is zero are left unnormalised; a sigma that gives no
// kernel (not positive, or a size beyond int) leaves the matrix empty.
template <class Type>
void Matrix<Type>::SetGabor(double frequency, double sigma, double angle)
{
    const double k = frequency;
    const int64_t half = frequency > 1e-10 ? matrix_detail::KernelHalf(std::floor(sigma / k * 1.5))
                                           : matrix_detail::KernelHalf(std::floor(sigma * 1.5));
    if (!(sigma > 0.0) || half < 0 || half > (INT32_MAX - 1) / 2) {
        Empty();
        return;
    }
    const int h = static_cast<int>(half);
    const int n = 2 * h + 1;

    // Envelope row g and its outer product G = g^T g, in the element type.
    Matrix<Type> g(1, n);
    for (int i = 0; i < n; ++i) {
        const double d = static_cast<double>((i - h) * (i - h));
        g(0, i) = ElementFromDouble<Type>(std::exp(((0 - k * k) / (2 * (sigma * sigma))) * d) *
                                          (k * k / (sigma * sigma)));
    }
    Matrix<Type> envelope = g.T() * g;

    // Cosine carrier along the direction (cos theta, -sin theta) in (row, column) offsets.
    const double theta = angle / 180.0 * 3.141592653589793;
    const double cosTheta = std::cos(theta);
    const double minusSinTheta = -std::sin(theta);
    Matrix<Type> carrier(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double along = cosTheta * (i - h) + minusSinTheta * (j - h);
            carrier(i, j) = ElementFromDouble<Type>(std::cos(k * along));
        }

    envelope ^ carrier;
    *this = envelope;

    const Type sum = Sum();
    constexpr bool exactType = std::is_integral_v<Type>;
    if (exactType && sum == Type(0))
        return;
    *this = *this / sum;
}

// Copy turned by angle degrees about the centre of the element grid (counter-clockwise with
// row 0 at the top). Each output element back-projects into this matrix: an integer position
// takes that element; otherwise the inside corners of the surrounding cell are averaged with
// inverse-distance weights. Uncovered elements are zero.
template <class Type>
Matrix<Type> Matrix<Type>::Rotate(double angle)
{
    Matrix<Type> result;
    result.SetDimension(m_rows, m_cols);

    const double theta = angle / 180.0 * 3.141592653589793;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const double centreRow = m_rows / 2.0;
    const double centreCol = m_cols / 2.0;

    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) {
            const double dy = i + 0.5 - centreRow;
            const double dx = j + 0.5 - centreCol;
            const double xs = (centreCol - 0.5) + (c * dx - s * dy);
            const double ys = (centreRow - 0.5) + (s * dx + c * dy);

            bool rowIsInt = false;
            bool colIsInt = false;
            const int yi = IsIntegerValue(rowIsInt, ys);
            const int xi = IsIntegerValue(colIsInt, xs);
            if (rowIsInt && colIsInt) {
                result(i, j) = Valid(yi, xi) ? Data(yi, xi) : Type(0);
                continue;
            }

            const int y0 = ElementFromDouble<int32_t>(std::floor(ys));
            const int y1 = ElementFromDouble<int32_t>(std::ceil(ys));
            const int x0 = ElementFromDouble<int32_t>(std::floor(xs));
            const int x1 = ElementFromDouble<int32_t>(std::ceil(xs));
            const int cornerRows[4] = {y0, y0, y1, y1};
            const int cornerCols[4] = {x0, x1, x0, x1};
            Type value = Type(0);
            Type weightSum = Type(0);
            for (int q = 0; q < 4; ++q) {
                const int y = cornerRows[q];
                const int x = cornerCols[q];
                if (!Valid(y, x))
                    continue;
                const double distance = std::sqrt((y - ys) * (y - ys) + (x - xs) * (x - xs));
                const Type w = ElementFromDouble<Type>(1.0 / distance);
                value = ElementAdd(ElementMul(w, Data(y, x)), value);
                weightSum = ElementAdd(weightSum, w);
            }
            if (weightSum > Type(0))
                value = ElementDiv(value, weightSum);
            result(i, j) = value;
        }
    return result;
}
