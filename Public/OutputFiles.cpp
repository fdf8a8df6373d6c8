#include "Public/OutputFiles.h"

#include <cstdio>
#include <fstream>

#include "safefiles/PathIdentity.h"
#include "safefiles/ReadOpen.h"
#include "safefiles/WriteFile.h"

namespace {

bool WriteThroughStream(const std::string& temporary, const WriteToOutput& write)
{
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    const bool written = write(out);
    out.close();
    return written && !out.fail();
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
    return safefiles::WriteMemberByName(set, finalName, [&](const std::string& temporary) {
        return WriteThroughStream(temporary, write);
    });
}

bool WriteFileFromStream(const std::string& path, const WriteToOutput& write)
{
    if (path.empty())
        return false;
    return safefiles::WriteFileByName(
        path, [&](const std::string& temporary) { return WriteThroughStream(temporary, write); });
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
