neurakit_fuzz(fuzz_pbt_2class_tree DEPS pbt)
