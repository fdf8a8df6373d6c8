// Registry of live volumes: the hooks every volume calls and a listing of registered volumes.
#pragma once

#include <cstdint>
#include <map>

class Vol3DBase;
class DuffTessellation;
class CurveSet;

// Maps of registered objects by key; the registry does not own them. The hooks record
// nothing in this system, so the maps stay empty.
class DuffRegistry
{
public:
    void add(Vol3DBase* volume);
    void remove(Vol3DBase* volume);
    // Writes one line per registered volume with a buffer, then "Allocated volumes: " and
    // the sum of their capacities, to standard output.
    void who();

private:
    std::map<uint32_t, Vol3DBase*> volumes;
    std::map<uint32_t, DuffTessellation*> tessellations;
    std::map<uint32_t, CurveSet*> curveSets;
};

// The process-wide registry.
extern DuffRegistry registry;
