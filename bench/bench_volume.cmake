neurakit_bench(bench_volume DEPS volume)
