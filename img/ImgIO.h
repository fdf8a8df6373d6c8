// Analyze 7.5 volumes of the segmentation program, and the choice between them and ".3dm"
// files by the text after the last '.' of a path.
//
// Analyze volumes are HeapMatrix3D<short> in memory with Depth = z_dim, Height = y_dim,
// Width = x_dim; the image file holds the voxels in the same order with no header.
#ifndef IMG_IMGIO_H
#define IMG_IMGIO_H

#include "Public/HeapMatrix.h"
#include "img/AnalyzeHeader.h"

// Reads and checks the header filename, filling flag {glmin, glmax, swapped}. Prints a warning
// for illegal dimensions or voxel sizes; ends the process with status 1 when the header can't
// be read or is invalid. The key holds absolute dimensions and voxel sizes.
RGL_Key_info scanheader(const char* filename, int* flag);

// Reads the image file filename as key and flag describe: 1 on success, 0 when the file can't
// be opened, 212 when it holds fewer voxels than the key (vol unchanged) or fails while being
// read (vol left empty). 16-bit data with any value above 32767 (unsigned) are halved to land
// in 0..32767.
int ReadImgToMatrix3D(const char* filename, RGL_Key_info key, int* flag, HeapMatrix3D<short>& vol);

// Reads the pair named by path ("x", "x.img", "x.hdr"); true when a non-empty volume was read.
bool ReadImgToMatrix3D(const char* path, HeapMatrix3D<short>& vol);

// Writes "folder/name.hdr" (descrip "folder/name.a") and "folder/name.img" for path; 1 when
// both files were written, else 0.
int SaveMatrix3DToImg(const char* path, const RGL_Key_info& key, int* flag,
                      const HeapMatrix3D<short>& vol);
// The same with the default key: 16 bits, 1 mm voxels, glmin 0, glmax 65535.
int SaveMatrix3DToImg(const char* path, const HeapMatrix3D<short>& vol);
// Widens to short and writes with the default key.
int SaveMatrix3DToImg(const char* path, HeapMatrix3D<unsigned char>& vol);

// "3dm": the volume's own ".3dm" file; "img" or "hdr": an Analyze pair; anything else: nothing.
// True exactly when a non-empty volume was loaded (or written).
bool Load3dDataFile(const char* path, HeapMatrix3D<short>& vol);
bool Save3dDataFile(const char* path, HeapMatrix3D<short>& vol);
bool Save3dDataFile(const char* path, HeapMatrix3D<unsigned char>& vol);

#endif
