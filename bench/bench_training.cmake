neurakit_bench(bench_training DEPS features)
