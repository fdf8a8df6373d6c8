// Files and folders of the shape training tools: folders, volume listing, reading and
// writing with a message on failure.
#ifndef SHAPE_OVQSHAPEFILES_H
#define SHAPE_OVQSHAPEFILES_H

// Internal header: shape_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_SHAPE_INTERNALS
#error "internal header of the shape library: use its public headers instead"
#endif

#include <string>
#include <vector>

#include "Public/HeapMatrix.h"

namespace ovq_shape_files {

// Creates the folder and its parents; false, with a message, when it cannot be made.
bool MakeDirectory(const std::string& path);
// The ".3dm" files of dir, in directory order (none for an unreadable dir).
std::vector<std::string> List3dmFiles(const std::string& dir);
// File name of a path without folder and extension.
std::string NameOnly(const std::string& path);

// Reads (writes) a volume by the text after the path's last '.'; false, with a message
// naming the path, when that fails.
template <class T>
bool ReadVolume(const std::string& path, HeapMatrix3D<T>& v);
template <class T>
bool WriteVolume(const std::string& path, const HeapMatrix3D<T>& v);

}  // namespace ovq_shape_files

#endif
