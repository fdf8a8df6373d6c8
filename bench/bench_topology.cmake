neurakit_bench(bench_topology DEPS shape volume)
