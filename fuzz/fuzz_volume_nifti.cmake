neurakit_fuzz(fuzz_volume_nifti DEPS volume)
