#include "Public/OutputFiles.h"

#include <cstdio>
#include <ostream>
#include <streambuf>

#include "safefiles/PathIdentity.h"
#include "safefiles/ReadOpen.h"
#include "safefiles/WriteFile.h"

namespace {

// A C++ output stream onto the stream of the temporary's held descriptor (the stdio buffer
// serves it), so that no byte goes to the temporary's name.
class StdioOutputBuffer : public std::streambuf
{
public:
    explicit StdioOutputBuffer(std::FILE* out) : m_out(out) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        return std::fputc(c, m_out) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), m_out));
    }
    int sync() override { return std::fflush(m_out) == 0 ? 0 : -1; }

private:
    std::FILE* m_out;
};

safefiles::WriteToStream StreamWriter(const WriteToOutput& write)
{
    return [&write](std::FILE* out) {
        StdioOutputBuffer buffer(out);
        std::ostream stream(&buffer);
        const bool written = write(stream);
        stream.flush();
        return written && !stream.fail();
    };
}

safefiles::WriteToStream BytesWriter(const std::string& bytes)
{
    return [&bytes](std::FILE* out) {
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    };
}

// What a regular file holds; "" for anything else: a device or FIFO is not read (it may never
// end), and a folder is refused by the write that follows. False with the reason when a
// regular file cannot be read.
bool ReadEarlierContent(const std::string& path, std::string& content, std::string& why)
{
    content.clear();
    if (safefiles::KindOf(path) != safefiles::FileKind::Regular)
        return true;
    std::FILE* in = safefiles::OpenRegularFileForReading(path, why);
    if (in == nullptr)
        return false;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        content.append(buffer, got);
    const bool read = std::ferror(in) == 0;
    if (std::fclose(in) != 0 || !read) {
        why = "its earlier content cannot be read";
        return false;
    }
    return true;
}

}  // namespace

bool WriteMemberFromStream(safefiles::FileSet& set, const std::string& finalName,
                           const WriteToOutput& write)
{
    if (finalName.empty())
        return false;
    return safefiles::WriteMember(set, finalName, StreamWriter(write));
}

bool WriteFileFromStream(const std::string& path, const WriteToOutput& write)
{
    if (path.empty())
        return false;
    return safefiles::WriteFile(path, StreamWriter(write));
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    return !path.empty() && safefiles::WriteFile(path, BytesWriter(bytes));
}

bool WriteMemberBytes(safefiles::FileSet& set, const std::string& finalName,
                      const std::string& bytes)
{
    return !finalName.empty() && safefiles::WriteMember(set, finalName, BytesWriter(bytes));
}

bool AppendToFile(const std::string& path, const std::string& text)
{
    std::string whole;
    std::string why;
    if (!ReadEarlierContent(path, whole, why)) {
        std::printf("Cannot append to %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    return WriteFileBytes(path, whole + text);
}
