neurakit_bench(bench_heapmatrix DEPS img)
