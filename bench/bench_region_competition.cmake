neurakit_bench(bench_region_competition DEPS gmm-gmr)
