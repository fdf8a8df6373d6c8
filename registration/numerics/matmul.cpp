// 4x4 product c = b * a through a local array, so that c may be a or b.
#include "registration/rgl_numerics.h"

void RGL_matmul(double** a, double** b, double** c)
{
    double product[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += b[i][k] * a[k][j];
            product[i][j] = sum;
        }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            c[i][j] = product[i][j];
}
