neurakit_fuzz(fuzz_sulci_params DEPS sulci)
