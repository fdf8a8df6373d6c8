neurakit_fuzz(fuzz_histogram DEPS Public)
