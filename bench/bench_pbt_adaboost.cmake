neurakit_bench(bench_pbt_adaboost DEPS pbt pbt_internals)
