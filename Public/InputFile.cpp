#include "Public/InputFile.h"

#include <sys/stat.h>

#include <ios>

#include "safefiles/PathIdentity.h"
#include "safefiles/ReadOpen.h"

InputFile::InputFile(const std::string& path) : _stream(nullptr)
{
    _file = safefiles::OpenRegularFileForReading(path, _why);
    if (_file == nullptr) {
        _missing = safefiles::KindOf(path) == safefiles::FileKind::Missing;
        _stream.setstate(std::ios::badbit);
        return;
    }
    // The buffer reads the descriptor of _file directly and leaves closing it to fclose.
    _buffer =
        std::make_unique<__gnu_cxx::stdio_filebuf<char>>(_file, std::ios::in | std::ios::binary);
    _stream.rdbuf(_buffer.get());
}

InputFile::~InputFile()
{
    _stream.rdbuf(nullptr);
    _buffer.reset();
    if (_file != nullptr)
        std::fclose(_file);
}

long long InputFile::Size() const
{
    struct stat info = {};
    if (_file == nullptr || fstat(fileno(_file), &info) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

void PrintModelFileRefusal(const std::string& path, const std::string& why)
{
    std::printf("Cannot read a file of the model directory %s: %s %s\n", path.c_str(), path.c_str(),
                why.c_str());
}

bool ModelFileOpenedOrMissing(const InputFile& file, const std::string& path)
{
    if (file.IsOpen() || file.Missing())
        return true;
    PrintModelFileRefusal(path, file.Why());
    return false;
}

bool ModelFileIsRegularOrMissing(const std::string& path)
{
    const safefiles::FileKind kind = safefiles::KindOf(path);
    if (kind == safefiles::FileKind::Missing || kind == safefiles::FileKind::Regular)
        return true;
    PrintModelFileRefusal(path, safefiles::WhyNotRegularFile(path));
    return false;
}
