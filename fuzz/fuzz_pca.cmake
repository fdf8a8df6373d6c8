neurakit_fuzz(fuzz_pca DEPS shape)
