neurakit_fuzz(fuzz_distribution DEPS Public)
