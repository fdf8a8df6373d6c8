# Shared pieces of the benchmark scripts that compare with the elastix registration toolkit;
# sourced, not run.

# ensure_elastix: installs the Debian package elastix when elastix or transformix is missing
# (only the benchmark scripts do that, not the dependency script).
ensure_elastix() {
  if ! command -v elastix >/dev/null || ! command -v transformix >/dev/null; then
    "$(dirname "${BASH_SOURCE[0]}")/../scripts/install-packages.sh" elastix
  fi
}

# write_elastix_parameters DIR RESOLUTIONS SEED GRID_MM: DIR/affine.txt and DIR/bspline.txt, a
# typical affine, then B-spline registration by mean squares with RESOLUTIONS pyramid levels,
# the sampler's seed SEED and a final B-spline grid of GRID_MM millimetres.
write_elastix_parameters() {
  local dir=$1 resolutions=$2 seed=$3 grid=$4
  local common="(FixedInternalImagePixelType \"float\")
(MovingInternalImagePixelType \"float\")
(FixedImageDimension 3)
(MovingImageDimension 3)
(Registration \"MultiResolutionRegistration\")
(FixedImagePyramid \"FixedSmoothingImagePyramid\")
(MovingImagePyramid \"MovingSmoothingImagePyramid\")
(NumberOfResolutions $resolutions)
(Interpolator \"LinearInterpolator\")
(ResampleInterpolator \"FinalBSplineInterpolator\")
(FinalBSplineInterpolationOrder 1)
(Resampler \"DefaultResampler\")
(Metric \"AdvancedMeanSquares\")
(Optimizer \"AdaptiveStochasticGradientDescent\")
(HowToCombineTransforms \"Compose\")
(ImageSampler \"RandomCoordinate\")
(NewSamplesEveryIteration \"true\")
(RandomSeed $seed)
(DefaultPixelValue 0)
(WriteResultImage \"false\")
(ResultImageFormat \"nii\")"
  printf '%s\n%s\n' "$common" '(Transform "AffineTransform")
(AutomaticScalesEstimation "true")
(AutomaticTransformInitialization "true")
(AutomaticTransformInitializationMethod "GeometricalCenter")
(MaximumNumberOfIterations 250)
(NumberOfSpatialSamples 2048)' >"$dir/affine.txt"
  printf '%s\n%s\n' "$common" "(Transform \"BSplineTransform\")
(FinalGridSpacingInPhysicalUnits $grid)
(MaximumNumberOfIterations 500)
(NumberOfSpatialSamples 4096)" >"$dir/bspline.txt"
}
