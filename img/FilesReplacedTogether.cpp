// Temporary names beside the final ones, and their renaming into place.
#include "img/FilesReplacedTogether.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Attempts at a free temporary name before giving up.
constexpr int kNameAttempts = 100;

// "folder/.name.part-PID-K.ext" for "folder/name.ext": hidden, in the same folder (so the
// rename stays on one file system) and with the same ending.
std::string TemporaryNameFor(const std::string& finalName, unsigned attempt)
{
    const size_t slash = finalName.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = finalName.substr(0, nameAt);
    const std::string name = finalName.substr(nameAt);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ending = dot == std::string::npos ? std::string() : name.substr(dot);
    return folder + "." + stem + ".part-" + std::to_string(static_cast<long>(getpid())) + "-" +
           std::to_string(attempt) + ending;
}

}  // namespace

FilesReplacedTogether::~FilesReplacedTogether()
{
    for (size_t i = m_renamed; i < m_entries.size(); ++i)
        std::remove(m_entries[i].temporary.c_str());
}

std::string FilesReplacedTogether::Add(const std::string& finalName)
{
    // Numbers go on across calls, so the files of one set never compete for a name.
    static unsigned next = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temporary = TemporaryNameFor(finalName, next++);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            m_entries.push_back({temporary, finalName});
            return temporary;
        }
        if (errno != EEXIST) {
            std::printf("cannot open file %s for output: %s\n", finalName.c_str(),
                        std::strerror(errno));
            return std::string();
        }
    }
    std::printf("cannot open file %s for output: no free temporary name beside it\n",
                finalName.c_str());
    return std::string();
}

bool FilesReplacedTogether::Commit()
{
    for (; m_renamed < m_entries.size(); ++m_renamed) {
        const Entry& entry = m_entries[m_renamed];
        if (std::rename(entry.temporary.c_str(), entry.final.c_str()) != 0) {
            std::printf("cannot put %s in place: %s\n", entry.final.c_str(), std::strerror(errno));
            // The new files already in place go too: a failed set leaves none of its files.
            for (size_t i = 0; i < m_entries.size(); ++i)
                std::remove((i < m_renamed ? m_entries[i].final : m_entries[i].temporary).c_str());
            m_entries.clear();
            m_renamed = 0;
            return false;
        }
    }
    return true;
}
