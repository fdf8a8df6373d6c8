// Reader of linear registration transform files (".rgl"): the 720-byte record, or the older
// 688-byte record converted to it, and the mapping of points through its 4 x 4 matrix.
#ifndef IMG_OVQRGL_H
#define IMG_OVQRGL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "Public/mcPoint.h"

// Volume description of a transform record's standard and reslice files (40 bytes on disk).
struct OvqRglKey
{
    uint32_t bits = 0;
    uint32_t x_dim = 0;
    uint32_t y_dim = 0;
    uint32_t z_dim = 0;
    double x_size = 0.0;
    double y_size = 0.0;
    double z_size = 0.0;
};

// The 720-byte transform record, field for field (little-endian on disk). The text fields
// are always zero-terminated in memory.
struct OvqRglRecord
{
    static constexpr size_t kSize = 720;
    static constexpr size_t kOldSize = 688;
    static constexpr size_t kTextSize = 128;
    static constexpr size_t kReservedSize = 116;

    double e[4][4] = {};  // row vector (x, y, z, 1) times e, then the homogeneous division
    char s_file[kTextSize] = {};
    OvqRglKey s;
    char r_file[kTextSize] = {};
    OvqRglKey r;
    char comment[kTextSize] = {};
    uint32_t s_hash = 0;
    uint32_t r_hash = 0;
    uint16_t s_volume = 0;
    uint16_t r_volume = 0;
    char reserved[kReservedSize] = {};
};

// Decodes a 720-byte record; text fields are cut at their last byte.
OvqRglRecord DecodeRglRecord(const unsigned char* bytes);
// Decodes a 688-byte record and converts it: its first matrix row becomes the last, the
// fourth column is (0, 0, 0, 1), texts keep at most 127 characters and the reserved text at
// most 115.
OvqRglRecord DecodeOldRglRecord(const unsigned char* bytes);

// A linear registration transform read from a file.
class OVQ_Rgl
{
public:
    OVQ_Rgl() = default;
    virtual ~OVQ_Rgl() = default;

    // Fills the record from filename (720 bytes, or the older 688); false with a message on
    // standard output when the file can't be opened, read or closed. A failed read leaves the
    // record as it was.
    virtual bool ReadFile(const char* filename);
    // p as the row vector (x, y, z, 1) times e, divided by the fourth component.
    virtual Point3D<double> TransformPoint(const Point3D<double>& p);

    const OvqRglRecord& Record() const { return m_record; }

private:
    OvqRglRecord m_record;
};

#endif
