// The suffix rule of Analyze names.
#include "registration/rgl_probe.h"
#include "io/file_names.h"

#include <cstring>

namespace {

// Exact match only: the length must be 4, so ".image" or ".im" never count. The comparison is case
// sensitive, so ".IMG" stays.
bool is_analyze_suffix(const char* dot, size_t length)
{
    return length == 4 && (std::strncmp(dot, ".img", 4) == 0 || std::strncmp(dot, ".hdr", 4) == 0);
}

// Position of the last '.' in [begin, end), or null.
const char* last_dot(const char* begin, const char* end)
{
    // Scans backward from `end`, so the dot found is the last one. `p - 1` is tested only while `p
    // > begin`, which never reads before `begin`.
    for (const char* p = end; p > begin; --p)
        if (p[-1] == '.')
            return p - 1;
    return nullptr;
}

}  // namespace

size_t rgl_detail::clipped_length(const char* filename)
{
    const size_t length = std::strlen(filename);
    const char* end = filename + length;
    const char* slash = std::strrchr(filename, '/');
    const char* component = slash ? slash + 1 : filename;
    const char* dot = last_dot(component, end);
    // A name with no dot, or whose only candidate dot opens the last path component (".img"
    // alone), keeps its full length.
    if (dot == nullptr || dot == component)
        return length;
    if (std::strcmp(dot, ".gz") == 0) {
        // The inner suffix is searched only before ".gz". For "a.img.gz" that is ".img", and the
        // result is 1; for "a.gz" there is no inner dot, so nothing is clipped.
        const char* inner = last_dot(component, dot);
        if (inner == nullptr || inner == component || !is_analyze_suffix(inner, dot - inner))
            return length;
        return inner - filename;
    }
    // Example: "scan.hdr" has its dot at 4, so 4 is returned. "scan.nii" is kept whole.
    return is_analyze_suffix(dot, end - dot) ? static_cast<size_t>(dot - filename) : length;
}

void RGL_clip_suffix(char* filename)
{
    filename[rgl_detail::clipped_length(filename)] = '\0';
}
