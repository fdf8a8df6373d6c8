/*
 * Wraps the folder, listing, path and volume load and save helpers so that every failure prints a
 * message naming the path and returns false; the volume templates are compiled here only for
 * unsigned char and short volumes.
 */
#include "shape/ovqShapeFiles.h"

#include <cstdio>

#include "Public/PathNames.h"
#include "Public/mcPublic.h"

namespace ovq_shape_files {

bool MakeDirectory(const std::string& path)
{
    if (!MakeFolder(path)) {
        std::printf("Unable to create folder %s\n", path.c_str());
        return false;
    }
    return true;
}

// The McString names from GetAllFiles are copied to std::string in the order GetAllFiles gives
// them.
std::vector<std::string> List3dmFiles(const std::string& dir)
{
    std::vector<McString> found;
    GetAllFiles(dir, ".3dm", found);
    std::vector<std::string> paths;
    for (const McString& f : found)
        paths.emplace_back(f.String());
    return paths;
}

std::string NameOnly(const std::string& path)
{
    return GetFileNameOnly(path);
}

template <class T>
bool ReadVolume(const std::string& path, HeapMatrix3D<T>& v)
{
    if (v.LoadFromFile(path.c_str()))
        return true;
    std::printf("Unable to read volume %s\n", path.c_str());
    return false;
}

template <class T>
bool WriteVolume(const std::string& path, const HeapMatrix3D<T>& v)
{
    if (v.SaveToFile(path.c_str()))
        return true;
    std::printf("Unable to write volume %s\n", path.c_str());
    return false;
}

// The template bodies exist only in this file, so only these element types link for callers.
template bool ReadVolume(const std::string&, HeapMatrix3D<unsigned char>&);
template bool ReadVolume(const std::string&, HeapMatrix3D<short>&);
template bool WriteVolume(const std::string&, const HeapMatrix3D<unsigned char>&);
template bool WriteVolume(const std::string&, const HeapMatrix3D<short>&);

}  // namespace ovq_shape_files
