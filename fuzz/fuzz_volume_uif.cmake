neurakit_fuzz(fuzz_volume_uif DEPS volume)
