/*
 * Builds path strings from a directory and a name, and copies names into fixed-size buffers only
 * when they fit with their terminator.
 */
#include "segmentation/ovqNames.h"

#include <cstdio>
#include <cstring>

std::string PathIn(const char* dir, const char* name)
{
    std::string path = dir != nullptr ? dir : "";
    path += '/';
    path += name;
    return path;
}

std::string Slashed(std::string path)
{
    ReplaceSlashCharacter(path);
    return path;
}

const char* TextOf(const McString& s)
{
    return s.String() != nullptr ? s.String() : "";
}

bool CopyName(char* dst, size_t dstSize, const char* src, const char* what)
{
    const size_t length = std::strlen(src);
    // length + 1 counts the terminator. With dstSize 8, at most 7 characters are accepted.
    if (length + 1 > dstSize) {
        std::printf("the value of %s is longer than %zu characters\n", what, dstSize - 1);
        return false;
    }
    std::memcpy(dst, src, length + 1);
    return true;
}
