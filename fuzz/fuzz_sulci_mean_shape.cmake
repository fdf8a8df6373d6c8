neurakit_fuzz(fuzz_sulci_mean_shape DEPS sulci)
