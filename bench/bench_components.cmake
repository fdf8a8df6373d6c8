neurakit_bench(bench_components DEPS Public)
