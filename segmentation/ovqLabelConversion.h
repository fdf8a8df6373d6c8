// Developer conversions of Analyze label volumes between label numberings, and the overlay of
// one label volume on another. Nothing on the program's command line calls them.
//
// Every tool reads 16-bit (or 8-bit) Analyze pairs and writes "target/<name>.img" with the
// header values it read, <name> being the input's file name without folder and last extension.
// A volume whose header is missing or whose image cannot be read, and one that cannot be
// written, is reported and skipped, and the tool returns false; a header that is there but
// refused ends the process with status 1 (the header reader's rule).
#ifndef SEGMENTATION_OVQLABELCONVERSION_H
#define SEGMENTATION_OVQLABELCONVERSION_H

// The label tables hold this many entries, indexed by the label value; a value outside them,
// or not listed, maps to 0.
constexpr int kLabelTableSize = 200;

// Map every voxel of each "*.label.img" volume of `source` through a table, printing
// "Changing <path>...": IBSR codes of the six subcortical structures to their ZND40 codes
// (IBSRtoZND40); the six ZND40 subcortical codes kept and everything else 0
// (KeepSubcortical); the new label numbering back to the old one (NewtoOldLabel).
bool IBSRtoZND40(const char* source, const char* target);
bool KeepSubcortical(const char* source, const char* target);
bool NewtoOldLabel(const char* source, const char* target);

// Pastes the positive labels of the overlay volume onto the base volume (same size) and clears
// the base's other voxels of every label value the overlay uses; writes the result as
// "target/<base name>.img" with the base's header values.
bool ReLabel(const char* basePath, const char* overlayPath, const char* target);

#endif
