// Checked, chunked file transfers of the volume library.
#include "volume/fileio.h"

#include "byteorder/byteorder.h"
#include "safefiles/ReadOpen.h"
#include "vol3d/vol3dquery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <climits>
#include <cstring>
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
    // stat follows symbolic links, so a link to a regular file counts as one.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

InputFile::InputFile(const std::string& path) : path_(path)
{
    // A negative descriptor leaves the object closed; isOpen, size and readAt all check fd_.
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
    // Returns -1 when closed or when fstat fails; probeContent turns that into 0.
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
        // Each pread asks for at most kChunk bytes, so a huge request is split into several calls.
        const size_t want = size_t(std::min<int64_t>(bytes - got, kChunk));
        const ssize_t n = ::pread(fd_, out + got, want, off_t(offset + got));
        // An interrupted call is retried without advancing.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // Zero bytes means end of file, so the short count read so far is returned rather than -1.
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

int64_t gzipTrailerSize(const InputFile& file, int64_t sizeOnDisk)
{
    unsigned char trailer[4];
    // The trailer is the file's last four bytes, read little-endian.
    if (sizeOnDisk < 4 || file.readAt(sizeOnDisk - 4, trailer, 4) != 4)
        return -1;
    return int64_t(byteorder::getU32(trailer));
}

bool holdsGzipData(const InputFile& file)
{
    unsigned char magic[2] = {0, 0};
    const bool gzipMagic = file.readAt(0, magic, 2) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    // The name alone is enough to read the file through zlib, so a ".gz" file without gzip data
    // fails there as damaged.
    return gzipMagic || hasExtension(file.path(), ".gz");
}

ContentSize probeContent(const InputFile& file)
{
    ContentSize content;
    content.onDisk = std::max<int64_t>(file.size(), 0);
    content.compressed = holdsGzipData(file);
    if (content.compressed)
        content.trailer = gzipTrailerSize(file, content.onDisk);
    return content;
}

int64_t ContentSize::bound() const
{
    if (!compressed)
        return onDisk;
    // Saturates at INT64_MAX instead of overflowing; 1000 bytes on disk give 1032000.
    return onDisk > INT64_MAX / kDeflateMaxRatio ? INT64_MAX : onDisk * kDeflateMaxRatio;
}

namespace {

// Input buffer of a header probe; bulk reads use kZlibBuffer.
constexpr size_t kSmallInput = 16 * 1024;
// 15 is zlib's largest window; adding 16 makes inflate expect and check the gzip header and
// trailer.
constexpr int kGzipWindowBits = 15 + 16;  // zlib's window, gzip wrapper with its checks

}  // namespace

std::string damagedGzipRefusal(const std::string& path)
{
    return "image file " + path +
           " refused: its gzip data are damaged or cut, or followed by bytes that are no whole "
           "gzip member";
}

GzInput::GzInput(const InputFile& file, int64_t bulkBytes)
{
    if (!file.isOpen())
        return;
    compressed_ = holdsGzipData(file);
    if (compressed_) {
        // Reads of more than 256 KiB get the large buffer; smaller reads and header probes get 16
        // KiB.
        input_.resize(bulkBytes > int64_t(kZlibBuffer) ? kZlibBuffer : kSmallInput);
        const int status = inflateInit2(&stream_, kGzipWindowBits);
        if (status == Z_MEM_ERROR)  // zlib's state could not be had
            throw std::bad_alloc();
        if (status != Z_OK)
            return;
    }
    // file_ is set only once zlib is ready, so after a failed inflateInit2 isOpen is false and the
    // destructor skips inflateEnd.
    file_ = &file;
}

GzInput::~GzInput()
{
    if (file_ != nullptr && compressed_)
        inflateEnd(&stream_);
}

size_t GzInput::available(size_t wanted)
{
    if (stream_.avail_in >= wanted)
        return stream_.avail_in;
    // Unconsumed input moves to the buffer's front before the refill is appended behind it, so the
    // bytes zlib still needs stay contiguous.
    if (stream_.avail_in > 0)
        std::memmove(input_.data(), stream_.next_in, stream_.avail_in);
    const int64_t got = file_->readAt(fileOffset_, input_.data() + stream_.avail_in,
                                      int64_t(input_.size() - stream_.avail_in));
    if (got > 0) {
        fileOffset_ += got;
        stream_.avail_in += uInt(got);
    }
    stream_.next_in = input_.data();
    return stream_.avail_in;
}

void GzInput::nextMember()
{
    // Two bytes are needed to check the gzip magic of a following member; no bytes at all is a
    // clean end of data.
    const size_t left = available(2);
    if (left == 0)
        state_ = State::Ended;
    else if (left < 2 || stream_.next_in[0] != 0x1f || stream_.next_in[1] != 0x8b ||
             inflateReset(&stream_) != Z_OK)
        state_ = State::Damaged;
}

int64_t GzInput::inflateInto(unsigned char* out, int64_t bytes)
{
    int64_t total = 0;
    while (total < bytes && state_ == State::Inflating) {
        if (available(1) == 0) {
            state_ = State::Damaged;  // the file ends inside a member or its trailer
            break;
        }
        stream_.next_out = out + total;
        // avail_out is an unsigned int, so each inflate call is capped at kChunk bytes.
        stream_.avail_out = uInt(std::min<int64_t>(bytes - total, kChunk));
        const uInt room = stream_.avail_out;
        const int status = inflate(&stream_, Z_NO_FLUSH);
        // What inflate produced is counted even when it also reports an error.
        total += int64_t(room - stream_.avail_out);
        if (status == Z_MEM_ERROR)
            throw std::bad_alloc();
        // After a member ends, nextMember sets Ended or Damaged, or resets for a further member.
        // Ended stops the loop with a possibly short count.
        if (status == Z_STREAM_END)
            nextMember();
        else if (status != Z_OK)
            state_ = State::Damaged;
    }
    // Damage met after everything asked for was delivered shows in the next read.
    return state_ == State::Damaged && total < bytes ? -1 : total;
}

int64_t GzInput::read(void* buffer, int64_t bytes)
{
    if (file_ == nullptr || bytes < 0)
        return -1;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    const int64_t got =
        compressed_ ? inflateInto(out, bytes) : file_->readAt(position_, out, bytes);
    if (got > 0)
        position_ += got;
    return got;
}

bool GzInput::restart()
{
    // Rewinds zlib and drops buffered input, so decompression starts again at the file's first
    // byte.
    if (inflateReset(&stream_) != Z_OK)
        return false;
    stream_.avail_in = 0;
    fileOffset_ = 0;
    position_ = 0;
    state_ = State::Inflating;
    return true;
}

bool GzInput::seek(int64_t offset)
{
    if (file_ == nullptr || offset < 0)
        return false;
    if (!compressed_) {
        // For a plain file only the position moves; an offset past the end shows up later as a
        // short read.
        position_ = offset;
        return true;
    }
    // A backward seek in gzip data restarts from the beginning; a forward seek decompresses and
    // discards up to the offset.
    if (offset < position_ && !restart())
        return false;
    unsigned char skipped[4096];
    while (position_ < offset) {
        const int64_t got = read(skipped, std::min<int64_t>(offset - position_, sizeof skipped));
        if (got <= 0)
            return false;
    }
    return true;
}

}  // namespace vol3d_detail

ozstream::ozstream(int fd, int level)
{
    char mode[4] = {'w', 'b', '\0', '\0'};
    // Levels outside 0..9 leave the mode as "wb", which uses zlib's default level.
    if (level >= 0 && level <= 9)
        mode[2] = static_cast<char>('0' + level);
    file = fd >= 0 ? gzdopen(fd, mode) : nullptr;
    if (file != nullptr)
        gzbuffer(file, vol3d_detail::kZlibBuffer);
    else if (fd >= 0)
        ::close(fd);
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
        // A short or failed gzwrite marks the stream failed for good, so later writes and close
        // report false.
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
    // file is cleared so the destructor does not close it a second time.
    file = nullptr;
    return ok;
}
