neurakit_fuzz(fuzz_headercheck DEPS headercheck volume)
