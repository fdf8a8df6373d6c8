neurakit_fuzz(fuzz_volume_duff DEPS volume)
