neurakit_fuzz(fuzz_sulci_endings DEPS sulci)
