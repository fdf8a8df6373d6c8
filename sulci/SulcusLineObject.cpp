/*
 * Writes and reads the text line-object format of a sulcus polyline. The writer builds the whole
 * text in memory and writes it in one call; the reader checks the header and the point count
 * against the bytes left in the file before allocating points.
 */
#include "sulci/SulcusLineObject.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sulci/SulciTextFile.h"

bool WriteLineObject(const char* path, const std::vector<Point3D<double>>& points,
                     const Point3D<double>& offset, LineObjectBreaks breaks)
{
    const int n = static_cast<int>(points.size());
    std::string text;
    AppendFormat(text, "L 3 %d\n", n);
    for (const Point3D<double>& p : points)
        AppendFormat(text, "%.2f %.2f %.2f\n", p.x() + offset.x(), p.y() + offset.y(),
                     p.z() + offset.z());
    text += "1 \n  0 1 0 1 1 \n";
    AppendFormat(text, "%d\n", n);
    for (int i = 0; i < n; ++i) {
        AppendFormat(text, "%d ", i);
        const bool seventh = i % 7 == 0;
        // With 3 points, from-zero gives "0 " and then "1 2 " on separate lines, while after-zero
        // puts "0 1 2 " on one line, each without a final break.
        if (breaks == LineObjectBreaks::EverySeventhFromZero ? seventh : seventh && i != 0)
            text += "\n";
    }
    return WriteTextFile(path, text);
}

bool ReadLineObject(const char* path, std::vector<Point3D<double>>& points)
{
    points.clear();
    if (path == nullptr)
        return false;
    TextFileReader file(path);
    if (!file.IsOpen())
        return false;
    if (file.AtEnd())
        return true;
    char word[64];
    int number = 0;
    long long count = 0;
    // The header word and the number are scanned but not checked.
    if (std::fscanf(file.Get(), "%63s %d %lld", word, &number, &count) != 3) {
        std::printf("line object %s: the header \"L 3 <count>\" does not scan\n", path);
        return false;
    }
    // A point takes at least five characters ("0 0 0"), so the file bounds the count.
    const int64_t left = file.BytesLeft();
    // With 100 bytes left after the header, at most 20 points are accepted.
    if (count < 0 || left < 0 || count > left / 5) {
        std::printf("line object %s: point count %lld does not fit the file\n", path, count);
        return false;
    }
    points.resize(static_cast<size_t>(count));
    for (Point3D<double>& p : points) {
        float x = 0, y = 0, z = 0;
        if (std::fscanf(file.Get(), "%f %f %f", &x, &y, &z) != 3 || !std::isfinite(x) ||
            !std::isfinite(y) || !std::isfinite(z)) {
            std::printf(
                "line object %s: point %lld of %lld does not read as three finite numbers\n", path,
                static_cast<long long>(&p - points.data()), count);
            points.clear();
            return false;
        }
        p.Set(x, y, z);
    }
    return true;
}
