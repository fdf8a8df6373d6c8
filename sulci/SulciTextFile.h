// Text-file plumbing of the sulcus files: formatted appending to a string, whole-file writing
// with checked writes, and a read handle that knows how much of its file is left.
#ifndef SULCI_SULCITEXTFILE_H
#define SULCI_SULCITEXTFILE_H

// Internal header: sulci_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_SULCI_INTERNALS
#error "internal header of the sulci library: use its public headers instead"
#endif

#include <cstdint>
#include <cstdio>
#include <string>

// Appends printf-formatted text.
void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes text as the whole file at path, through a temporary name put in place only whole
// (Public/OutputFiles.h). False, with a message, when the file cannot be written; an earlier
// file of that name then stays.
bool WriteTextFile(const char* path, const std::string& text);
inline bool WriteTextFile(const std::string& path, const std::string& text)
{
    return WriteTextFile(path.c_str(), text);
}

// A file opened for text reading, closed with the handle.
class TextFileReader
{
public:
    explicit TextFileReader(const char* path);
    ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    bool IsOpen() const { return _file != nullptr; }
    FILE* Get() { return _file; }
    // True when nothing more can be read (looks one character ahead).
    bool AtEnd();
    // Bytes from the read position to the end of the file; -1 when that cannot be told.
    int64_t BytesLeft();

private:
    FILE* _file = nullptr;
};

#endif
