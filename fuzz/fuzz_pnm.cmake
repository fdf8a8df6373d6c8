neurakit_fuzz(fuzz_pnm DEPS Public)
