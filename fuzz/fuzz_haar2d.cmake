neurakit_fuzz(fuzz_haar2d DEPS Public)
