neurakit_fuzz(fuzz_pbt_model DEPS pbt pbt_internals)
