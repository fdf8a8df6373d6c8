// Owned string, text trimming and splitting, path-name helpers and directory listing.
#include "Public/mcPublic.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "safefiles/WriteFile.h"

// ---------------------------------------------------------------- McString

McString::McString(const char* s)
{
    CopyFrom(s);
}

McString::McString(const McString& other)
{
    CopyFrom(other.m_text);
}

McString::~McString()
{
    Free();
}

McString& McString::operator=(const char* s)
{
    // Copy before freeing: s may point into this string's own text.
    McString copy(s);
    std::swap(m_text, copy.m_text);
    return *this;
}

McString& McString::operator=(const McString& other)
{
    if (this == &other)
        return *this;
    Free();
    CopyFrom(other.m_text);
    return *this;
}

void McString::Free()
{
    delete[] m_text;
    m_text = nullptr;
}

int McString::Length() const
{
    return m_text ? static_cast<int>(std::strlen(m_text)) : 0;
}

void McString::CopyFrom(const char* s)
{
    if (!s)
        return;
    const size_t n = std::strlen(s);
    m_text = new char[n + 1];
    std::memcpy(m_text, s, n + 1);
}

// ---------------------------------------------------------------- helpers

namespace {

// Copies text into a caller buffer of dstSize bytes; an empty result and false when it
// does not fit.
bool CopyToBuffer(char* dst, size_t dstSize, const std::string& text)
{
    if (!dst || dstSize == 0)
        return false;
    if (text.size() >= dstSize) {
        dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return true;
}

// Overwrites a buffer with a text that is never longer than the buffer's current content.
void OverwriteInPlace(char* buffer, const std::string& shorterText)
{
    std::memcpy(buffer, shorterText.c_str(), shorterText.size() + 1);
}

void SplitWord(std::string& dst, std::string& src, char ch, bool keepRest, bool atLast)
{
    if (src.empty())
        return;
    const size_t pos = atLast ? src.rfind(ch) : src.find(ch);
    std::string word;
    if (pos != std::string::npos) {
        word = src.substr(0, pos);
        if (keepRest)
            src = src.substr(pos + 1);
    }
    dst = CutBlank(word);
}

bool SplitWordInBuffer(char* dst, size_t dstSize, char* src, char ch, bool keepRest, bool atLast)
{
    if (!dst || !src || src[0] == '\0')
        return true;
    std::string word;
    std::string source = src;
    SplitWord(word, source, ch, keepRest, atLast);
    if (keepRest)
        OverwriteInPlace(src, source);
    return CopyToBuffer(dst, dstSize, word);
}

// Trimmed text before the last sep of text; empty when text holds no sep.
std::string FolderPartBefore(const std::string& text, char sep)
{
    std::string part;
    std::string scratch = text;
    GetLastWord(part, scratch, sep, false);
    return part;
}

// Text after the last sep of text, untrimmed; the whole text when it holds no sep.
std::string NameAfterLast(const std::string& text, char sep)
{
    const size_t pos = text.rfind(sep);
    return pos == std::string::npos ? text : text.substr(pos + 1);
}

}  // namespace

// ---------------------------------------------------------------- trimming

std::string CutHeadBlank(const std::string& src)
{
    const size_t first = src.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : src.substr(first);
}

std::string CutEndBlank(const std::string& src)
{
    const size_t last = src.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : src.substr(0, last + 1);
}

std::string CutBlank(const std::string& src)
{
    return CutHeadBlank(CutEndBlank(src));
}

bool CutBlank(char* dst, size_t dstSize, const char* src)
{
    if (!dst || !src)
        return true;
    return CopyToBuffer(dst, dstSize, CutBlank(std::string(src)));
}

// ---------------------------------------------------------------- key and value

char* GetValue(char* line)
{
    if (!line)
        return line;
    char* colon = std::strchr(line, ':');
    if (!colon)
        return line;
    char* value = colon + 1;
    while (*value == ' ')
        ++value;
    for (char* p = colon + std::strlen(colon) - 1; p > colon && (*p == '\n' || *p == ' '); --p)
        *p = '\0';
    return value;
}

std::string GetValue(const std::string& line)
{
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    return GetValue(buffer.data());
}

std::string GetValue(const char* line)
{
    return line ? GetValue(std::string(line)) : std::string();
}

// ---------------------------------------------------------------- splitting

void GetFirstWord(std::string& dst, std::string& src, char ch, bool keepRest)
{
    SplitWord(dst, src, ch, keepRest, false);
}

void GetLastWord(std::string& dst, std::string& src, char ch, bool keepRest)
{
    SplitWord(dst, src, ch, keepRest, true);
}

bool GetFirstWord(char* dst, size_t dstSize, char* src, char ch, bool keepRest)
{
    return SplitWordInBuffer(dst, dstSize, src, ch, keepRest, false);
}

bool GetLastWord(char* dst, size_t dstSize, char* src, char ch, bool keepRest)
{
    return SplitWordInBuffer(dst, dstSize, src, ch, keepRest, true);
}

// ---------------------------------------------------------------- file names

std::string RemoveFileExtension(const std::string& name)
{
    std::string part = FolderPartBefore(name, '.');
    return part.empty() ? name : part;
}

bool RemoveFileExtension(char* dst, size_t dstSize, const char* name)
{
    return CopyToBuffer(dst, dstSize, RemoveFileExtension(std::string(name ? name : "")));
}

std::string GetFileNameOnly(const std::string& path)
{
    // The extension is cut first, so a '.' in a folder name cuts there.
    std::string stem = FolderPartBefore(path, '.');
    if (stem.empty())
        stem = path;

    // The separator with the longer folder part before it wins, ties going to '\'; a '/'
    // that stands first (a file in the root folder) still counts when there is no '\'.
    const std::string slashPart = FolderPartBefore(stem, '/');
    const std::string backPart = FolderPartBefore(stem, '\\');
    const bool hasSlash = stem.find('/') != std::string::npos;
    const bool hasBackslash = stem.find('\\') != std::string::npos;
    const bool useSlash = backPart.size() < slashPart.size() || (hasSlash && !hasBackslash);
    return NameAfterLast(stem, useSlash ? '/' : '\\');
}

bool GetFileNameOnly(char* dst, size_t dstSize, const char* path)
{
    return CopyToBuffer(dst, dstSize, GetFileNameOnly(std::string(path ? path : "")));
}

// ---------------------------------------------------------------- numbers

std::string DoubleToString(double x)
{
    const double a = std::fabs(x);
    // Written so that NaN takes the exponent form as well.
    const bool plain = a <= 1e10 && a >= 1e-10;
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, plain ? "%.7f" : "%5.3e", x);
    return buffer;
}

