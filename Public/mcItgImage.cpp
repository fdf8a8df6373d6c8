// Integral images of 2-D images.
#include "Public/mcItgImage.h"

#include <cassert>

// Each table holds a running sum along the row plus the entry directly above it. Example for the
// sums of [[1, 2], [3, 4]]: row 0 becomes 1, 3 and row 1 becomes 3 + 1 = 4, 7 + 3 = 10.
void ItgImage2D::Build(const Matrix<double>& values)
{
    m_height = values.rows();
    m_width = values.cols();
    Matrix<double>* tables[3] = {&m_sum, &m_sumSq, &m_sumCb};
    for (int power = 1; power <= 3; ++power) {
        Matrix<double>& table = *tables[power - 1];
        table.SetDimension(m_height, m_width);
        for (int y = 0; y < m_height; ++y) {
            double row = 0.0;
            for (int x = 0; x < m_width; ++x) {
                const double v = values.Data(y, x);
                row += power == 1 ? v : (power == 2 ? v * v : v * v * v);
                table(y, x) = row + (y > 0 ? table(y - 1, x) : 0.0);
            }
        }
    }
}

// Inclusion-exclusion over the four corners. Example with the table above and the single cell (1,
// 1): 10 + 1 - 3 - 4 = 4. The corners are kept in m_corner, which every query overwrites.
double ItgImage2D::Query(Matrix<double>& table, int x1, int y1, int x2, int y2)
{
    // The range test lives inside assert only, so it does nothing when NDEBUG is defined.
    if (!table.Valid(y1, x1) || !table.Valid(y2, x2))
        assert(false);
    m_corner[0] = table(y2, x2);
    m_corner[1] = y1 > 0 && x1 > 0 ? table(y1 - 1, x1 - 1) : 0.0;
    m_corner[2] = y1 > 0 ? table(y1 - 1, x2) : 0.0;
    m_corner[3] = x1 > 0 ? table(y2, x1 - 1) : 0.0;
    return m_corner[0] + m_corner[1] - m_corner[2] - m_corner[3];
}

double ItgImage2D::RectSum(int x1, int y1, int x2, int y2)
{
    return Query(m_sum, x1, y1, x2, y2);
}

double ItgImage2D::RectMean(int x1, int y1, int x2, int y2)
{
    // Divides by the number of cells in the rectangle. Example: columns 0..2 and rows 0..1 divide
    // by 6.
    return RectSum(x1, y1, x2, y2) / ((y2 - y1 + 1) * (x2 - x1 + 1));
}

double ItgImage2D::RectSumSq(int x1, int y1, int x2, int y2)
{
    return Query(m_sumSq, x1, y1, x2, y2);
}

double ItgImage2D::RectSumCb(int x1, int y1, int x2, int y2)
{
    // The corners are checked against the squares' table, the sum taken from the cubes'.
    if (!m_sumSq.Valid(y1, x1) || !m_sumSq.Valid(y2, x2))
        assert(false);
    return Query(m_sumCb, x1, y1, x2, y2);
}
