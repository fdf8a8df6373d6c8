// Conversions between ".3dm" volumes and Analyze 7.5 pairs for stand-alone tools, and the
// normalisation of an Analyze volume to an 8-bit ".3dm" volume by its typical intensity.
//
// The folder forms convert every matching file of a folder. An input that can't be read is
// skipped with a message, and a failed save is reported; neither stops the other inputs.
#ifndef IMG_CONVERTTOOLS_H
#define IMG_CONVERTTOOLS_H

#include "Public/RF.h"

// Unsigned char volume file src (layout by its extension) to a 16-bit Analyze pair named by
// dst, with the default key (1 mm voxels, glmin 0, glmax 65535).
void SaveMatrix3DToImg(const char* src, const char* dst);

// Unsigned char ".3dm" files to 16-bit Analyze pairs: with single, src to the pair of dst
// without its extension; otherwise every "*.3dm" of folder src to dst/<name>.hdr/.img.
void ConvertUCToImg(const char* src, const char* dst, char single);

// Analyze pairs to short ".3dm" files: with single, the pair of header src to dst without its
// extension + ".3dm"; otherwise every "*.hdr" of folder src to dst/<name>.3dm. A bad header
// ends the process (scanheader).
void LoadImageSaveShort3DM(const char* src, const char* dst, unsigned char single);

// Reads the Analyze pair of src, scales it so that its typical intensity becomes 110 (after
// bringing a maximum above 180 down to 160), clips at 250 and saves it as an unsigned char
// volume dst. False when a name is missing or too short, the image can't be read or dst
// can't be written. The int argument is not used.
bool LoadImageNormalizeHistogram(const char* src, const char* dst, int unused);

// Intensity (bin value plus half a bin) of the brightest peak above 0.015 that no higher peak
// within 7 bins towards the dark end replaces, scanning from the bright end.
double Search4TypicalBin(RF& rf);

#endif
