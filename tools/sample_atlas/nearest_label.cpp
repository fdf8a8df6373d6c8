#include "tools/sample_atlas/nearest_label.h"

#include <algorithm>
#include <limits>

namespace {

constexpr double kFar = std::numeric_limits<double>::infinity();

// One line of the separable transform: d[p] = min over q of f[q] + (p - q)^2, carrying the
// source of the minimising q (the lower envelope of parabolas). Entries with f = kFar have
// no source yet and are skipped.
class LinePass
{
public:
    explicit LinePass(int n) : f_(n), src_(n), v_(n), z_(n + 1) {}

    double& cost(int q) { return f_[q]; }
    int64_t& source(int q) { return src_[q]; }

    // Replaces cost and source of every entry by those of its nearest finite entry.
    void run()
    {
        const int n = static_cast<int>(f_.size());
        int k = -1;
        for (int q = 0; q < n; ++q) {
            if (f_[q] == kFar)
                continue;
            if (k < 0) {
                k = 0;
                start(0, q);
                continue;
            }
            double s = intersection(q, v_[k]);
            while (k > 0 && s <= z_[k]) {
                --k;
                s = intersection(q, v_[k]);
            }
            ++k;
            v_[k] = q;
            z_[k] = s;
            z_[k + 1] = kFar;
        }
        std::vector<double> cost(n, kFar);
        std::vector<int64_t> source(n, -1);
        if (k >= 0) {
            int j = 0;
            for (int p = 0; p < n; ++p) {
                while (z_[j + 1] < p)
                    ++j;
                const double d = p - v_[j];
                cost[p] = d * d + f_[v_[j]];
                source[p] = src_[v_[j]];
            }
        }
        f_.swap(cost);
        src_.swap(source);
    }

private:
    void start(int k, int q)
    {
        v_[k] = q;
        z_[k] = -kFar;
        z_[k + 1] = kFar;
    }
    // Where the parabolas rooted at q and r (q > r) cross.
    double intersection(int q, int r) const
    {
        return ((f_[q] + double(q) * q) - (f_[r] + double(r) * r)) / (2.0 * (q - r));
    }

    std::vector<double> f_;
    std::vector<int64_t> src_;
    std::vector<int> v_;
    std::vector<double> z_;
};

// Runs the line pass along one axis for every line of the grid.
void passAlong(int axis, const Grid& g, std::vector<double>& cost, std::vector<int64_t>& source)
{
    const int n[3] = {g.nx, g.ny, g.nz};
    const int a = axis, b = (axis + 1) % 3, c = (axis + 2) % 3;
    const int64_t stride[3] = {1, g.nx, int64_t(g.nx) * g.ny};
    LinePass line(n[a]);
    for (int j = 0; j < n[c]; ++j)
        for (int i = 0; i < n[b]; ++i) {
            const int64_t base = i * stride[b] + j * stride[c];
            for (int p = 0; p < n[a]; ++p) {
                line.cost(p) = cost[base + p * stride[a]];
                line.source(p) = source[base + p * stride[a]];
            }
            line.run();
            for (int p = 0; p < n[a]; ++p) {
                cost[base + p * stride[a]] = line.cost(p);
                source[base + p * stride[a]] = line.source(p);
            }
        }
}

}  // namespace

std::vector<int64_t> nearestSource(const Grid& grid, const std::vector<uint8_t>& isSource)
{
    const int64_t count = grid.count();
    std::vector<double> cost(count, kFar);
    std::vector<int64_t> source(count, -1);
    for (int64_t i = 0; i < count; ++i)
        if (isSource[i] != 0) {
            cost[i] = 0.0;
            source[i] = i;
        }
    for (int axis = 0; axis < 3; ++axis)
        passAlong(axis, grid, cost, source);
    return source;
}
