neurakit_bench(bench_segmira DEPS segmentation)
