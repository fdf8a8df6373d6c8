neurakit_bench(bench_rf DEPS Public)
