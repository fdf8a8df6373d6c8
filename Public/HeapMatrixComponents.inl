// The connected-component members of HeapMatrix3D<T>: they forward to the labelling functions
// of HeapMatrixComponents.h. Included by HeapMatrix.h.
#include "Public/HeapMatrixComponents.h"

template <class T>
int HeapMatrix3D<T>::GetRepresentative(HeapMatrix3D<int32_t>& parent, int32_t z, int32_t y,
                                       int32_t x, int32_t& rootZ, int32_t& rootY, int32_t& rootX)
{
    return VolumeComponents::GetRepresentative(parent, z, y, x, rootZ, rootY, rootX);
}

template <class T>
int HeapMatrix3D<T>::FindUnion(HeapMatrix3D<int32_t>& parent, HeapMatrix3D<int32_t>& size)
{
    return VolumeComponents::FindUnion(*this, parent, size);
}

template <class T>
int HeapMatrix3D<T>::Relabel(bool mergeSmall, VectorZo<short>* valueMap)
{
    return VolumeComponents::Relabel(*this, mergeSmall, valueMap);
}

template <class T>
int HeapMatrix3D<T>::RelabelToBackground(bool unused, bool keepTwo, VectorZo<short>* valueMap)
{
    return VolumeComponents::RelabelToBackground(*this, unused, keepTwo, valueMap);
}

template <class T>
bool HeapMatrix3D<T>::AreAllConnected()
{
    return VolumeComponents::AreAllConnected(*this);
}
