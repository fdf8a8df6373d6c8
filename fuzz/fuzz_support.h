// Helpers of the fuzz targets. The readers take file names, so each input is written to files
// in a directory of the fuzzing process. Seed inputs are made by the project's own writers:
// a target names its seed writer with NEURAKIT_FUZZ_SEED_WRITER, and fuzz/run.sh runs every
// target once with NEURAKIT_FUZZ_SEEDS set to its corpus directory before fuzzing it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <zlib.h>

namespace fuzz_support {

using Bytes = std::vector<uint8_t>;

// A directory of this process under TMPDIR (or /tmp), removed when the process ends normally.
class WorkDirectory
{
public:
    WorkDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/neurakit_fuzz.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = name.data();
    }
    ~WorkDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline const std::string& WorkDir()
{
    static WorkDirectory directory;
    return directory.path();
}

inline std::string WorkFile(const std::string& name)
{
    return WorkDir() + "/" + name;
}

// Empties the work directory, so that no file of an earlier input is found by name rules.
inline void ClearWorkDir()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(WorkDir(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    WriteFile(path, bytes.data(), bytes.size());
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool IsGzip(const uint8_t* data, size_t size)
{
    return size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
}

// Writes `data` gzip-compressed (a single member whose trailer holds the true length). A small
// window keeps zlib's working memory, allocated per input, small.
inline void WriteGzip(const std::string& path, const uint8_t* data, size_t size)
{
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + 9, 1, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    Bytes out(deflateBound(&stream, static_cast<uLong>(size)) + 32);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (done)
        WriteFile(path, out);
}

// The decompressed content of a gzip (or plain) file.
inline Bytes ReadGzip(const std::string& path)
{
    Bytes out;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr)
        return out;
    unsigned char chunk[65536];
    int got = 0;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    gzclose(file);
    return out;
}

// Splits an input into a leading record of `head` bytes (shorter when the input is) and the rest.
inline void Split(const uint8_t* data, size_t size, size_t head, Bytes& first, Bytes& rest)
{
    const size_t cut = size < head ? size : head;
    first.assign(data, data + cut);
    rest.assign(data + cut, data + size);
}

inline Bytes Concatenate(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Empties the work directory and writes the input there under `name`; the file's path.
inline std::string TakeInput(const std::string& name, const uint8_t* data, size_t size)
{
    ClearWorkDir();
    const std::string path = WorkFile(name);
    WriteFile(path, data, size);
    return path;
}

// Empties the work directory and writes an input made of an Analyze header (its first 348
// bytes) and image as the pair `base`.hdr and `base`.img, or `base`.img.gz when the image
// starts with the gzip magic and the reader takes compressed images; the path of `base`.
inline std::string TakeAnalyzePair(const std::string& base, const uint8_t* data, size_t size,
                                   bool compressedImages = true)
{
    constexpr size_t kHeaderSize = 348;
    ClearWorkDir();
    Bytes header, image;
    Split(data, size, kHeaderSize, header, image);
    const std::string path = WorkFile(base);
    WriteFile(path + ".hdr", header);
    WriteFile(path + (compressedImages && IsGzip(image.data(), image.size()) ? ".img.gz" : ".img"),
              image);
    return path;
}

// Runs the seed writer and ends the process when NEURAKIT_FUZZ_SEEDS names a directory.
inline void WriteSeedsIfAsked(void (*writer)(const std::string& dir))
{
    const char* dir = std::getenv("NEURAKIT_FUZZ_SEEDS");
    if (dir == nullptr || *dir == '\0')
        return;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    writer(dir);
    std::exit(0);  // runs the destructors, which remove the work directory
}

}  // namespace fuzz_support

#define NEURAKIT_FUZZ_SEED_WRITER(writer)              \
    extern "C" int LLVMFuzzerInitialize(int*, char***) \
    {                                                  \
        fuzz_support::WriteSeedsIfAsked(writer);       \
        return 0;                                      \
    }
