// Analyze 7.5 volumes of the segmentation program and the format dispatch of its volume I/O.
#include "img/ImgIO.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Public/ByteOrder.h"
#include "headercheck/PairHeader.h"
#include "Public/mcPublic.h"
#include "img/AnalyzeInternal.h"
#include "safefiles/NameReading.h"
#include "safefiles/ReadOpen.h"
#include "safefiles/WriteFile.h"

RGL_Key_info scanheader(const char* filename, int* flag)
{
    RGL_Fptrs pair;
    RGL_Key_info key;
    RGL_open_header(filename, &pair, &key, flag);
    const RGL_Error code = pair.errcode;
    pair.errcode = 0;
    RGL_close_header(&pair);
    if (pair.errcode != 0)
        std::exit(1);
    // Negative voxel sizes (208) only warn, in the key's warnings, which the reader says once the
    // voxels are read; any other code refused the header, as the header routine has said.
    if (code != 0 && code != RGL_INFO_SIZE_ERROR)
        std::exit(1);
    return key;
}

// Size of an open file in bytes, or -1 when it can't be told.
static int64_t FileBytes(FILE* file)
{
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(file);
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    return static_cast<int64_t>(end);
}

// True when the open image file holds exactly the header's offset and the voxels of `key`;
// prints why not, naming the file.
static bool ImageSizeMatches(FILE* file, const char* filename, const RGL_Key_info& key,
                             uint64_t count)
{
    headercheck::PairLayout layout;
    layout.bitpix = static_cast<int>(key.bits);
    layout.dims[0] = static_cast<int>(key.x_dim & 0xFFFFu);
    layout.dims[1] = static_cast<int>(key.y_dim & 0xFFFFu);
    layout.dims[2] = static_cast<int>(key.z_dim & 0xFFFFu);
    layout.voxOffset = static_cast<uint64_t>(std::max<int64_t>(key.image_offset, 0));
    const int64_t held = FileBytes(file);
    const std::string refusal =
        headercheck::ImageSizeRefusal(layout, static_cast<uint64_t>(std::max<int64_t>(held, 0)));
    if (held < 0 || !refusal.empty()) {
        std::fprintf(stderr, "image file %s refused: %s\n", filename,
                     held < 0 ? "its size can't be told" : refusal.c_str());
        return false;
    }
    if (count > static_cast<uint64_t>(INT32_MAX)) {
        std::fprintf(stderr, "image file %s holds more voxels than a volume can\n", filename);
        return false;
    }
    return fseeko(file, static_cast<off_t>(layout.voxOffset), SEEK_SET) == 0;
}

namespace {

// The three file names of a volume path's pair: header, descrip text and image.
struct AnalyzePairNames
{
    std::string header;
    std::string description;
    std::string image;
};

// `lower` ("hdr") in the letter case of `model` ("IMG"), letter by letter.
std::string InCaseOf(std::string lower, const std::string& model)
{
    for (size_t i = 0; i < lower.size() && i < model.size(); ++i)
        if (std::isupper(static_cast<unsigned char>(model[i])))
            lower[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(lower[i])));
    return lower;
}

// The pair of a volume path: its stem (the text before the last '.', or the whole file name)
// with ".hdr" and ".img", in the letter case of an Analyze extension the path ends in, as the one
// reading of names pairs them (safefiles/NameReading.h: x.IMG with x.HDR).
AnalyzePairNames PairNamesForPath(const std::string& path)
{
    std::string folder;
    std::string file = path;
    GetLastWord(folder, file, '/', true);
    if (folder.empty())
        GetLastWord(folder, file, '\\', true);
    std::string stem;
    std::string rest = file;
    GetLastWord(stem, rest, '.', false);
    if (stem.empty())
        stem = file;
    const bool inFolder = path.find_first_of("/\\") != std::string::npos;
    const std::string base = inFolder ? folder + "/" + stem : stem;
    const std::string extension = safefiles::FormatOfName(path).extension;
    const size_t dot = path.rfind('.');
    const std::string model = (extension == "img" || extension == "hdr") && dot != std::string::npos
                                  ? path.substr(dot + 1)
                                  : std::string();
    AnalyzePairNames names{base + "." + InCaseOf("hdr", model), base + ".a",
                           base + "." + InCaseOf("img", model)};
    ReplaceSlashCharacter(names.header);
    ReplaceSlashCharacter(names.description);
    ReplaceSlashCharacter(names.image);
    return names;
}

