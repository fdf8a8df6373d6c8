neurakit_fuzz(fuzz_heapmatrix DEPS Public)
