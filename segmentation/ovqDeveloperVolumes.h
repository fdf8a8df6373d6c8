// Developer volume manipulations for preparing data sets, and a synthetic four-class test
// volume. Nothing on the program's command line calls them; each takes the folders and files
// it works on, reports what it cannot read or write, and returns false after such a failure.
#ifndef SEGMENTATION_OVQDEVELOPERVOLUMES_H
#define SEGMENTATION_OVQDEVELOPERVOLUMES_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/mcPoint.h"

// Where SaveToFullVolume puts voxel (0, 0, 0) of a cropped volume in the full frame.
constexpr int kFullFrameOffsetZ = 112;
constexpr int kFullFrameOffsetY = 92;
constexpr int kFullFrameOffsetX = 104;

// Pastes every ".3dm" byte volume of `source` (listing order, i from 0) into a zeroed copy of
// the frame volume `framePath`, shifted by the offsets above, and saves it as
// "target/nc<i+1>.3dm". Voxels that land outside the frame are left out.
bool SaveToFullVolume(const char* source, const char* target, const char* framePath);

// For every "*_label.3dm" byte volume of `source`: "target/<name>.3dm" holding 1 at each
// interior voxel whose label differs from one of its six face neighbours, 0 elsewhere.
bool FromLabelsToEdges(const char* source, const char* target);

// Reads a point list: a count ("%i"), then that many points of three reals. False, reported,
// when the file cannot be opened ("ERROR: Failed to open file <path>") or holds fewer points
// than its count.
bool ReadBrainLinePoints(const char* path, std::vector<Point3D<float>>& points);
// Sets to 255 the 3 x 3 x 3 block around each point, the point (a, b, c) standing for the
// column a + W/2 + 1, row b + H/2 + 20 and plane c + D/2 - 15 (sums in single precision,
// truncated toward zero). Voxels outside the volume are left out.
void DrawBrainLinePoints(const std::vector<Point3D<float>>& points, HeapMatrix3D<short>& volume);
// For i = 0 .. 5: draws the point list "folder/I%05i/I%05i" into a zeroed volume the size of
// "folder/I%05i.3dm" and saves it as "folder/I%05i_bmp.3dm". Stops at the first list or
// volume that cannot be read.
bool GenerateBrainLines(const char* folder);
// For i = 0 .. 5: "folder/I%05i.3dm" plus "truthFolder/I%05i_bmp.3dm", sums above 200 made
// 255, saved as "truthFolder/I%05i_added_truth.3dm".
bool AddBrainLines(const char* folder, const char* truthFolder);

// A 30 x 30 x 30 label volume of four classes by quadrant of the row-column plane and an image
// whose voxels are drawn from each class's Gaussian intensity (70, 4), (90, 5), (100, 3),
// (120, 3); the image is saved first. Draws from the process-wide random generator.
bool CreateMultiClass(const char* imagePath, const char* labelPath);

#endif
