neurakit_fuzz(fuzz_seg_apr DEPS segmentation)
