/*
 * Parses the "key: value" lines of a settings file into typed entries and then checks them. Each
 * entry records whether its key was absent, read or malformed. ReadModelSettings passes each line
 * to ApplySettingLine, which splits it with SplitSettingLine and hands the value to SetInt, SetBox
 * or SetRange. These accept a value only when WholeInts finds its numbers and nothing else. The
 * two checks only look at the states and values that reading left, so reading must come first, and
 * a later line of a key overwrites an earlier one.
 */
#include "appearance/ovqModelSettings.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Public/InputFile.h"
#include "Public/ModelSettingsFile.h"

namespace {

// Reads the next integer of text as "%d" would (blanks skipped, optional sign); false when
// there is none or it does not fit an int.
bool NextInt(const char*& text, int& value)
{
    char* end = nullptr;
    // errno is cleared first so that an ERANGE still set by an earlier call cannot reject a number
    // that fits.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // end == text means no digit was read. The INT_MIN/INT_MAX test matters where long is wider
    // than int: "3000000000" fits a 64-bit long but is refused here.
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    text = end;
    return true;
}

// Reads exactly `count` integers that make up the whole value: only blanks and the line end
// may follow them ("3abc" or "5 6" for one number is no value, not 3 or 5).
bool WholeInts(const char* text, int* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!NextInt(text, values[i]))
            return false;
    // Only blanks and line ends may remain. Reading "5 6" as one int leaves " 6", whose first
    // non-blank is '6', so the value is refused.
    return text[std::strspn(text, " \t\r\n")] == '\0';
}

void SetInt(OVQ_SettingEntry<int>& entry, const char* value)
{
    int v;
    // On failure only the state changes; the value stays as it was.
    if (WholeInts(value, &v, 1)) {
        entry.value = v;
        entry.state = OVQ_SettingState::Read;
    } else {
        entry.state = OVQ_SettingState::Malformed;
    }
}

void SetBox(OVQ_SettingEntry<Rect3D<int>>& entry, const char* value)
{
    int b[6];
    if (!WholeInts(value, b, 6)) {
        entry.state = OVQ_SettingState::Malformed;
        return;
    }
    // The six numbers go to Set in file order: left, top, front, right, bottom, back.
    entry.value.Set(b[0], b[1], b[2], b[3], b[4], b[5]);
    entry.state = OVQ_SettingState::Read;
}

void SetRange(OVQ_SettingEntry<OVQ_IntensityRange>& entry, const char* value)
{
    int r[2];
    if (!WholeInts(value, r, 2)) {
        entry.state = OVQ_SettingState::Malformed;
        return;
    }
    entry.value = {r[0], r[1]};
    entry.state = OVQ_SettingState::Read;
}

template <class T>
bool Reported(const std::string& path, const OVQ_SettingEntry<T>& entry, const char* key,
              bool required)
{
    // A malformed value is reported even for a key that is not required; absence is reported only
    // when required.
    if (entry.state == OVQ_SettingState::Malformed) {
        std::fprintf(stderr, "setting file %s: unreadable %s value\n", path.c_str(), key);
        return true;
    }
    if (required && entry.state == OVQ_SettingState::Absent) {
        std::fprintf(stderr, "setting file %s: no %s line\n", path.c_str(), key);
        return true;
    }
    return false;
}

bool OutOfRange(const std::string& path, const OVQ_SettingEntry<int>& entry, const char* key,
                int low, int high)
{
    // Only values that were read are compared with the range. An absent or malformed entry is left
    // to Reported, so the same key gets no second message.
    if (entry.state != OVQ_SettingState::Read || (entry.value >= low && entry.value <= high))
        return false;
    std::fprintf(stderr, "setting file %s: %s %d is outside %d..%d\n", path.c_str(), key,
                 entry.value, low, high);
    return true;
}

// True when the width, height and depth of a box with non-negative bounds fit an int.
bool ExtentsFitInt(const Rect3D<int>& b)
{
    // The subtraction is done in int64_t so that it cannot overflow. For example, left 0 and right
    // INT_MAX gives a difference of INT_MAX, and that box is refused.
    return int64_t(b.right()) - b.left() < INT_MAX && int64_t(b.bottom()) - b.top() < INT_MAX &&
           int64_t(b.back()) - b.front() < INT_MAX;
}

}  // namespace