// A NIfTI-1 pair's placement (ReadPlacement); false after the one line of a refusal.
bool NiftiPlacement(const std::string& header, const RGL_Key_info& key, VoxelSizes& sizes)
{
    const headercheck::TransformCheck check = headercheck::CheckTransforms(key.transforms);
    if (!check.refusal.empty()) {
        std::fprintf(stderr, "NIfTI-1 header %s refused: %s\n", header.c_str(),
                     check.refusal.c_str());
        return false;
    }
    if (!check.warning.empty())
        SayHeaderWarnings(header, {check.warning});
    sizes.niftiPair = true;
    sizes.transforms = key.transforms;
    const bool placed = key.transforms.qformCode > 0 || key.transforms.sformCode > 0;
    for (int i = 0; i < 3; ++i)
        sizes.pixdim[i] = placed ? std::fabs(key.storedPixdim[i]) : key.storedPixdim[i];
    sizes.x = std::fabs(key.storedPixdim[0]);
    sizes.y = std::fabs(key.storedPixdim[1]);
    sizes.z = std::fabs(key.storedPixdim[2]);
    return true;
}

// Whether a pair's image is there; otherwise false after one line on standard error naming the
// image the header goes with.
bool PairImageExists(const std::string& header, const std::string& image)
{
    struct stat status;
    if (stat(image.c_str(), &status) == 0 || errno != ENOENT)
        return true;  // anything else the image's reader says
    std::fprintf(stderr, "%s has no image %s\n", header.c_str(), image.c_str());
    return false;
}

// Datatype 4, which an Analyze header marks unsigned by its glmax (the volume library and other
// writers store unsigned 16-bit data as datatype 4 with glmax 65535; NIfTI-1 has its own code).
constexpr int kSignedShortType = 4;
constexpr int kLargestSignedShort = 32767;

// How the voxels of an image file are stored: one or two bytes, signed or not, by the rule every
// reader of pairs follows (headercheck::StoredSigned; glmin and glmax are flag[0] and flag[1]).
struct StoredVoxels
{
    bool eightBit = false;
    bool isSigned = false;
};

StoredVoxels StoredVoxelsOf(const RGL_Key_info& key, const int* flag)
{
    StoredVoxels stored;
    stored.eightBit = key.bits == 8;
    stored.isSigned =
        headercheck::StoredSigned(key.datatype, static_cast<int>(key.bits), key.nifti,
                                  flag != nullptr ? flag[0] : 0, flag != nullptr ? flag[1] : 0);
    return stored;
}

// What the reader does with unsigned 16-bit data above 32767, which a short can't hold.
enum class LargeUnsignedValues {
    Halve,   // every value halved (intensities)
    Refuse,  // the volume refused with a message naming the file and the value (labels)
};

enum class VoxelRead { Done, Failed, TooLarge, NotWhole };

// 8-bit voxels: the bytes are read into the front of the block and widened from the back,
// so no byte is overwritten before it is used.
VoxelRead ReadEightBitVoxels(FILE* file, short* block, size_t count, bool isSigned)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(block);
    if (std::fread(bytes, 1, count, file) != count)
        return VoxelRead::Failed;
    for (size_t i = count; i-- > 0;)
        block[i] = isSigned ? static_cast<short>(static_cast<signed char>(bytes[i]))
                            : static_cast<short>(bytes[i]);
    return VoxelRead::Done;
}

// 16-bit voxels, swapped when stored in the other byte order. Signed data keep their values.
// Unsigned data above 32767, which a short can't hold, are either all halved (so the data
// land in 0..32767) or refused with the largest value in *largest.
VoxelRead ReadSixteenBitVoxels(FILE* file, short* block, size_t count, bool swapped, bool isSigned,
                               LargeUnsignedValues large, unsigned* largest)
{
    uint16_t* values = reinterpret_cast<uint16_t*>(block);
    if (std::fread(values, sizeof(uint16_t), count, file) != count)
        return VoxelRead::Failed;
    if (swapped)
        for (size_t i = 0; i < count; ++i)
            values[i] = ByteSwapped(values[i]);
    if (isSigned)
        return VoxelRead::Done;
    const uint16_t top = count > 0 ? *std::max_element(values, values + count) : 0;
    if (top <= 32767u)
        return VoxelRead::Done;
    if (large == LargeUnsignedValues::Refuse) {
        *largest = top;
        return VoxelRead::TooLarge;
    }
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<uint16_t>(values[i] / 2);
    return VoxelRead::Done;
}

