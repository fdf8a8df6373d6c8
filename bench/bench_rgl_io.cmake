neurakit_bench(bench_rgl_io DEPS registration)