void ApplySettingLine(const char* line, OVQ_ModelSettings& settings)
{
    std::string key;
    const char* value = nullptr;
    // A line that does not split into a key and a value leaves the settings unchanged.
    if (!SplitSettingLine(line, key, value))
        return;
    if (key == kKeyModelType)
        SetInt(settings.modelType, value);
    else if (key == kKeyNumberOfClasses)
        SetInt(settings.numClasses, value);
    else if (key == kKeyRadius)
        SetInt(settings.radius, value);
    else if (key == kKeySubVolume)
        SetBox(settings.subVolume, value);
    else if (key == kKeyIntensityType)
        SetInt(settings.intensityType, value);
    else if (key == kKeyClassifierVersion)
        SetInt(settings.classifierVersion, value);
    else if (key == kKeyIntensityRange)
        SetRange(settings.intensityRange, value);
}

bool ReadModelSettings(const std::string& path, OVQ_ModelSettings& settings)
{
    InputFile file(path);
    // The !file.IsOpen() test makes a missing file return false too, even when
    // ModelFileOpenedOrMissing accepts it.
    if (!ModelFileOpenedOrMissing(file, path) || !file.IsOpen() ||
        !ModelTextFileHoldsNoNul(file, path))
        return false;
    char line[kSettingLinePiece + 1];
    // fgets reads at most kSettingLinePiece characters at a time. Each piece of a longer line is
    // applied as if it were a line of its own.
    while (std::fgets(line, sizeof line, file.File()) != nullptr)
        ApplySettingLine(line, settings);
    return true;
}

bool CheckModelSettings(const std::string& path, const OVQ_ModelSettings& settings)
{
    // Only a model type that was read and lies in 1..3 makes the class count and radius required
    // and turns on the later range and box tests.
    const bool discriminative = settings.modelType.state == OVQ_SettingState::Read &&
                                settings.modelType.value >= 1 && settings.modelType.value <= 3;
    // Every check runs, so that one message names every fault of the file.
    bool faulty = Reported(path, settings.modelType, kKeyModelType, true);
    // |= instead of || keeps every later check running after the first fault.
    faulty |= Reported(path, settings.numClasses, kKeyNumberOfClasses, discriminative);
    faulty |= Reported(path, settings.radius, kKeyRadius, discriminative);
    faulty |= Reported(path, settings.subVolume, kKeySubVolume, false);
    faulty |= Reported(path, settings.intensityType, kKeyIntensityType, false);
    faulty |= Reported(path, settings.classifierVersion, kKeyClassifierVersion, false);
    faulty |= Reported(path, settings.intensityRange, kKeyIntensityRange, false);
    faulty |= OutOfRange(path, settings.intensityType, kKeyIntensityType, 0, kMaxIntensityType);
    if (discriminative) {
        faulty |= OutOfRange(path, settings.numClasses, kKeyNumberOfClasses, 1, kMaxModelClasses);
        faulty |= OutOfRange(path, settings.radius, kKeyRadius, 0, kMaxModelRadius);
        const Rect3D<int>& b = settings.subVolume.value;
        if (b.left() < 0 || b.top() < 0 || b.front() < 0 || b.right() < b.left() ||
            b.bottom() < b.top() || b.back() < b.front() || !ExtentsFitInt(b)) {
            std::fprintf(
                stderr, "setting file %s: Sub-volume %d %d %d %d %d %d is not a box of voxels\n",
                path.c_str(), b.left(), b.top(), b.front(), b.right(), b.bottom(), b.back());
            faulty = true;
        }
    }
    return !faulty;
}

bool CheckTrainedModelSettings(const std::string& path, const OVQ_ModelSettings& settings)
{
    // The order of this table is the order in which the missing keys are printed.
    const std::pair<const char*, OVQ_SettingState> keys[] = {
        {kKeyModelType, settings.modelType.state},
        {kKeyNumberOfClasses, settings.numClasses.state},
        {kKeyRadius, settings.radius.state},
        {kKeySubVolume, settings.subVolume.state},
        {kKeyIntensityRange, settings.intensityRange.state},
        {kKeyIntensityType, settings.intensityType.state},
        {kKeyClassifierVersion, settings.classifierVersion.state}};
    bool complete = true;
    for (const auto& [key, state] : keys) {
        // Both Absent and Malformed count as incomplete; the message says "no" or "an unreadable"
        // to tell them apart.
        if (state == OVQ_SettingState::Read)
            continue;
        std::fprintf(stderr,
                     "setting file %s: %s %s line, which training writes into every model (%s)\n",
                     path.c_str(), state == OVQ_SettingState::Absent ? "no" : "an unreadable", key,
                     kModelDirectoryHint);
        complete = false;
    }
    return complete;
}
