// Checked, chunked file transfers of the volume library.
#include "volume/fileio.h"

#include "byteorder/byteorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>

namespace vol3d_detail {

namespace {

// zlib transfers at most an unsigned int per call; stay well below it.
constexpr int64_t kChunk = int64_t(1) << 30;
// zlib's internal buffer; larger than its default for fewer system calls on big volumes.
constexpr unsigned kZlibBuffer = 256 * 1024;
// The largest expansion deflate can produce is 1032:1.
constexpr int64_t kDeflateMaxRatio = 1032;

}  // namespace

bool regularFileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int64_t fileSizeOnDisk(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return int64_t(info.st_size);
}

int64_t readPlainBytes(const std::string& path, int64_t offset, void* buffer, int64_t bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return -1;
    int64_t got = 0;
    if (fseeko(file, off_t(offset), SEEK_SET) == 0)
        got = int64_t(std::fread(buffer, 1, size_t(bytes), file));
    std::fclose(file);
    return got;
}

int64_t gzipTrailerSize(const std::string& path, int64_t sizeOnDisk)
{
    unsigned char trailer[4];
    if (sizeOnDisk < 4 || readPlainBytes(path, sizeOnDisk - 4, trailer, 4) != 4)
        return -1;
    return int64_t(byteorder::getU32(trailer));
}

ContentSize probeContent(const std::string& path)
{
    ContentSize content;
    content.onDisk = std::max<int64_t>(fileSizeOnDisk(path), 0);
    unsigned char magic[2] = {0, 0};
    content.compressed = content.onDisk >= 2 && readPlainBytes(path, 0, magic, 2) == 2 &&
                         magic[0] == 0x1f && magic[1] == 0x8b;
    if (content.compressed)
        content.trailer = gzipTrailerSize(path, content.onDisk);
    return content;
}

int64_t ContentSize::bound() const
{
    if (!compressed)
        return onDisk;
    return onDisk > INT64_MAX / kDeflateMaxRatio ? INT64_MAX : onDisk * kDeflateMaxRatio;
}

GzInput::GzInput(const std::string& path, int64_t bulkBytes)
{
    file_ = gzopen(path.c_str(), "rb");
    if (file_ != nullptr && bulkBytes > int64_t(kZlibBuffer))
        gzbuffer(file_, kZlibBuffer);
}

GzInput::~GzInput()
{
    if (file_ != nullptr)
        gzclose(file_);
}

int64_t GzInput::read(void* buffer, int64_t bytes)
{
    if (file_ == nullptr || bytes < 0)
        return -1;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int64_t total = 0;
    while (total < bytes) {
        int64_t want = bytes - total < kChunk ? bytes - total : kChunk;
        int got = gzread(file_, out + total, unsigned(want));
        if (got < 0)
            return -1;
        total += got;
        if (got < want)
            break;
    }
    return total;
}

bool GzInput::seek(int64_t offset)
{
    if (file_ == nullptr || offset < 0)
        return false;
    return int64_t(gzseek(file_, z_off_t(offset), SEEK_SET)) == offset;
}

}  // namespace vol3d_detail

ozstream::ozstream(std::string name, int level)
{
    std::string mode = "wb";
    if (level >= 0)
        mode += std::to_string(level);
    file = gzopen(name.c_str(), mode.c_str());
    if (file != nullptr)
        gzbuffer(file, vol3d_detail::kZlibBuffer);
}

ozstream::~ozstream()
{
    if (file != nullptr)
        gzclose(file);
}

bool ozstream::write(const void* buffer, int64_t bytes)
{
    if (file == nullptr || bytes < 0)
        return false;
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    int64_t total = 0;
    while (total < bytes && !failed_) {
        int64_t want = bytes - total < vol3d_detail::kChunk ? bytes - total : vol3d_detail::kChunk;
        int put = gzwrite(file, in + total, unsigned(want));
        if (put <= 0 || put != want)
            failed_ = true;
        total += put > 0 ? put : 0;
    }
    return !failed_;
}

bool ozstream::close()
{
    if (file == nullptr)
        return false;
    bool ok = gzclose(file) == Z_OK && !failed_;
    file = nullptr;
    return ok;
}
