neurakit_fuzz(fuzz_sulci_obj DEPS sulci)
