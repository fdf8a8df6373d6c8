// The end-point boxes file "sulci_endings.txt":
//
//   "%d\n"                                      number of sulci n
//   per sulcus s = 1..n:
//     "%d\n"                                    s
//     "%.1f %.1f %.1f : %.1f %.1f %.1f\n"       start box: centre, then half-size per axis
//     "%.1f %.1f %.1f : %.1f %.1f %.1f\n"       end box, likewise
//
// Centres and half-sizes are in volume index order (plane, row, column) of the input volumes.
#ifndef SULCI_SULCIENDINGSFILE_H
#define SULCI_SULCIENDINGSFILE_H

#include <vector>

#include "sulci/OVQ_EndPoint.h"

// Writes the boxes of sulci 1..n (starts and ends of one length); false, with a message, when
// the file cannot be written.
bool WriteSulciEndings(const char* path, const std::vector<OVQ_EndPoint>& starts,
                       const std::vector<OVQ_EndPoint>& ends);

// Reads the boxes into the two lists, which take the file's sulcus count (boxes already there
// are kept, new ones are zero). Records are read to the end of the file; a record whose number
// lies outside 1..count is skipped. False, with both lists unchanged, when the file cannot be
// opened (silently) or its count is missing, negative or above the largest sulcus number (with
// a message); false, keeping the boxes set until then, at a record that does not scan as two
// boxes of finite numbers (with a message).
bool ReadSulciEndings(const char* path, std::vector<OVQ_EndPoint>& starts,
                      std::vector<OVQ_EndPoint>& ends);

#endif
