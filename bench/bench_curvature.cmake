neurakit_bench(bench_curvature DEPS Public)
