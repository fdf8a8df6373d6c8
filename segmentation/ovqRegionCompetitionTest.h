// A second entry function of the segmentation program, for developers: the segmentation road
// from a command line that may also carry region-competition weights.
#ifndef SEGMENTATION_OVQREGIONCOMPETITIONTEST_H
#define SEGMENTATION_OVQREGIONCOMPETITIONTEST_H

// OVQ_SegEvaluation::ClassifyWholeVolumesOVQ40 on the command line argv[1 .. argc-1] (read as
// ExecuteBrain reads it; "-e", "-i" and "-z" take a weight that is not used). The atlas is
// "-a", else "models/appearance/atlas.3dm". Returns the ExecuteBrainResult values: 1 after
// the usage text (fewer than 3 arguments), 0 when the volume was segmented, 2 after a
// reported failure.
int RegionCompetitionTest(int argc, char** argv);

#endif
