// Lower-triangular arrays of double (RGL_tritrix2 ... RGL_tritrix7); released by RGL_free_N.
#include "registration/rgl_alloc.h"
#include "core/nested_array.h"

#include <cstdlib>

// Row pointers go into one table and the doubles of all triangles into one block, so releasing
// through entry 0 of the table frees the block. Order 3 with count 2 gives 6 rows starting at
// doubles 0, 1, 3, 6, 7 and 9 of a 12-double block.
double** rgl_detail::build_triangles(uint32_t order, uint32_t count)
{
    const uint64_t rows = uint64_t(order) * count;
    double** row_table = allocate_entries<double*>(rows);
    if (row_table == nullptr)
        return nullptr;
    double* block = allocate_entries<double>(rows * (uint64_t(order) + 1) / 2);
    if (block == nullptr) {
        std::free(row_table);
        return nullptr;
    }
    uint64_t start = 0;
    // start carries on across triangles, so each triangle follows the previous one with no gap.
    for (uint64_t triangle = 0; triangle < count; ++triangle)
        for (uint64_t row = 0; row < order; ++row) {
            row_table[triangle * order + row] = block + start;
            start += row + 1;
        }
    return row_table;
}

double** RGL_tritrix2(const unsigned int a)
{
    // Builds a single triangle of order a; release it with RGL_free_2.
    return rgl_detail::allocate_triangular<2>({a});
}

double*** RGL_tritrix3(const unsigned int b, const unsigned int a)
{
    // RGL_tritrix3(b, a) gives a triangles of order b, where t[i][r] has r + 1 doubles. Zero in
    // either argument gives a table of null entries and no doubles.
    return rgl_detail::allocate_triangular<3>({b, a});
}

double**** RGL_tritrix4(const unsigned int c, const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_triangular<4>({c, b, a});
}

double***** RGL_tritrix5(const unsigned int d, const unsigned int c, const unsigned int b,
                         const unsigned int a)
{
    return rgl_detail::allocate_triangular<5>({d, c, b, a});
}

double****** RGL_tritrix6(const unsigned int e, const unsigned int d, const unsigned int c,
                          const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_triangular<6>({e, d, c, b, a});
}

double******* RGL_tritrix7(const unsigned int f, const unsigned int e, const unsigned int d,
                           const unsigned int c, const unsigned int b, const unsigned int a)
{
    return rgl_detail::allocate_triangular<7>({f, e, d, c, b, a});
}
