// Writing files so that a failed write leaves nothing behind: each file is written under a
// temporary name beside its final name and renamed into place once every file of the set is
// complete.
#ifndef IMG_FILESREPLACEDTOGETHER_H
#define IMG_FILESREPLACEDTOGETHER_H

#include <string>
#include <vector>

// A set of files written under temporary names and renamed into place together; whatever has
// not been renamed when the object ends is removed.
class FilesReplacedTogether
{
public:
    FilesReplacedTogether() = default;
    FilesReplacedTogether(const FilesReplacedTogether&) = delete;
    FilesReplacedTogether& operator=(const FilesReplacedTogether&) = delete;
    ~FilesReplacedTogether();

    // Makes a new empty temporary file in the folder of finalName whose name ends like
    // finalName's (the ending decides a volume's format) and returns its name; "" with a
    // message ("cannot open file ... for output") when none can be made.
    std::string Add(const std::string& finalName);
    // Renames the temporaries to their final names in the order they were added. False, with a
    // message, when a rename fails; the set's files then go, those already renamed included.
    bool Commit();

private:
    struct Entry
    {
        std::string temporary;
        std::string final;
    };
    std::vector<Entry> m_entries;
    size_t m_renamed = 0;
};

#endif
