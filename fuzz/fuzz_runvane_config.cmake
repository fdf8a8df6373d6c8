neurakit_fuzz(fuzz_runvane_config DEPS runvane)
