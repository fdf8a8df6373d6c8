// Analyze 7.5 volumes of the segmentation program, and the choice between them and ".3dm"
// files by the text after the last '.' of a path.
//
// Analyze volumes are HeapMatrix3D<short> in memory with Depth = z_dim, Height = y_dim,
// Width = x_dim; the image file holds the voxels in the same order with no header.
#ifndef IMG_IMGIO_H
#define IMG_IMGIO_H

#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "img/AnalyzeHeader.h"

// Reads and checks the header filename, filling flag {glmin, glmax, swapped}. Prints a warning
// for illegal voxel sizes; ends the process with status 1 when the header can't be read or is
// refused (RGL_open_header says why). The key holds absolute voxel sizes.
RGL_Key_info scanheader(const char* filename, int* flag);

// Reads the image file filename as key and flag describe: 1 on success, 0 when the file can't
// be opened, 212 when its size is not exactly key.image_offset plus the key's voxels or the
// key's bits are not 8 or 16 (vol unchanged, the message names the file and the sizes), or
// when it fails while being read (vol left empty). The voxels start at key.image_offset. The
// key's datatype says whether voxels are signed: signed 16-bit (datatype 4; in an Analyze
// header only with glmax in flag[1] at most 32767, a larger glmax marking unsigned 16-bit data
// as the volume library writes them; in a NIfTI-1 header, key.nifti, always) and signed 8-bit
// (256) data keep their values, negative ones included; other 8-bit data are unsigned
// (0..255); other 16-bit data (unsigned 512, unknown 0) are unsigned, and when any value
// exceeds 32767 every value is halved to land in 0..32767 (intensities keep their contrast,
// which the intensity normalisation rescales anyway). A NIfTI-1 pair whose
// scaling changes its values (key.scaling) is read as slope x stored + inter, every value a
// whole number from -32768 to 32767; otherwise 212 with a message naming the file, the scaling
// and the first stored value that does not give one (this program reads no fractional voxels,
// as it reads no float volumes).
int ReadImgToMatrix3D(const char* filename, RGL_Key_info key, int* flag, HeapMatrix3D<short>& vol);

// Reads the intensity pair named by path ("x", "x.img", "x.hdr"); true when a non-empty volume
// was read. Values as the reader above gives them, except that signed data going below 0 are
// moved up so that the lowest value is 0 (and halved when their span exceeds 32767): the
// intensity models measure intensities from the darkest value, 0.
bool ReadImgToMatrix3D(const char* path, HeapMatrix3D<short>& vol);

// The same for a label volume: values are never changed, so unsigned 16-bit labels above 32767
// are refused (false, vol left empty) instead of halved.
bool ReadLabelImgToMatrix3D(const char* path, HeapMatrix3D<short>& vol);

// The placement a written pair carries (".3dm" files hold none): the voxel sizes in mm and the
// originator field of an Analyze pair (RGL_Key_info::originator; all 0 for none); or, for a
// NIfTI-1 pair (niftiPair), pixdim[1..3] as written and the spatial fields of the NIfTI-1 pair it
// overlays.
struct VoxelSizes
{
    double x = 1.0;
    double y = 1.0;
    double z = 1.0;
    int16_t originator[5] = {0, 0, 0, 0, 0};
    bool niftiPair = false;
    float pixdim[3] = {1.0f, 1.0f, 1.0f};
    headercheck::Transforms transforms = {};
};

// The placement of outputs that overlay the pair named by path ("x", "x.img", "x.hdr"): an
// Analyze pair's voxel sizes (where positive and finite, else 1 mm) and originator, written as an
// Analyze pair as before; a NIfTI-1 pair's own spatial fields (its qform and sform with their
// codes, the handedness factor and the units) and voxel sizes (magnitudes where a transform
// places the grid, with their signs where none does), written as a NIfTI-1 pair, which readers
// place where they place the input. A coded transform that cannot place the grid is never taken
// for none (headercheck::CheckTransforms): the other one places it, with a warning said once
// (SayHeaderWarnings), or the pair is refused, false after one line on standard error naming the
// header and the field. Other names (".3dm") give the default, which places nothing.
bool ReadPlacement(const char* path, VoxelSizes& sizes);

// Says each warning of a header ("warning: HEADER: WARNING") on standard error, once per header
// and warning however often a process reads the file.
void SayHeaderWarnings(const std::string& header, const std::vector<std::string>& warnings);

// Writes "folder/name.hdr" (descrip "folder/name.a") and "folder/name.img" for path, the header
// an Analyze 7.5 header of the key; 1 when both files were written, else 0. Both are written under temporary names and put in place
// together once both are complete (safefiles/FileSet.h): a failed write, a failed rename or an
// interruption leaves the earlier files of those names as they were (an earlier pair whole)
// and no new file, never a new image beside an earlier header.
int SaveMatrix3DToImg(const char* path, const RGL_Key_info& key, int* flag,
                      const HeapMatrix3D<short>& vol);
// The same with the default key: 16 bits, the voxel sizes (1 mm unless given) with their
// originator, glmin 0, glmax 65535; a volume holding a value below 0 gets glmin that value and
// glmax 32767, which marks it signed. With sizes.niftiPair the header is a NIfTI-1 pair's
// (magic "ni1", signed 16-bit voxels from byte 0 of the image, glmin and glmax 0, unused) that
// carries sizes.pixdim and sizes.transforms.
int SaveMatrix3DToImg(const char* path, const HeapMatrix3D<short>& vol,
                      const VoxelSizes& sizes = VoxelSizes());
// Widens to short and writes with the default key.
int SaveMatrix3DToImg(const char* path, HeapMatrix3D<unsigned char>& vol,
                      const VoxelSizes& sizes = VoxelSizes());

// "3dm": the volume's own ".3dm" file; "img" or "hdr": an Analyze pair; anything else: nothing.
// True exactly when a non-empty volume was loaded (or written).
bool Load3dDataFile(const char* path, HeapMatrix3D<short>& vol);
// Writing goes through temporary names as SaveMatrix3DToImg does (a ".3dm" file as
// HeapMatrix3D::SaveToFile writes it); an empty volume is not written. An Analyze pair gets
// the voxel sizes.
bool Save3dDataFile(const char* path, HeapMatrix3D<short>& vol,
                    const VoxelSizes& sizes = VoxelSizes());
bool Save3dDataFile(const char* path, HeapMatrix3D<unsigned char>& vol,
                    const VoxelSizes& sizes = VoxelSizes());
// The files Save3dDataFile writes for path: the path itself for "3dm", the header and image of
// the pair for "img" or "hdr" (in any letter case: x.IMG is written with x.HDR), none for any
// other ending.
std::vector<std::string> FilesWrittenFor(const char* path);

#endif
