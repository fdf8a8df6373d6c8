// Format detection: resolving a volume file name, its format and the header facts a reader needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "headercheck/PairHeader.h"
#include "vol3d/vol3d.h"

namespace vol3d_detail {
class InputFile;
}

// The published NIfTI-1 header record (348 bytes, no padding).
struct nifti_1_header
{
    int32_t sizeof_hdr;
    char data_type[10];
    char db_name[18];
    int32_t extents;
    int16_t session_error;
    char regular;
    char dim_info;
    int16_t dim[8];
    float intent_p1;
    float intent_p2;
    float intent_p3;
    int16_t intent_code;
    int16_t datatype;
    int16_t bitpix;
    int16_t slice_start;
    float pixdim[8];
    float vox_offset;
    float scl_slope;
    float scl_inter;
    int16_t slice_end;
    char slice_code;
    char xyzt_units;
    float cal_max;
    float cal_min;
    float slice_duration;
    float toffset;
    int32_t glmax;
    int32_t glmin;
    char descrip[80];
    char aux_file[24];
    int16_t qform_code;
    int16_t sform_code;
    float quatern_b;
    float quatern_c;
    float quatern_d;
    float qoffset_x;
    float qoffset_y;
    float qoffset_z;
    float srow_x[4];
    float srow_y[4];
    float srow_z[4];
    char intent_name[16];
    char magic[4];
};
static_assert(sizeof(nifti_1_header) == 348, "NIfTI-1 header is 348 bytes");

// Reverses the byte order of sizeof_hdr, dim, datatype, bitpix, slice_start, pixdim and
// vox_offset (and of no other field).
void swapHeader(nifti_1_header& header);

// The 256-byte DUFF header in the writing machine's byte order, filled with the format's
// defaults by the constructor.
class DuffHeader
{
public:
    static constexpr int size = 256;
    static constexpr int dataTypeBits = 2;  // data-type byte of bit volumes

    DuffHeader();
    unsigned char* bytes() { return bytes_; }
    const unsigned char* bytes() const { return bytes_; }

    bool hasMagic() const;
    int dataType() const;
    int dim(int axis) const;  // axis 0, 1, 2 = x, y, z
    float res(int axis) const;
    void setDataType(int type);
    void setDim(int axis, int value);
    void setRes(int axis, float value);

private:
    unsigned char bytes_[size];
};

// Result of probing one volume file.
class Vol3DQuery
{
public:
    // Probes `name`: true when the query was filled (headerType may still be 0); false when
    // the file is missing or not a regular file, a TIFF, a NIfTI-2 file, an Analyze header
    // without image or image without header, or a header that is unreadable or refused by
    // headercheck (a ".nii" by CheckSingleFileHeader, a pair's ".hdr" by CheckPairHeader) or
    // whose coded transforms cannot place the grid (checkTransforms). The image file and the
    // header are each opened once, without blocking; the readers read from those descriptors.
    bool query(std::string name);
    // Resolves `name` in place to an existing file, trying the known suffixes.
    bool findFile(std::string& name);
    // Reads the Analyze header named after headerFile (the argument is not consulted).
    bool parseAnalyze(std::string name);
    // Reads and checks the NIfTI-1 header of the named file.
    bool parseNIFTI(std::string name);

    std::string description;  // the header's 80-byte descrip field (Analyze, NIfTI-1)
    std::string imageFile;
    std::string headerFile;
    KERV::HeaderType headerType = KERV::Undetermined;
    int typeID = -1;
    int dimX = 0;
    int dimY = 0;
    int dimZ = 0;
    float resX = 0.0f;
    float resY = 0.0f;
    float resZ = 0.0f;
    int dataSize = -1;   // uncompressed size of the probed file (from the gzip trailer if .gz)
    int dataOffset = 0;  // byte offset of the voxels in a NIfTI-1 file or an Analyze/NIfTI pair
    // What the header of a pair or a NIfTI-1 file says (checked), its scaling included.
    headercheck::PairLayout pairLayout;
    int fileSize = -1;
    bool swapped = false;
    bool compressed = false;
    int bits = 0;
    int datatype = -1;  // datatype code of an Analyze or NIfTI-1 header, data-type byte of DUFF
    // The spatial fields of a NIfTI-1 file's or NIfTI-1 pair's ("ni1") header; unknown otherwise
    // (an Analyze pair's holds its originator).
    VolumeGeometry geometry;
    // Why a coded transform of the header does not place the grid and the other one does: the
    // text of one warning line for the reader to print; "" otherwise.
    std::string transformWarning;
    // The image file and the header as opened by query() (the same file for single files).
    std::shared_ptr<vol3d_detail::InputFile> imageInput;
    std::shared_ptr<vol3d_detail::InputFile> headerInput;

private:
    void readUIFHeader(const std::string& name);
    bool readDuffHeader();
    void probeMagic(const std::string& name);
    void measureSizes(const std::string& name);
    bool openImage(const std::string& name);
    std::string transformRefusal();

    bool refused_ = false;  // the file is of a recognised kind the library does not read
};

// A name's extension is the text from its last '.' when that lies in the last path component.
// The name without a final ".gz" extension (any letter case).
std::string gzStrip(std::string name);
// True when the name's extension equals `extension` (given with its dot), ignoring letter case.
bool hasExtension(std::string name, std::string extension);
// The Analyze header name of an image name: cut before its extension, then ".hdr" in the letter
// case of the image's extension ("m.IMG" -> "m.HDR", "m.Img" -> "m.Hdr").
void headername(std::string& out, const char* name);
// The image file an Analyze volume written under `name` goes to: a ".hdr" name becomes ".img"
// in the same letter case, a name without ".img" or ".img.gz" gets ".img" appended.
std::string analyzeImageName(const std::string& name);
// Every file that writing a volume of numbers under `name` creates or replaces: the NIfTI-1
// file, or the Analyze image and its header.
std::vector<std::string> writtenFileNames(const std::string& name);
// DICOM files are recognised but not read: does nothing and returns false.
bool scanDicom(Vol3DQuery& query, std::string name);

// Voxel type id of an Analyze/NIfTI-1 datatype code; -1 when unrecognised. For datatype 0
// with an unlisted bitpix, `unknownBits` is set.
int typeIdFromDatatype(int datatype, int bitpix, int32_t glmin, int32_t glmax, bool& unknownBits);
// The type id of a checked header: glmin and glmax take part (datatype 4 with glmax above
// 32767 is unsigned 16-bit) only in an Analyze header, never in a NIfTI-1 one.
int typeIdOfLayout(const headercheck::PairLayout& layout, bool& unknownBits);
