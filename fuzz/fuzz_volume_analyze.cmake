neurakit_fuzz(fuzz_volume_analyze DEPS volume)
