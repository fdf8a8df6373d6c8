neurakit_bench(bench_features DEPS features)
