/*
 * Computes six slice-gradient components at one voxel of a volume given by Set, either by explicit
 * integer weights or by two float 3 x 3 kernels built in the constructor. Both paths start with
 * NeighbourhoodInside, which zeroes the components and stops when there is no volume or a
 * neighbour would fall outside. Grad and Component read whatever the last call left.
 */
#include "features/OVQ_2DGrad.h"

#include <cmath>

OVQ_2DGrad::OVQ_2DGrad() : m_rowKernel(3, 3), m_colKernel(3, 3)
{
    // Weights -0.5, -1, -0.5 across the rows, halved below, become -0.25, -0.5, -0.25, the same as
    // the integer form's 1, 2, 1 divided by 4.
    const float column[3][3] = {{-0.5f, 0.0f, 0.5f}, {-1.0f, 0.0f, 1.0f}, {-0.5f, 0.0f, 0.5f}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_colKernel(i, j) = column[i][j] / 2;
    // The transpose differences along the first index, so in ComputeGradAt row gives d/dy (or
    // d/dz) and col gives d/dx (or d/dy).
    m_rowKernel = m_colKernel.T();
}

void OVQ_2DGrad::Set(HeapMatrix3D<unsigned char>& v)
{
    m_volume = &v;
}

bool OVQ_2DGrad::NeighbourhoodInside(int z, int y, int x)
{
    // Validity of both opposite corners means a one-voxel margin on every axis.
    if (m_volume != nullptr && m_volume->Valid(z - 1, y - 1, x - 1) &&
        m_volume->Valid(z + 1, y + 1, x + 1))
        return true;
    for (double& g : m_grad)
        g = 0.0;
    return false;
}

void OVQ_2DGrad::ComputeGradAt_Int3(int z, int y, int x)
{
    if (!NeighbourhoodInside(z, y, x))
        return;
    const HeapMatrix3D<unsigned char>& V = *m_volume;
    auto v = [&V](int zz, int yy, int xx) { return static_cast<int>(V.Data(zz, yy, xx)); };
    // Example: if values rise by 1 per step in y, each of the three columns differs by 2, and (2 *
    // 2 + 2 + 2) / 4 = 2.
    m_grad[0] = (2 * v(z, y + 1, x) + v(z, y + 1, x - 1) + v(z, y + 1, x + 1) - 2 * v(z, y - 1, x) -
                 v(z, y - 1, x - 1) - v(z, y - 1, x + 1)) /
                4.0;
    m_grad[1] = (2 * v(z, y, x + 1) + v(z, y - 1, x + 1) + v(z, y + 1, x + 1) - 2 * v(z, y, x - 1) -
                 v(z, y - 1, x - 1) - v(z, y + 1, x - 1)) /
                4.0;
    m_grad[2] = (2 * v(z + 1, y, x) + v(z + 1, y, x - 1) + v(z + 1, y, x + 1) - 2 * v(z - 1, y, x) -
                 v(z - 1, y, x - 1) - v(z - 1, y, x + 1)) /
                4.0;
    m_grad[3] = (2 * v(z, y, x + 1) + v(z - 1, y, x + 1) + v(z + 1, y, x + 1) - 2 * v(z, y, x - 1) -
                 v(z - 1, y, x - 1) - v(z + 1, y, x - 1)) /
                4.0;
    m_grad[4] = (2 * v(z + 1, y, x) + v(z + 1, y - 1, x) + v(z + 1, y + 1, x) - 2 * v(z - 1, y, x) -
                 v(z - 1, y - 1, x) - v(z - 1, y + 1, x)) /
                4.0;
    m_grad[5] = (2 * v(z, y + 1, x) + v(z - 1, y + 1, x) + v(z + 1, y + 1, x) - 2 * v(z, y - 1, x) -
                 v(z - 1, y - 1, x) - v(z + 1, y - 1, x)) /
                4.0;
}

void OVQ_2DGrad::ComputeGradAt(int z, int y, int x)
{
    if (!NeighbourhoodInside(z, y, x))
        return;
    const HeapMatrix3D<unsigned char>& V = *m_volume;
    // The kernel sums below accumulate, so the components start from zero.
    for (double& g : m_grad)
        g = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double row = m_rowKernel.Data(i, j), col = m_colKernel.Data(i, j);
            const double inZ = V.Data(z, y - 1 + i, x - 1 + j);
            const double inY = V.Data(z - 1 + i, y, x - 1 + j);
            const double inX = V.Data(z - 1 + i, y - 1 + j, x);
            m_grad[0] += row * inZ;
            m_grad[1] += col * inZ;
            m_grad[2] += row * inY;
            m_grad[3] += col * inY;
            m_grad[4] += row * inX;
            m_grad[5] += col * inX;
        }
}

double OVQ_2DGrad::Grad() const
{
    double s = 0.0;
    for (double g : m_grad)
        s += g * g;
    return std::sqrt(s);
}