// A stored voxel of the image's layout at `at`, as its value.
double StoredValue(const unsigned char* at, const StoredVoxels& stored, bool swapped)
{
    if (stored.eightBit)
        return stored.isSigned ? double(static_cast<signed char>(*at)) : double(*at);
    uint16_t word = static_cast<uint16_t>(at[0] | (at[1] << 8));
    if (swapped)
        word = ByteSwapped(word);
    return stored.isSigned ? double(static_cast<int16_t>(word)) : double(word);
}

// Voxels of a NIfTI-1 pair whose scaling changes them: each scaled value must be a whole
// number a short holds (this program reads no fractional voxels); otherwise *refusal says
// which one is not.
VoxelRead ReadScaledVoxels(FILE* file, short* block, size_t count, const StoredVoxels& stored,
                           bool swapped, const headercheck::Scaling& scaling, std::string* refusal)
{
    const size_t width = stored.eightBit ? 1 : 2;
    std::vector<unsigned char> bytes(count * width);
    if (std::fread(bytes.data(), width, count, file) != count)
        return VoxelRead::Failed;
    for (size_t i = 0; i < count; ++i) {
        const double value = StoredValue(&bytes[i * width], stored, swapped);
        const double scaled = scaling.Apply(value);
        if (!headercheck::IsWholeWithin(scaled, -32768.0, 32767.0)) {
            *refusal = headercheck::NotWholeRefusal(scaling, value, -32768.0, 32767.0);
            return VoxelRead::NotWhole;
        }
        block[i] = static_cast<short>(headercheck::WholeValue(scaled));
    }
    return VoxelRead::Done;
}

// A key built by hand may name a width the header routine refuses.
bool StoredBitsAreRead(const RGL_Key_info& key, const char* filename)
{
    if (key.bits == 8 || key.bits == 16)
        return true;
    std::fprintf(stderr,
                 "image file %s refused: %u-bit voxels are not read, only 8- and 16-bit ones\n",
                 filename, key.bits);
    return false;
}

// Why a label volume's unsigned 16-bit value above 32767 is refused, and what to do. Data of
// datatype 4 is unsigned only because the header's glmax says so (the volume library's
// convention): a volume meant as signed needs its glmax lowered, not another datatype.
void PrintLargeUnsignedRefusal(const char* filename, const RGL_Key_info& key, unsigned largest)
{
    if (key.datatype == kSignedShortType || key.datatype == 0)
        std::fprintf(
            stderr,
            "%s holds the unsigned 16-bit value %u (datatype %d is read as unsigned when the "
            "header's glmax is above 32767), which can't be kept: values above 32767 are refused "
            "here; if the labels are signed, set glmax in the header to their largest value "
            "(32767 at most), otherwise store labels up to 32767\n",
            filename, largest, key.datatype);
    else
        std::fprintf(
            stderr,
            "%s holds the unsigned 16-bit value %u, which can't be kept: values above 32767 are "
            "refused here; store the volume as signed 16-bit (datatype 4) with values up to "
            "32767\n",
            filename, largest);
}

int ReadImageFile(const char* filename, const RGL_Key_info& key, const int* flag,
                  HeapMatrix3D<short>& vol, LargeUnsignedValues large)
{
    std::string why;
    FILE* file = safefiles::OpenRegularFileForReading(filename, why);
    if (file == nullptr) {
        std::fprintf(stderr, "File open error! %s: %s\n", filename, OpenFailureText(why).c_str());
        return 0;
    }
    const unsigned xDim = key.x_dim & 0xFFFFu, yDim = key.y_dim & 0xFFFFu,
                   zDim = key.z_dim & 0xFFFFu;
    const uint64_t count = static_cast<uint64_t>(xDim) * yDim * zDim;
    const StoredVoxels stored = StoredVoxelsOf(key, flag);
    // Everything that can be told before reading is checked while vol is still untouched.
    if (!StoredBitsAreRead(key, filename) || !ImageSizeMatches(file, filename, key, count)) {
        std::fclose(file);
        return RGL_READ_IMAGE_FILE_ERROR;
    }
    if (!vol.IsContiguous())
        vol.MatrixFree();
    vol.SetDimension(static_cast<int>(zDim), static_cast<int>(yDim), static_cast<int>(xDim));
    VoxelRead read = VoxelRead::Done;
    unsigned largest = 0;
    std::string notWhole;
    if (count > 0) {
        short* block = &vol(0, 0, 0);
        const size_t n = static_cast<size_t>(count);
        const bool swapped = flag != nullptr && flag[2] != 0;
        if (key.scaling.Changes())
            read = ReadScaledVoxels(file, block, n, stored, swapped, key.scaling, &notWhole);
        else
            read = stored.eightBit ? ReadEightBitVoxels(file, block, n, stored.isSigned)
                                   : ReadSixteenBitVoxels(file, block, n, swapped, stored.isSigned,
                                                          large, &largest);
    }
    std::fclose(file);
    if (read == VoxelRead::Done)
        return 1;
    // Keep nothing half-read or changed.
    vol.MatrixFree();
    if (read == VoxelRead::Failed)
        std::fprintf(stderr, "file read error: %s\n", filename);
    else if (read == VoxelRead::NotWhole)
        std::fprintf(stderr, "image file %s refused: %s\n", filename, notWhole.c_str());
    else
        PrintLargeUnsignedRefusal(filename, key, largest);
    return RGL_READ_IMAGE_FILE_ERROR;
}

