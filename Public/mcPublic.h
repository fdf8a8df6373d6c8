// Owned string, text trimming and splitting, path-name helpers and directory listing.
//
// Only the space character counts as a blank. The std::string functions are the cores;
// the char-buffer forms exist for callers that keep fixed buffers: those that can only
// shrink their text work in place, the others take the destination size and leave the
// destination empty (returning false) when the result would not fit.
#ifndef PUBLIC_MCPUBLIC_H
#define PUBLIC_MCPUBLIC_H

#include <cstddef>
#include <string>
#include <vector>

// An owned, zero-terminated text that may be unset (null).
class McString
{
public:
    McString() = default;
    McString(const char* s);
    McString(const McString& other);
    virtual ~McString();

    McString& operator=(const char* s);
    McString& operator=(const McString& other);

    void Free();
    char* String() { return m_text; }
    const char* String() const { return m_text; }
    virtual int Length() const;

private:
    void CopyFrom(const char* s);

    char* m_text = nullptr;
};

// Blank trimming.
std::string CutHeadBlank(const std::string& src);
std::string CutEndBlank(const std::string& src);
std::string CutBlank(const std::string& src);
bool CutBlank(char* dst, size_t dstSize, const char* src);  // dst may equal src

// Value part of a "key: value" line; the whole line when it has no ':'.
std::string GetValue(const std::string& line);
std::string GetValue(const char* line);
char* GetValue(char* line);  // in place, returns a pointer into line

// Split at the first (GetFirstWord) or last (GetLastWord) ch: dst = trimmed text before it,
// or empty when src holds no ch. With keepRest, src becomes the untrimmed text after it.
// An empty src changes nothing.
void GetFirstWord(std::string& dst, std::string& src, char ch, bool keepRest);
void GetLastWord(std::string& dst, std::string& src, char ch, bool keepRest);
bool GetFirstWord(char* dst, size_t dstSize, char* src, char ch, bool keepRest);
bool GetLastWord(char* dst, size_t dstSize, char* src, char ch, bool keepRest);

// Name without its last '.' and what follows (the '.' may stand in a folder name).
std::string RemoveFileExtension(const std::string& name);
bool RemoveFileExtension(char* dst, size_t dstSize, const char* name);

// File name of a path without folder and without its last extension.
std::string GetFileNameOnly(const std::string& path);
bool GetFileNameOnly(char* dst, size_t dstSize, const char* path);

// x printed with "%.7f", or "%5.3e" when |x| > 1e10 or |x| < 1e-10.
std::string DoubleToString(double x);

// First blank-delimited word of line as an integer; true when a blank ended the word, and
// line then holds what follows that blank.
bool GetFirstStr(int& value, std::string& line);
bool GetFirstStr(int* value, char* line);

// Paths "dir/name" of the entries of dir whose names are longer than suffix and end with it
// (case-sensitive), in directory order. An empty suffix or unreadable dir gives none.
void GetAllFiles(const std::string& dir, const std::string& suffix, std::vector<McString>& out);

// Appends text to "printf.txt" in the current directory (the file rewritten whole, as
// Public/OutputFiles.h appends).
void PrintOutResults(const char* text);

// Every '\' becomes '/'.
void ReplaceSlashCharacter(char* path);
void ReplaceSlashCharacter(std::string& path);

// True when path exists and may be read (nothing is opened).
bool DoesFileExist(const char* path);
bool DoesFileExist(const std::string& path);

#endif
