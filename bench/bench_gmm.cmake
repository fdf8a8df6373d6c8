neurakit_bench(bench_gmm DEPS gmm-gmr)