bool ReadPair(const char* path, HeapMatrix3D<short>& vol, LargeUnsignedValues large)
{
    if (path == nullptr)
        return false;
    const AnalyzePairNames names = PairNamesForPath(path);
    int flag[3] = {0, 0, 0};
    const RGL_Key_info key = scanheader(names.header.c_str(), flag);
    if (!PairImageExists(names.header, names.image))
        return false;
    const int result = ReadImageFile(names.image.c_str(), key, flag, vol, large);
    if (result != 1 || vol.size() <= 0)
        return false;
    SayHeaderWarnings(names.header, key.warnings);
    return true;
}

// Signed intensities below 0 (a background stored at -1000, or a whole volume stored with an
// offset) are moved up so that the lowest value is 0: the intensity models measure
// intensities from 0, the darkest value. A span too wide for a short after the move is halved,
// as unsigned data above 32767 are. Volumes whose values are all 0 or above are unchanged.
void MoveLowestIntensityToZero(HeapMatrix3D<short>& vol)
{
    if (vol.size() == 0)
        return;
    short* first = &vol(0, 0, 0);
    short* last = first + vol.size();
    const auto range = std::minmax_element(first, last);
    const int lowest = *range.first;
    if (lowest >= 0)
        return;
    const bool halve = *range.second - lowest > 32767;
    for (short* v = first; v != last; ++v) {
        const int moved = *v - lowest;
        *v = static_cast<short>(halve ? moved / 2 : moved);
    }
}

}  // namespace

void SayHeaderWarnings(const std::string& header, const std::vector<std::string>& warnings)
{
    // Said once per header a process reads, however often it reads it.
    static std::set<std::pair<std::string, std::string>> said;
    for (const std::string& warning : warnings)
        if (said.insert({header, warning}).second)
            std::fprintf(stderr, "warning: %s: %s\n", header.c_str(), warning.c_str());
}

bool ReadPlacement(const char* path, VoxelSizes& sizes)
{
    sizes = VoxelSizes();
    const std::string format = path != nullptr ? HeapMatrixFile::FormatKeyOfPath(path) : "";
    if (format != "img" && format != "hdr")
        return true;
    const std::string header = PairNamesForPath(path).header;
    RGL_Fptrs pair;
    RGL_Key_info key;
    int flag[3] = {0, 0, 0};
    RGL_open_header(header.c_str(), &pair, &key, flag);
    const bool read = pair.fp_hdr != nullptr;
    RGL_close_header(&pair);
    if (!read)
        return false;  // the header routine has said why
    if (key.nifti)
        return NiftiPlacement(header, key, sizes);
    std::copy(key.originator, key.originator + 5, sizes.originator);
    const auto usable = [](double size) { return std::isfinite(size) && size > 0.0; };
    if (usable(key.x_size) && usable(key.y_size) && usable(key.z_size)) {
        sizes.x = key.x_size;
        sizes.y = key.y_size;
        sizes.z = key.z_size;
    }
    return true;
}

int ReadImgToMatrix3D(const char* filename, RGL_Key_info key, int* flag, HeapMatrix3D<short>& vol)
{
    return ReadImageFile(filename, key, flag, vol, LargeUnsignedValues::Halve);
}

