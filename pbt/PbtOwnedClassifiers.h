// Helpers for classifiers that own other classifiers through pointers: copies, deletion and
// the loading of a counted list of nested records.
#ifndef PBT_PBTOWNEDCLASSIFIERS_H
#define PBT_PBTOWNEDCLASSIFIERS_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>
#include <istream>
#include <memory>
#include <utility>
#include <vector>

#include "pbt/PbtRecord.h"

class PbtClassifier;

// A new T assigned from source: default construction first, as every copy of the framework
// makes it (its binned distributions draw from the process-wide generator on construction).
template <class T>
PbtClassifier* NewCopyOf(const T& source)
{
    auto copy = std::make_unique<T>();  // goes again when the assignment runs out of memory
    *copy = source;
    return copy.release();
}

template <class T>
void DeleteAll(std::vector<T*>& items)
{
    for (T* item : items)
        delete item;
    items.clear();
}

// Appends an object to an owning pointer list: room is made first, so that the object is never
// left unowned when memory runs out (it goes with `item` then).
template <class T, class U>
void AppendOwned(std::vector<T*>& to, std::unique_ptr<U> item)
{
    if (to.size() == to.capacity())
        to.reserve(2 * to.size() + 1);
    to.push_back(item.release());
}

// Appends a copyOne of every element of `from` (null stays null). Room is made before each copy,
// so that memory running out leaves no copy unowned.
template <class T>
void AppendCopies(std::vector<T*>& to, const std::vector<T*>& from)
{
    to.reserve(to.size() + from.size());
    for (T* item : from)
        to.push_back(item != nullptr ? static_cast<T*>(item->copyOne()) : nullptr);
}

// Reads n records into new objects made by `make`; false as soon as one fails.
template <class T, class Make>
bool LoadRecords(std::istream& in, PbtRecordReader& reader, int32_t n,
                 std::vector<std::unique_ptr<T>>& out, Make make)
{
    for (int32_t i = 0; i < n; ++i) {
        std::unique_ptr<T> item(make());  // owned while the list makes room for it
        out.push_back(std::move(item));
        out.back()->load(in);
        if (!reader.Ok())
            return false;
    }
    return true;
}

// Moves loaded objects into an owning pointer list (emptied first).
template <class T, class U>
void AdoptAll(std::vector<T*>& to, std::vector<std::unique_ptr<U>>& from)
{
    DeleteAll(to);
    to.reserve(from.size());  // no object is released before it has its place
    for (std::unique_ptr<U>& item : from)
        to.push_back(item.release());
}

#endif
