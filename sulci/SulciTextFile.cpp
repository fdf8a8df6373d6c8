/*
 * Formats printf-style text onto strings, writes a string as a whole file, and wraps a FILE handle
 * that closes itself and can peek ahead or measure the unread rest.
 */
#include "sulci/SulciTextFile.h"

#include <sys/types.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "Public/OutputFiles.h"
#include "safefiles/ReadOpen.h"

void AppendFormat(std::string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf, with no buffer, only measures and consumes its list, so it gets a copy;
    // the second writes length plus the terminator, of which length characters are appended.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A zero or negative length (empty output or an encoding error) appends nothing.
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.append(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
}

bool WriteTextFile(const char* path, const std::string& text)
{
    if (path == nullptr) {
        std::printf("unable to open (no path) for writing\n");
        return false;
    }
    return WriteFileBytes(path, text);
}

TextFileReader::TextFileReader(const char* path)
{
    std::string why;
    if (path != nullptr)
        _file = safefiles::OpenRegularFileForReading(path, why);
}

TextFileReader::~TextFileReader()
{
    if (_file != nullptr)
        std::fclose(_file);
}

bool TextFileReader::AtEnd()
{
    if (_file == nullptr)
        return true;
    const int c = std::fgetc(_file);
    if (c == EOF)
        return true;
    std::ungetc(c, _file);
    return false;
}

int64_t TextFileReader::BytesLeft()
{
    if (_file == nullptr)
        return -1;
    const off_t here = ftello(_file);
    if (here < 0 || fseeko(_file, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(_file);
    // The read position is restored, so BytesLeft does not disturb later reads.
    if (end < 0 || fseeko(_file, here, SEEK_SET) != 0)
        return -1;
    return static_cast<int64_t>(end - here);
}
