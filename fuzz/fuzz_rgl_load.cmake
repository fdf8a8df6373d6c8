neurakit_fuzz(fuzz_rgl_load DEPS registration)
