neurakit_bench(bench_file_set DEPS safefiles)