bool ReadImgToMatrix3D(const char* path, HeapMatrix3D<short>& vol)
{
    if (!ReadPair(path, vol, LargeUnsignedValues::Halve))
        return false;
    MoveLowestIntensityToZero(vol);
    return true;
}

bool ReadLabelImgToMatrix3D(const char* path, HeapMatrix3D<short>& vol)
{
    return ReadPair(path, vol, LargeUnsignedValues::Refuse);
}

namespace {

// Writes the voxels in volume order: 16-bit values for 16 bits, else the low byte of each.
bool WriteImageValues(FILE* file, const HeapMatrix3D<short>& vol, bool sixteenBit)
{
    std::vector<short> row16(static_cast<size_t>(std::max(vol.Width(), 0)));
    std::vector<unsigned char> row8(row16.size());
    for (int z = 0; z < vol.Depth(); ++z)
        for (int y = 0; y < vol.Height(); ++y) {
            for (int x = 0; x < vol.Width(); ++x) {
                row16[static_cast<size_t>(x)] = vol.Data(z, y, x);
                row8[static_cast<size_t>(x)] = static_cast<unsigned char>(vol.Data(z, y, x));
            }
            const size_t written =
                sixteenBit ? std::fwrite(row16.data(), sizeof(short), row16.size(), file)
                           : std::fwrite(row8.data(), 1, row8.size(), file);
            if (written != row16.size())
                return false;
        }
    return true;
}

// The lowest voxel value, 0 for an empty volume.
int LowestValue(const HeapMatrix3D<short>& vol)
{
    int lowest = 0;
    for (int z = 0; z < vol.Depth(); ++z)
        for (int y = 0; y < vol.Height(); ++y)
            for (int x = 0; x < vol.Width(); ++x)
                lowest = std::min(lowest, static_cast<int>(vol.Data(z, y, x)));
    return lowest;
}

RGL_Key_info DefaultKey(const HeapMatrix3D<short>& vol, const VoxelSizes& sizes)
{
    RGL_Key_info key;
    key.bits = 16;
    key.x_dim = static_cast<unsigned>(vol.Width());
    key.y_dim = static_cast<unsigned>(vol.Height());
    key.z_dim = static_cast<unsigned>(vol.Depth());
    key.x_size = sizes.x;
    key.y_size = sizes.y;
    key.z_size = sizes.z;
    std::copy(sizes.originator, sizes.originator + 5, key.originator);
    return key;
}

// A ".3dm" file; HeapMatrix3D writes it through a temporary name itself.
template <class T>
bool SaveDm3File(const char* path, HeapMatrix3D<T>& vol)
{
    return vol.SaveToFile(path);
}

template <class T>
bool SaveByFormat(const char* path, HeapMatrix3D<T>& vol, const VoxelSizes& sizes)
{
    if (path == nullptr || vol.size() <= 0)
        return false;
    const std::string key = HeapMatrixFile::FormatKeyOfPath(path);
    if (key == "3dm")
        return SaveDm3File(path, vol);
    if (key == "img" || key == "hdr")
        return SaveMatrix3DToImg(path, vol, sizes) == 1;
    return false;
}
}  // namespace

