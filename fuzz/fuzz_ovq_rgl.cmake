neurakit_fuzz(fuzz_ovq_rgl DEPS img)
