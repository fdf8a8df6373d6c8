/*
 * Reads a model settings file into an OVQ_ModelSettings and checks what was read. ApplySettingLine
 * splits each line at its first colon, trims the key, and hands the value text to SetInt or
 * SetBox. These parse with NextInt and record a value together with a Read or Malformed state.
 * ReadModelSettings only fills the entries; CheckModelSettings must run afterwards to print one
 * line for each unreadable, missing or out-of-range value, and it returns false when there was
 * any.
 */
#include "segmentation/ovqModelSettings.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Public/mcPublic.h"

namespace {

// Reads the next integer of text as "%d" would (blanks skipped, optional sign); false when
// there is none or it does not fit an int.
bool NextInt(const char*& text, int& value)
{
    // strtol skips leading blanks and takes an optional sign. errno is cleared first because
    // strtol sets it only on overflow, so a stale ERANGE would otherwise refuse a good number.
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // The int bounds catch values that fit a long but not an int where long is wider. For example,
    // 3000000000 is refused here rather than truncated.
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    // Moving text past the digits lets consecutive calls read successive numbers, which SetBox
    // relies on.
    text = end;
    return true;
}

// Text after the first integer is ignored, so " 5 extra" reads 5. On a malformed value the
// previous value is kept and only the state changes.
void SetInt(OVQ_SettingEntry<int>& entry, const char* value)
{
    int v;
    if (NextInt(value, v)) {
        entry.value = v;
        entry.state = OVQ_SettingState::Read;
    } else {
        entry.state = OVQ_SettingState::Malformed;
    }
}

// All six integers must be present, in the line's order. With "1 2 3 4 5" the sixth read fails,
// the state becomes Malformed, and the stored box is left as it was.
void SetBox(OVQ_SettingEntry<Rect3D<int>>& entry, const char* value)
{
    int b[6];
    for (int& v : b)
        if (!NextInt(value, v)) {
            entry.state = OVQ_SettingState::Malformed;
            return;
        }
    entry.value.Set(b[0], b[1], b[2], b[3], b[4], b[5]);
    entry.state = OVQ_SettingState::Read;
}

// A malformed entry is always a fault. An absent one is a fault only when the caller marks the key
// as required.
template <class T>
bool Reported(const std::string& path, const OVQ_SettingEntry<T>& entry, const char* key,
              bool required)
{
    if (entry.state == OVQ_SettingState::Malformed) {
        std::printf("setting file %s: unreadable %s value\n", path.c_str(), key);
        return true;
    }
    if (required && entry.state == OVQ_SettingState::Absent) {
        std::printf("setting file %s: no %s line\n", path.c_str(), key);
        return true;
    }
    return false;
}

// Only an entry in the Read state is range-checked, so an absent or malformed value does not get a
// second message here.
bool OutOfRange(const std::string& path, const OVQ_SettingEntry<int>& entry, const char* key,
                int low, int high)
{
    if (entry.state != OVQ_SettingState::Read || (entry.value >= low && entry.value <= high))
        return false;
    std::printf("setting file %s: %s %d is outside %d..%d\n", path.c_str(), key, entry.value, low,
                high);
    return true;
}

// True when the width, height and depth of a box with non-negative bounds fit an int.
bool ExtentsFitInt(const Rect3D<int>& b)
{
    // The differences are taken in 64 bits so that right minus left cannot overflow. A box from 0
    // to INT_MAX gives INT_MAX, which is refused.
    return int64_t(b.right()) - b.left() < INT_MAX && int64_t(b.bottom()) - b.top() < INT_MAX &&
           int64_t(b.back()) - b.front() < INT_MAX;
}

}  // namespace

void ApplySettingLine(const char* line, OVQ_ModelSettings& settings)
{
    // Lines without a colon are ignored. Because the split is at the first colon, the value may
    // itself contain colons. Unknown keys are dropped, and a repeated key overwrites the earlier
    // line's state.
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr)
        return;
    const std::string key = CutBlank(std::string(line, colon));
    // The value keeps its leading blanks and trailing newline. NextInt skips the blanks and stops
    // before the newline.
    const char* value = colon + 1;
    if (key == "ModelType")
        SetInt(settings.modelType, value);
    else if (key == "NumberofClasses")
        SetInt(settings.numClasses, value);
    else if (key == "Radius")
        SetInt(settings.radius, value);
    else if (key == "Sub-volume")
        SetBox(settings.subVolume, value);
    else if (key == "IntensityType")
        SetInt(settings.intensityType, value);
    else if (key == "ClassifierVersion")
        SetInt(settings.classifierVersion, value);
}

bool ReadModelSettings(const std::string& path, OVQ_ModelSettings& settings)
{
    // The only failure is a file that cannot be opened; the contents never make this return false.
    FILE* file = std::fopen(path.c_str(), "rt");
    if (file == nullptr)
        return false;
    // fgets reads a line longer than kSettingLinePiece characters in pieces. Each piece is applied
    // as a line of its own, so a continuation piece that holds a colon is parsed as a key.
    char line[kSettingLinePiece + 1];
    while (std::fgets(line, sizeof line, file) != nullptr)
        ApplySettingLine(line, settings);
    std::fclose(file);
    return true;
}

bool CheckModelSettings(const std::string& path, const OVQ_ModelSettings& settings)
{
    // Model types 1 to 3 make NumberofClasses and Radius required, and switch on the range and box
    // checks below.
    const bool discriminative = settings.modelType.state == OVQ_SettingState::Read &&
                                settings.modelType.value >= 1 && settings.modelType.value <= 3;
    // Every check runs, so that one message names every fault of the file.
    bool faulty = Reported(path, settings.modelType, "ModelType", true);
    faulty |= Reported(path, settings.numClasses, "NumberofClasses", discriminative);
    faulty |= Reported(path, settings.radius, "Radius", discriminative);
    faulty |= Reported(path, settings.subVolume, "Sub-volume", false);
    faulty |= Reported(path, settings.intensityType, "IntensityType", false);
    faulty |= Reported(path, settings.classifierVersion, "ClassifierVersion", false);
    faulty |= OutOfRange(path, settings.intensityType, "IntensityType", 0, kMaxIntensityType);
    if (discriminative) {
        faulty |= OutOfRange(path, settings.numClasses, "NumberofClasses", 1, kMaxModelClasses);
        faulty |= OutOfRange(path, settings.radius, "Radius", 0, kMaxModelRadius);
        // The box is checked from its stored value whatever its state, so a file without a
        // Sub-volume line is judged by the entry's initial box.
        const Rect3D<int>& b = settings.subVolume.value;
        if (b.left() < 0 || b.top() < 0 || b.front() < 0 || b.right() < b.left() ||
            b.bottom() < b.top() || b.back() < b.front() || !ExtentsFitInt(b)) {
            std::printf("setting file %s: Sub-volume %d %d %d %d %d %d is not a box of voxels\n",
                        path.c_str(), b.left(), b.top(), b.front(), b.right(), b.bottom(),
                        b.back());
            faulty = true;
        }
    }
    return !faulty;
}
