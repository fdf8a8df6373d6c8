neurakit_fuzz(fuzz_matrix_record DEPS Public)
