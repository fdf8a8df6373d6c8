neurakit_fuzz(fuzz_gmm_text DEPS gmm-gmr)
