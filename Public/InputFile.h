// Reading a file handed in through the one descriptor that the non-blocking, kind-checked open
// of safefiles/ReadOpen.h returned: a FIFO or device cannot block the program, anything but a
// regular file is refused before a byte is read, and no reader opens the name a second time.
#ifndef PUBLIC_INPUTFILE_H
#define PUBLIC_INPUTFILE_H

#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <istream>
#include <memory>
#include <string>

// One file open for reading, as a stdio stream and as an iostream over the same descriptor (a
// reader uses one of the two). Closed when it goes out of scope.
class InputFile
{
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool IsOpen() const { return _file != nullptr; }
    // The name does not exist: what an optional file that is left out looks like. A name that
    // can't be looked up (a folder on its path that may not be searched) is not missing, nor is
    // a link that leads nowhere or in a loop: a name that exists is never read as missing.
    bool Missing() const { return _missing; }
    // Why it did not open, as the rest of a sentence naming the file: "is a folder, not a
    // file", "does not exist", "Permission denied".
    const std::string& Why() const { return _why; }
    std::FILE* File() { return _file; }
    std::istream& Stream() { return _stream; }
    // The file's length in bytes, from the open descriptor; -1 when it is not open.
    long long Size() const;

private:
    std::FILE* _file = nullptr;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> _buffer;
    std::istream _stream;
    std::string _why;
    bool _missing = false;
};

// The sentence with which a file of a model directory that cannot be read as a regular file
// (a folder, a FIFO, a device, one without permission) is refused, whichever reader meets it:
// "Cannot read a file of the model directory PATH: PATH WHY", one line on standard error.
void PrintModelFileRefusal(const std::string& path, const std::string& why);

// For a model file a reader opened: true when it is open or missing (a missing file is left
// to the reader's own rule); otherwise prints the refusal (a regular file that could not be
// opened as "... cannot be read: Permission denied", a name behind a folder that may not be
// searched as "... cannot be read: Permission denied (the folder F cannot be searched)") and
// returns false.
bool ModelFileOpenedOrMissing(const InputFile& file, const std::string& path);

// For a model file that a reader below opens by name (through InputFile): true when the name
// is missing or a regular file this process may read; otherwise prints the refusal ("... is a
// folder, not a file", "... cannot be read: Permission denied", with the folder that may not
// be searched when that is why, or "... leads to F, which does not exist" for a link that
// leads nowhere: a model's stage is never left out for a file that cannot be read) and
// returns false. Nothing is opened, so the reader's own open is the only one.
bool ModelFileIsRegularOrMissing(const std::string& path);

// The line (from 1) of the first NUL byte of an open file, 0 when it holds none (or is not
// open). Read through the descriptor without moving the stream's position.
int LineOfFirstNulByte(InputFile& file);

// For a text model file a reader opened: true when it holds no NUL byte (which would cut a line
// short for the line readers, so that "1 1.5<NUL>garbage" read as "1 1.5"); otherwise prints
// the refusal naming the file and the line and returns false.
bool ModelTextFileHoldsNoNul(InputFile& file, const std::string& path);

#endif
