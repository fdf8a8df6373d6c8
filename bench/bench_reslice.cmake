neurakit_bench(bench_reslice DEPS registration)
