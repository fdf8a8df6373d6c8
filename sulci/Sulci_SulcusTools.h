// The sulcus tools of the training-preparation class: line-object files, drawing of sulci and
// of their end points into label volumes, and the end-point boxes learnt from end-point label
// volumes ("sulci_endings.txt"). The training-preparation class derives from this one and
// offers these operations under its own name.
#ifndef SULCI_SULCI_SULCUSTOOLS_H
#define SULCI_SULCI_SULCUSTOOLS_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/Matrix.h"
#include "Public/mcPoint.h"
#include "sulci/Sulcus.h"

// Static sulcus tools, and the sulci per volume that the end-point processing collects.
class Sulci_SulcusTools
{
public:
    Sulci_SulcusTools() = default;
    virtual ~Sulci_SulcusTools() = default;

    // Line objects. LoadObjFile: the points of a line-object file (see SulcusLineObject.h);
    // false when it cannot be opened or is refused. SaveToObj: writes the points moved by the
    // box origin (front, top, left added to plane, row, column; no offset for a null box), the
    // index block breaking after 7, 14, ...; false, with a message, when it cannot be written.
    static bool LoadObjFile(const char* path, std::vector<Point3D<double>>& points);
    static bool SaveToObj(const std::vector<Point3D<double>>& points, const char* path,
                          Rect3D<int>* box);

    // Samples the segment a..b (volume index order) at unit steps and draws the voxel nearest
    // each sample. Thin: the voxel when it holds 0, else its first free face neighbour in the
    // order (i-1), (i+1), (k-1), (j-1), (k+1), (j+1). Thick: its six face neighbours, not the
    // voxel. Nothing is drawn outside the volume, nor for a segment with an end that is not
    // finite or lies beyond any volume.
    static void DrawLine(const Point3D<double>& a, const Point3D<double>& b,
                         HeapMatrix3D<short>& volume, int value, bool thick);
    // Sulcus s (0-based) drawn thick with value s + 1.
    static void LabelSulci(std::vector<Sulcus>& sulci, HeapMatrix3D<short>& volume);
    // The first and last point of every sulcus of more than one point: s + 1 and s + 501, thin;
    // with training both 1, thick.
    static void LabelSulciEndingPoints(std::vector<Sulcus>& sulci, HeapMatrix3D<short>& volume,
                                       bool training);

    // End points of one end-point label volume: sulci becomes count sulci of two points (start,
    // end; (0, 0, 0) when not found; points already there are kept). A voxel of value a > 0 is
    // the start (a < 500) or end (a >= 500) of the sulcus whose reduced value a or a - 500 the
    // table numbers 1..count; the last such voxel in scan order wins. Values the table does not
    // cover are ignored.
    static void GetEndingPointsSulci(std::vector<Sulcus>& sulci, HeapMatrix3D<short>& endings,
                                     int count, const VectorZo<int32_t>& labelTable);
    // Averages every sulcus's start and end over the volumes with outlier rejection and writes
    // the boxes to "dir/sulci_endings.txt" and the points per volume to
    // "dir/sulci_endings_ind.txt". Nothing for an empty list; false, with a message, when a file
    // cannot be written. An end found in no volume gets a zero box and a message.
    static bool SaveSulciEndingPoints(std::vector<std::vector<Sulcus>>& allSulci, const char* dir);

    // The end points of every end-point volume of a source directory. The label volumes are
    // "NAME.label.hdr" with end points "NAME.ending.img", or, as the sulcus data conversion
    // writes them, "NAME_label.hdr" with "NAME_ending.img"; the first label volume numbers the
    // sulci (0 first when present, then firstLabels, then ascending while fewer than count
    // numbers are handed out). Writes the boxes into the target directory and copies every
    // "...end_training.hdr" volume, as bytes, to "target/end/I%05i_label.3dm". False, with a
    // message, when an end-point volume is missing or a file cannot be written.
    virtual bool ProcessSulciEndings(const char* sourceDir, const char* targetDir, int count,
                                     std::vector<int>& firstLabels);

    std::vector<std::vector<Sulcus>>& SulciPerVolume() { return _vc_sulci_per_volume; }

protected:
    // One list of sulci per volume.
    std::vector<std::vector<Sulcus>> _vc_sulci_per_volume;
};

#endif