namespace {

// Writes the pair of path: the image's voxels (16 or 8 bits) and the header writeHeader(FILE*,
// descrip) makes; 1 when both were written and put in place together (safefiles/FileSet.h:
// never a mixed pair), else 0.
template <class WriteHeader>
int SavePair(const char* path, const HeapMatrix3D<short>& vol, bool sixteenBit,
             WriteHeader writeHeader)
{
    if (path == nullptr)
        return 0;
    const AnalyzePairNames names = PairNamesForPath(path);
    safefiles::FileSet files;
    const bool written =
        safefiles::WriteMember(files, names.image,
                               [&](FILE* out) { return WriteImageValues(out, vol, sixteenBit); }) &&
        safefiles::WriteMember(files, names.header, [&](FILE* out) {
            return writeHeader(out, names.description.c_str());
        });
    return written && files.Commit() ? 1 : 0;
}

template <class T>
void PutAt(unsigned char* header, size_t at, T value)
{
    std::memcpy(header + at, &value, sizeof value);
}

// The 348 bytes of a NIfTI-1 pair's header for a 16-bit volume with the placement of sizes.
bool WriteNiftiPairHeader(FILE* out, const HeapMatrix3D<short>& vol, const VoxelSizes& sizes,
                          const char* comment)
{
    unsigned char h[RGL_HEADER_BYTES] = {};
    PutAt(h, 0, int32_t(RGL_HEADER_BYTES));
    h[38] = 'r';
    const int16_t dims[8] = {
        3, int16_t(vol.Width()), int16_t(vol.Height()), int16_t(vol.Depth()), 1, 1, 1, 1};
    for (size_t i = 0; i < 8; ++i)
        PutAt(h, 40 + 2 * i, dims[i]);
    PutAt(h, 70, int16_t(kSignedShortType));
    PutAt(h, 72, int16_t(16));
    const headercheck::Transforms& t = sizes.transforms;
    PutAt(h, headercheck::kPixdim0Offset, t.qfac);
    for (size_t i = 0; i < 3; ++i)
        PutAt(h, 80 + 4 * i, sizes.pixdim[i]);
    for (size_t i = 4; i < 8; ++i)
        PutAt(h, 76 + 4 * i, 1.0f);
    h[headercheck::kXyztUnitsOffset] = t.xyztUnits;
    if (comment != nullptr)  // at most 79 characters: descrip stays zero-terminated
        std::memcpy(h + 148, comment, strnlen(comment, 79));
    PutAt(h, headercheck::kQformCodeOffset, t.qformCode);
    PutAt(h, headercheck::kSformCodeOffset, t.sformCode);
    for (size_t i = 0; i < 3; ++i) {
        PutAt(h, headercheck::kQuaternOffset + 4 * i, t.quatern[i]);
        PutAt(h, headercheck::kQoffsetOffset + 4 * i, t.qoffset[i]);
        for (size_t col = 0; col < 4; ++col)
            PutAt(h, headercheck::kSrowOffset + 16 * i + 4 * col, t.srow[i][col]);
    }
    std::memcpy(h + 344, "ni1", 4);
    return std::fwrite(h, sizeof h, 1, out) == 1;
}

}  // namespace

int SaveMatrix3DToImg(const char* path, const RGL_Key_info& key, int* flag,
                      const HeapMatrix3D<short>& vol)
{
    return SavePair(path, vol, key.bits == 16, [&](FILE* out, const char* description) {
        return WriteAnalyzeHeader(out, key, description, flag);
    });
}

int SaveMatrix3DToImg(const char* path, const HeapMatrix3D<short>& vol, const VoxelSizes& sizes)
{
    if (sizes.niftiPair)
        return SavePair(path, vol, true, [&](FILE* out, const char* description) {
            return WriteNiftiPairHeader(out, vol, sizes, description);
        });
    const RGL_Key_info key = DefaultKey(vol, sizes);
    // glmin 0 and glmax 65535, unless a value lies below 0: then glmin holds the lowest value and
    // glmax 32767, which marks the data as signed for every reader (this one included).
    int flag[3] = {0, 65535, 1};
    const int lowest = LowestValue(vol);
    if (lowest < 0) {
        flag[0] = lowest;
        flag[1] = kLargestSignedShort;
    }
    return SaveMatrix3DToImg(path, key, flag, vol);
}

int SaveMatrix3DToImg(const char* path, HeapMatrix3D<unsigned char>& vol, const VoxelSizes& sizes)
{
    HeapMatrix3D<short> wide;
    Copy3DMatrix(wide, vol);
    return SaveMatrix3DToImg(path, wide, sizes);
}

bool Load3dDataFile(const char* path, HeapMatrix3D<short>& vol)
{
    if (path == nullptr)
        return false;
    const std::string key = HeapMatrixFile::FormatKeyOfPath(path);
    if (key == "3dm")
        return vol.LoadFromFile(path) && vol.size() > 0;
    if (key == "img" || key == "hdr")
        return ReadImgToMatrix3D(path, vol);
    return false;
}

bool Save3dDataFile(const char* path, HeapMatrix3D<short>& vol, const VoxelSizes& sizes)
{
    return SaveByFormat(path, vol, sizes);
}

bool Save3dDataFile(const char* path, HeapMatrix3D<unsigned char>& vol, const VoxelSizes& sizes)
{
    return SaveByFormat(path, vol, sizes);
}

std::vector<std::string> FilesWrittenFor(const char* path)
{
    if (path == nullptr)
        return {};
    const std::string key = HeapMatrixFile::FormatKeyOfPath(path);
    if (key == "3dm")
        return {path};
    if (key == "img" || key == "hdr") {
        const AnalyzePairNames names = PairNamesForPath(path);
        return {names.header, names.image};
    }
    return {};
}
