// Checked, chunked file transfers of the volume library.
#include "volume/fileio.h"

#include "byteorder/byteorder.h"
#include "safefiles/ReadOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <climits>
#include <new>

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

InputFile::InputFile(const std::string& path) : path_(path)
{
    fd_ = safefiles::OpenRegularForReading(path, why_);
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t InputFile::size() const
{
    struct stat info;
    if (fd_ < 0 || ::fstat(fd_, &info) != 0)
        return -1;
    return int64_t(info.st_size);
}

int64_t InputFile::readAt(int64_t offset, void* buffer, int64_t bytes) const
{
    if (fd_ < 0 || offset < 0 || bytes < 0)
        return -1;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int64_t got = 0;
    while (got < bytes) {
        const size_t want = size_t(std::min<int64_t>(bytes - got, kChunk));
        const ssize_t n = ::pread(fd_, out + got, want, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

int64_t gzipTrailerSize(const InputFile& file, int64_t sizeOnDisk)
{
    unsigned char trailer[4];
    if (sizeOnDisk < 4 || file.readAt(sizeOnDisk - 4, trailer, 4) != 4)
        return -1;
    return int64_t(byteorder::getU32(trailer));
}

ContentSize probeContent(const InputFile& file)
{
    ContentSize content;
    content.onDisk = std::max<int64_t>(file.size(), 0);
    unsigned char magic[2] = {0, 0};
    content.compressed = content.onDisk >= 2 && file.readAt(0, magic, 2) == 2 && magic[0] == 0x1f &&
                         magic[1] == 0x8b;
    if (content.compressed)
        content.trailer = gzipTrailerSize(file, content.onDisk);
    return content;
}

int64_t ContentSize::bound() const
{
    if (!compressed)
        return onDisk;
    return onDisk > INT64_MAX / kDeflateMaxRatio ? INT64_MAX : onDisk * kDeflateMaxRatio;
}

GzInput::GzInput(const InputFile& file, int64_t bulkBytes)
{
    if (!file.isOpen())
        return;
    // zlib closes the descriptor it was given; the duplicate shares the offset, set here.
    const int fd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return;
    }
    // With a constant mode, zlib refuses only for lack of memory.
    if ((file_ = gzdopen(fd, "rb")) == nullptr) {
        ::close(fd);
        throw std::bad_alloc();
    }
    if (bulkBytes > int64_t(kZlibBuffer))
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
            return failure();
        total += got;
        if (got < want)
            return damaged() ? failure() : total;
    }
    return total;
}

int64_t GzInput::failure() const
{
    int error = Z_OK;
    gzerror(file_, &error);
    if (error == Z_MEM_ERROR)  // zlib's buffers could not be had
        throw std::bad_alloc();
    return -1;
}

bool GzInput::damaged() const
{
    int error = Z_OK;
    gzerror(file_, &error);
    return error != Z_OK;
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
