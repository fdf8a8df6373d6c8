// One three-dimensional warp cost evaluation (the member the labelling program uses) at stride 9
// on a 256 x 256 x 180 pair, for polynomial orders 2, 5 and 8: the moment sums the library uses
// against the plain per-sample accumulation of every Hessian entry. Reports nanoseconds per
// visited sample; the plain runs also check that both give the same gradient and Hessian to a
// relative 1e-9.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "registration/rgl.h"
#include "warp/warp_cost.h"

namespace {

using rgl_warpcost::CostCall;
using rgl_warpcost::MomentAccumulator;
using rgl_warpcost::PlainAccumulator;

constexpr unsigned kX = 256, kY = 256, kZ = 180, kStride = 9;

// Head-like texture inside an ellipsoid, 0 outside.
double head(double x, double y, double z)
{
    const double dx = (x - 128) / 100, dy = (y - 128) / 118, dz = (z - 90) / 80;
    if (dx * dx + dy * dy + dz * dz > 1.0)
        return 0.0;
    return 20000 + 9000 * std::sin(x / 7.0) * std::cos(y / 9.0) +
           7000 * std::sin(z / 6.0 + y / 11.0) + 4000 * std::cos((x + z) / 13.0);
}

struct Pair
{
    RGL_Pixels*** standard;
    RGL_Pixels*** reslice;
    RGL_Key_info info{};
    Pair()
    {
        info.bits = 16;
        info.x_dim = kX;
        info.y_dim = kY;
        info.z_dim = kZ;
        info.x_size = info.y_size = info.z_size = 1.0;
        standard = RGL_create_vol3(kX, kY, kZ);
        reslice = RGL_create_vol3(kX, kY, kZ);
        for (unsigned z = 0; z < kZ; ++z)
            for (unsigned y = 0; y < kY; ++y)
                for (unsigned x = 0; x < kX; ++x) {
                    standard[z][y][x] = static_cast<RGL_Pixels>(head(x, y, z));
                    reslice[z][y][x] = static_cast<RGL_Pixels>(head(x + 0.4, y - 0.3, z + 0.2));
                }
    }
};

const Pair& pair()
{
    static const Pair p;
    return p;
}

// Identity shifted by a third of a voxel plus small terms of every degree (at most about a
// voxel over the volume).
std::vector<double> warp_coefficients(unsigned order)
{
    const unsigned coeffp = RGL_warp_term_count(order, 3);
    std::vector<double> v(3 * coeffp + 1, 0.0);
    const rgl_warpcost::TermExponents& ex = rgl_warpcost::exponents(3);
    std::mt19937 rng(order);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (unsigned a = 0; a < 3; ++a) {
        v[a * coeffp] = 0.33;
        v[a * coeffp + a + 1] = 1.0;
        for (unsigned n = 1; n < coeffp; ++n) {
            double top = 1.0;
            top *= std::pow(kX - 1.0, ex.power[n][0]);
            top *= std::pow(kY - 1.0, ex.power[n][1]);
            top *= std::pow(kZ - 1.0, ex.power[n][2]);
            v[a * coeffp + n] += u(rng) / (coeffp * top);
        }
    }
    v.back() = 1.0;
    return v;
}

// One evaluation's inputs and outputs.
struct Evaluation
{
    std::vector<double> values;
    std::vector<double*> rows;
    unsigned coeffp;
    double* dcf;
    double** ecf;
    double* dx;
    explicit Evaluation(unsigned order) : values(warp_coefficients(order))
    {
        coeffp = RGL_warp_term_count(order, 3);
        for (unsigned a = 0; a < 3; ++a)
            rows.push_back(values.data() + a * coeffp);
        dcf = RGL_matrix1(3 * coeffp + 1);
        ecf = RGL_tritrix2(3 * coeffp + 1);
        dx = RGL_matrix1(coeffp);
    }
    ~Evaluation()
    {
        RGL_free_1(dcf);
        RGL_free_2(ecf);
        RGL_free_1(dx);
    }
    size_t entries() const { return size_t(3 * coeffp + 1) * (3 * coeffp + 2) / 2; }

    template <class Accumulator>
    double run(unsigned* error)
    {
        const Pair& p = pair();
        const CostCall call = {3 * coeffp, rows.data(), kStride, p.reslice, &p.info, 1,
                               p.standard, &p.info,     1,       nullptr,   nullptr, values.back()};
        return rgl_warpcost::evaluate<3, true, false, Accumulator>(call, dcf, ecf, dx, error);
    }
};

// Entry-wise relative difference of two outputs (gradient, then Hessian triangle).
double largest_relative_difference(const Evaluation& a, const Evaluation& b)
{
    double worst = 0.0;
    auto compare = [&](double x, double y) {
        const double scale = std::max(std::fabs(y), 1e-300);
        worst = std::max(worst, std::fabs(x - y) / scale);
    };
    for (unsigned p = 0; p < 3 * a.coeffp + 1; ++p)
        compare(a.dcf[p], b.dcf[p]);
    for (size_t e = 0; e < a.entries(); ++e)
        compare(a.ecf[0][e], b.ecf[0][e]);
    return worst;
}

void report(benchmark::State& state)
{
    const double visited = std::ceil(double(kX) * kY * kZ / kStride);
    // Seconds per visited sample, printed with an SI prefix (e.g. "53.5ns").
    state.counters["per_sample"] = benchmark::Counter(
        visited, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["parameters"] = 3 * RGL_warp_term_count(state.range(0), 3) + 1;
}

void BM_WarpCostMoments(benchmark::State& state)
{
    Evaluation e(static_cast<unsigned>(state.range(0)));
    unsigned error = 0;
    pair();
    for (auto _ : state)
        benchmark::DoNotOptimize(e.run<MomentAccumulator<3>>(&error));
    report(state);
}

void BM_WarpCostPlain(benchmark::State& state)
{
    Evaluation plain(static_cast<unsigned>(state.range(0)));
    unsigned error = 0;
    pair();
    double cost = 0.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(cost = plain.run<PlainAccumulator<3>>(&error));
    report(state);
    Evaluation fast(static_cast<unsigned>(state.range(0)));
    const double fast_cost = fast.run<MomentAccumulator<3>>(&error);
    const double diff = largest_relative_difference(fast, plain);
    state.counters["max_rel_diff"] = diff;
    if (error != 0 || fast_cost != cost || !(diff <= 1e-9))
        state.SkipWithError("moment sums differ from the plain accumulation");
}

}  // namespace

BENCHMARK(BM_WarpCostMoments)->Arg(2)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpCostPlain)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpCostPlain)->Arg(5)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
