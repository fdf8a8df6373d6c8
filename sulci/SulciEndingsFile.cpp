/*
 * Writes and reads the end-point boxes file, with one centre and half-size line per box through
 * AppendBox and ScanBox. WriteSulciEndings builds the whole text in memory before a single
 * WriteTextFile call. ReadSulciEndings sizes both lists from the leading count, then stores each
 * record's two boxes at index number - 1.
 */
#include "sulci/SulciEndingsFile.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "sulci/Sulcus.h"
#include "sulci/SulciTextFile.h"

namespace {

void AppendBox(std::string& text, const OVQ_EndPoint& box)
{
    const Point3D<double>& c = box.Center();
    const Point3D<double>& h = box.HalfSize();
    AppendFormat(text, "%.1f %.1f %.1f : %.1f %.1f %.1f\n", c.x(), c.y(), c.z(), h.x(), h.y(),
                 h.z());
}

// One "centre : half-size" line; false when it does not scan as six finite numbers.
bool ScanBox(FILE* file, OVQ_EndPoint& box)
{
    float v[6];
    // fscanf's %f also accepts the inf and nan spellings, which the finite check below turns into
    // a failed record.
    if (std::fscanf(file, "%f %f %f : %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return false;
    for (float value : v)
        if (!std::isfinite(value))
            return false;
    box.Set(v[0], v[1], v[2], v[3], v[4], v[5]);
    return true;
}

}  // namespace

bool WriteSulciEndings(const char* path, const std::vector<OVQ_EndPoint>& starts,
                       const std::vector<OVQ_EndPoint>& ends)
{
    std::string text;
    AppendFormat(text, "%d\n", static_cast<int>(starts.size()));
    for (size_t s = 0; s < starts.size() && s < ends.size(); ++s) {
        // Record numbers are 1-based: the reader puts record 3 back at index 2.
        AppendFormat(text, "%d\n", static_cast<int>(s + 1));
        AppendBox(text, starts[s]);
        AppendBox(text, ends[s]);
    }
    return WriteTextFile(path, text);
}

bool ReadSulciEndings(const char* path, std::vector<OVQ_EndPoint>& starts,
                      std::vector<OVQ_EndPoint>& ends)
{
    TextFileReader file(path);
    if (!file.IsOpen())
        return false;
    long long count = -1;
    // Scanning into long long means a count far beyond int is still caught by the range check
    // before the resize.
    if (std::fscanf(file.Get(), "%lld", &count) != 1 || count < 0 || count > kMaxSulcusNumber) {
        std::printf("end points %s: the sulcus count is missing or outside 0..%d\n", path,
                    kMaxSulcusNumber);
        return false;
    }
    starts.resize(static_cast<size_t>(count));
    ends.resize(static_cast<size_t>(count));
    while (true) {
        long long number = 0;
        const int scanned = std::fscanf(file.Get(), "%lld", &number);
        // EOF here means only whitespace remained, and it is the only successful way out of the
        // record loop.
        if (scanned == EOF)
            return true;
        OVQ_EndPoint start, end;
        if (scanned != 1 || !ScanBox(file.Get(), start) || !ScanBox(file.Get(), end)) {
            std::printf("end points %s: a record does not read as a sulcus number and two boxes\n",
                        path);
            return false;
        }
        // A record with an out-of-range number is still scanned whole, so the next record starts
        // in step.
        if (number >= 1 && number <= count) {
            starts[static_cast<size_t>(number - 1)] = start;
            ends[static_cast<size_t>(number - 1)] = end;
        }
    }
}
