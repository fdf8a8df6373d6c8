neurakit_fuzz(fuzz_sparse DEPS Public)
