neurakit_fuzz(fuzz_img_load3d DEPS img)