namespace {

// atoi without its undefined behaviour: out-of-range values saturate.
int ParseIntLikeAtoi(const std::string& word)
{
    const long v = std::strtol(word.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

bool GetFirstStr(int& value, std::string& line)
{
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos)
        start = line.size();
    const size_t end = line.find(' ', start);
    if (end == std::string::npos) {
        value = ParseIntLikeAtoi(line.substr(start));
        return false;
    }
    value = ParseIntLikeAtoi(line.substr(start, end - start));
    line = line.substr(end + 1);
    return true;
}

bool GetFirstStr(int* value, char* line)
{
    if (!value || !line)
        return false;
    std::string text = line;
    const bool ended = GetFirstStr(*value, text);
    if (ended)
        OverwriteInPlace(line, text);
    return ended;
}

// ---------------------------------------------------------------- files

void GetAllFiles(const std::string& dir, const std::string& suffix, std::vector<McString>& out)
{
    out.clear();
    if (suffix.empty())
        return;
    DIR* handle = opendir(dir.c_str());
    if (!handle) {
        if (errno == ENOMEM)
            throw std::bad_alloc();  // memory ran out: not a folder without such files
        return;
    }
    // Closed however the listing ends, memory running out included.
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(handle, closedir);
    while (const dirent* entry = readdir(handle)) {
        const size_t nameLength = std::strlen(entry->d_name);
        if (nameLength <= suffix.size())
            continue;
        if (std::memcmp(entry->d_name + nameLength - suffix.size(), suffix.data(), suffix.size()) !=
            0)
            continue;
        const std::string path = dir + "/" + entry->d_name;
        out.push_back(McString(path.c_str()));
    }
}

void PrintOutResults(const char* text)
{
    if (!text)
        return;
    safefiles::AppendToLog("printf.txt", text);
}

void ReplaceSlashCharacter(char* path)
{
    if (!path)
        return;
    for (char* p = path; *p; ++p)
        if (*p == '\\')
            *p = '/';
}

void ReplaceSlashCharacter(std::string& path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
}

bool DoesFileExist(const char* path)
{
    if (!path)
        return false;
    // Asked without opening: opening a FIFO for reading would wait for a writer.
    return access(path, R_OK) == 0;
}

bool DoesFileExist(const std::string& path)
{
    return DoesFileExist(path.c_str());
}
