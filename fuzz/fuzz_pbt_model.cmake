neurakit_fuzz(fuzz_pbt_model DEPS pbt)
