// Analyze 7.5 volumes of the segmentation program and the format dispatch of its volume I/O.
#include "img/ImgIO.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Public/ByteOrder.h"
#include "Public/mcPublic.h"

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
    if (code == RGL_INFO_DIM_ERROR)
        std::printf("WARNING: Illegal dimension\n");
    else if (code == RGL_INFO_SIZE_ERROR)
        std::printf("WARNING: Illegal voxel size\n");
    else if (code != 0)
        std::exit(1);  // the header routine has printed why
    if (code != 0)
        std::printf("WARNING: Note illegal values\n");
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

// True when the open image file holds `needed` bytes; prints the reader's message if not.
static bool ImageHoldsBytes(FILE* file, const char* filename, uint64_t count, uint64_t needed)
{
    const int64_t held = FileBytes(file);
    if (held < 0 || static_cast<uint64_t>(held) < needed) {
        std::printf("file read error\n");
        return false;
    }
    if (count > static_cast<uint64_t>(INT32_MAX)) {
        std::printf("image file %s holds more voxels than a volume can\n", filename);
        return false;
    }
    return true;
}

// 8-bit voxels: the bytes are read into the front of the block and widened from the back,
// so no byte is overwritten before it is used.
static bool ReadEightBitVoxels(FILE* file, short* block, size_t count)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(block);
    if (std::fread(bytes, 1, count, file) != count)
        return false;
    for (size_t i = count; i-- > 0;)
        block[i] = static_cast<short>(bytes[i]);
    return true;
}

// 16-bit voxels, swapped when stored in the other byte order; when any value exceeds 32767
// (unsigned) every value is halved, so the data land in 0..32767.
static bool ReadSixteenBitVoxels(FILE* file, short* block, size_t count, bool swapped)
{
    uint16_t* values = reinterpret_cast<uint16_t*>(block);
    if (std::fread(values, sizeof(uint16_t), count, file) != count)
        return false;
    // The top bit of the union of all values tells whether any exceeds 32767.
    uint16_t allBits = 0;
    if (swapped) {
        for (size_t i = 0; i < count; ++i) {
            values[i] = ByteSwapped(values[i]);
            allBits = static_cast<uint16_t>(allBits | values[i]);
        }
    } else {
        for (size_t i = 0; i < count; ++i)
            allBits = static_cast<uint16_t>(allBits | values[i]);
    }
    if (allBits & 0x8000u)
        for (size_t i = 0; i < count; ++i)
            values[i] = static_cast<uint16_t>(values[i] / 2);
    return true;
}

int ReadImgToMatrix3D(const char* filename, RGL_Key_info key, int* flag, HeapMatrix3D<short>& vol)
{
    FILE* file = std::fopen(filename, "rb");
    if (file == nullptr) {
        std::printf("File open error!");
        return 0;
    }
    const unsigned xDim = key.x_dim & 0xFFFFu, yDim = key.y_dim & 0xFFFFu,
                   zDim = key.z_dim & 0xFFFFu;
    const uint64_t count = static_cast<uint64_t>(xDim) * yDim * zDim;
    const bool eightBit = (key.bits & 0xFFFFu) == 8;
    // Everything that can be told before reading is checked while vol is still untouched.
    if (!ImageHoldsBytes(file, filename, count, count * (eightBit ? 1u : 2u))) {
        std::fclose(file);
        return RGL_READ_IMAGE_FILE_ERROR;
    }
    if (!vol.IsContiguous())
        vol.MatrixFree();
    vol.SetDimension(static_cast<int>(zDim), static_cast<int>(yDim), static_cast<int>(xDim));
    bool read = true;
    if (count > 0) {
        short* block = &vol(0, 0, 0);
        const bool swapped = flag != nullptr && flag[2] != 0;
        read = eightBit ? ReadEightBitVoxels(file, block, static_cast<size_t>(count))
                        : ReadSixteenBitVoxels(file, block, static_cast<size_t>(count), swapped);
    }
    std::fclose(file);
    if (!read) {  // the file failed after its size was checked: keep nothing half-read
        std::printf("file read error\n");
        vol.MatrixFree();
        return RGL_READ_IMAGE_FILE_ERROR;
    }
    return 1;
}

bool ReadImgToMatrix3D(const char* path, HeapMatrix3D<short>& vol)
{
    if (path == nullptr)
        return false;
    const std::string base = RemoveFileExtension(std::string(path));
    int flag[3] = {0, 0, 0};
    const RGL_Key_info key = scanheader((base + ".hdr").c_str(), flag);
    const int result = ReadImgToMatrix3D((base + ".img").c_str(), key, flag, vol);
    return result == 1 && vol.size() > 0;
}

namespace {
// The three file names written for a volume path: header, descrip text and image.
struct AnalyzePairNames
{
    std::string header;
    std::string description;
    std::string image;
};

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
    AnalyzePairNames names{base + ".hdr", base + ".a", base + ".img"};
    ReplaceSlashCharacter(names.header);
    ReplaceSlashCharacter(names.description);
    ReplaceSlashCharacter(names.image);
    return names;
}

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

RGL_Key_info DefaultKey(const HeapMatrix3D<short>& vol)
{
    RGL_Key_info key;
    key.bits = 16;
    key.x_dim = static_cast<unsigned>(vol.Width());
    key.y_dim = static_cast<unsigned>(vol.Height());
    key.z_dim = static_cast<unsigned>(vol.Depth());
    key.x_size = key.y_size = key.z_size = 1.0;
    return key;
}

template <class T>
bool SaveByFormat(const char* path, HeapMatrix3D<T>& vol)
{
    if (path == nullptr)
        return false;
    const std::string key = HeapMatrixFile::FormatKeyOfPath(path);
    bool written = false;
    if (key == "3dm")
        written = vol.SaveToFile(path);
    else if (key == "img" || key == "hdr")
        written = SaveMatrix3DToImg(path, vol) == 1;
    return written && vol.size() > 0;
}
}  // namespace

int SaveMatrix3DToImg(const char* path, const RGL_Key_info& key, int* flag,
                      const HeapMatrix3D<short>& vol)
{
    if (path == nullptr)
        return 0;
    const AnalyzePairNames names = PairNamesForPath(path);
    const RGL_Error headerResult =
        RGL_write_header(names.header.c_str(), &key, names.description.c_str(), flag);
    FILE* file = std::fopen(names.image.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = WriteImageValues(file, vol, key.bits == 16);
    if (std::fclose(file) != 0 || !written) {
        std::printf("file write error writing image %s\n", names.image.c_str());
        return 0;
    }
    return headerResult == 0 ? 1 : 0;
}

int SaveMatrix3DToImg(const char* path, const HeapMatrix3D<short>& vol)
{
    const RGL_Key_info key = DefaultKey(vol);
    int flag[3] = {0, 65535, 1};
    return SaveMatrix3DToImg(path, key, flag, vol);
}

int SaveMatrix3DToImg(const char* path, HeapMatrix3D<unsigned char>& vol)
{
    HeapMatrix3D<short> wide;
    Copy3DMatrix(wide, vol);
    return SaveMatrix3DToImg(path, wide);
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

bool Save3dDataFile(const char* path, HeapMatrix3D<short>& vol)
{
    return SaveByFormat(path, vol);
}

bool Save3dDataFile(const char* path, HeapMatrix3D<unsigned char>& vol)
{
    return SaveByFormat(path, vol);
}
