// Writes the 348-byte header of an Analyze pair.
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_probe.h"
#include "io/analyze_record.h"
#include "io/file_names.h"
#include "io/safe_write.h"
#include "io/write_header.h"
#include "registration/report_location.h"

#include <cstring>
#include <string>

namespace {

// Builds an Analyze header from a volume description and writes it as one member of a
// safefiles::FileSet. header_for fills the record from the key info, the comment and the min/max
// pair. write_header_member derives the ".hdr" name, refuses dimensions the record cannot hold,
// encodes the record into bytes and hands the write to write_member, turning each WriteEnd into a
// printed message and an error code. RGL_write_header runs that member in a set of its own and
// commits it; a failed commit is reported the same way as a header file that cannot be created.
const char* const kUnit = "write_header";

// The largest value an int16_t field holds; write_header_member checks x, y and z against it
// before any cast to int16_t.
constexpr uint32_t kLargestDimension = 32767;

// Bit depth to the record's datatype code; any depth other than 1, 8, 16 or 32 gives 0, and the
// bits field still records the depth itself.
int16_t datatype_for_bits(uint32_t bits)
{
    switch (bits) {
    case 1: return 1;
    case 8: return 2;
    case 16: return 4;
    case 32: return 8;
    default: return 0;
    }
}

// `flag` must hold at least two values: flag[0] becomes glmin and flag[1] becomes glmax. The
// braces zero every field not set here, and the int16 casts keep their values because
// write_header_member checks the dimensions first.
RGL_hdr header_for(const RGL_Key_info* stats, const char* comment, const int* flag)
{
    RGL_hdr header{};
    header.sizeof_hdr = RGL_HDR_SIZE;
    header.extents = 16384;
    header.regular = 'r';
    header.dims = 4;
    header.x_dim = static_cast<int16_t>(stats->x_dim);
    header.y_dim = static_cast<int16_t>(stats->y_dim);
    header.z_dim = static_cast<int16_t>(stats->z_dim);
    header.t_dim = 1;
    header.datatype = datatype_for_bits(stats->bits);
    header.bits = static_cast<int16_t>(stats->bits);
    header.x_size = static_cast<float>(stats->x_size);
    header.y_size = static_cast<float>(stats->y_size);
    header.z_size = static_cast<float>(stats->z_size);
    header.glmax = flag[1];
    header.glmin = flag[0];
    // strncpy stops one byte short of the field, and the zeroed last byte keeps the description
    // terminated; a longer comment is cut off.
    if (comment != nullptr)
        std::strncpy(header.descrip, comment, sizeof header.descrip - 1);
    return header;
}

}  // namespace

// The probe with overwrite allowed looks for a specific reason the name cannot be written; a probe
// result of 0 falls back to the generic write error.
RGL_Error rgl_detail::report_header_not_created(const std::string& name)
{
    RGL_PRINT_LOCATION();
    std::printf("cannot open file %s for output\n", name.c_str());
    const RGL_Error probe = RGL_fprobw(name.c_str(), 1);
    return probe != 0 ? probe : RGL_UNSPECIFIED_FILE_WRITE_ERROR;
}

RGL_Error rgl_detail::write_header_member(safefiles::FileSet& pair, const char* outfile,
                                          const RGL_Key_info* stats, const char* comment,
                                          const int* flag, std::string& name)
{
    // A name that already ends in ".hdr" is used as given (joined with an empty suffix); any other
    // name gets its ".hdr" member name. Both helpers return false only on an allocation failure.
    const bool named = rgl_detail::ends_with_own_suffix(outfile, ".hdr")
                           ? rgl_detail::joined_name(name, outfile, "")
                           : rgl_detail::analyze_member_name(name, outfile, ".hdr");
    if (!named) {
        RGL_PRINT_LOCATION();
        std::printf("memory allocation error associated with %s\n", outfile);
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
    // The int16 dimension fields cannot hold more; storing the low 16 bits would describe
    // another volume.
    if (stats->x_dim > kLargestDimension || stats->y_dim > kLargestDimension ||
        stats->z_dim > kLargestDimension) {
        RGL_PRINT_LOCATION();
        std::printf(
            "%s not saved because struct indicates impossible file dimension %u x %u x %u\n",
            name.c_str(), stats->x_dim, stats->y_dim, stats->z_dim);
        return RGL_WRITE_BAD_DIM_ERROR;
    }
    // Encoded before the file is opened, so the write callback only copies ready bytes and a short
    // write is its only failure.
    unsigned char bytes[RGL_HDR_SIZE];
    rgl_detail::encode_header(header_for(stats, comment, flag), bytes);

    // The callback succeeds only when all RGL_HDR_SIZE bytes go out; a short write becomes
    // payload_failed.
    switch (rgl_detail::write_member(pair, name, [&bytes](std::FILE* file) {
        return std::fwrite(bytes, 1, RGL_HDR_SIZE, file) == static_cast<size_t>(RGL_HDR_SIZE);
    })) {
    case rgl_detail::WriteEnd::written: return 0;
    case rgl_detail::WriteEnd::not_created: return report_header_not_created(name);
    case rgl_detail::WriteEnd::payload_failed:
        RGL_PRINT_LOCATION();
        std::printf("file write error writing header %s\n", name.c_str());
        return RGL_WRITE_HEADER_FILE_ERROR;
    case rgl_detail::WriteEnd::not_completed:
    case rgl_detail::WriteEnd::not_placed: break;  // members are put in place by the set
    }
    // Both remaining ends mean the temporary could not be finished, and both are reported as a
    // close failure.
    RGL_PRINT_LOCATION();
    std::printf("failed to close header file %s\n", name.c_str());
    return RGL_CANT_CLOSE_WRITE_ERROR;
}

RGL_Error RGL_write_header(const char* outfile, const RGL_Key_info* stats, const char* comment,
                           const int* flag)
{
    // Written through a temporary and put in place whole: a failure keeps an earlier header.
    safefiles::FileSet header;
    std::string name;
    if (const RGL_Error code =
            rgl_detail::write_header_member(header, outfile, stats, comment, flag, name))
        return code;
    // Nothing reaches the final name until Commit; a failed commit leaves any earlier header in
    // place and is reported like a file that could not be created.
    return header.Commit() ? 0 : rgl_detail::report_header_not_created(name);
}
