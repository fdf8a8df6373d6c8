// Feature identifier: names one measurement a sample can compute, and its model-file record.
#ifndef PBT_PBTFID_H
#define PBT_PBTFID_H

#include <cstdint>
#include <iosfwd>
#include <vector>

// Kind letter plus integer parameters of one feature; equality ignores the name and the
// position in the pool it came from.
class PbtFid final
{
public:
    static constexpr int kNameSize = 100;    // name bytes in memory and on file
    static constexpr int kRecordSize = 143;  // bytes of the model-file record

    PbtFid();
    PbtFid(const PbtFid& other);
    PbtFid& operator=(const PbtFid& other);

    // Same kind, index, subtype, offsets and all six parameters.
    bool operator==(const PbtFid& other) const;
    bool operator!=(const PbtFid& other) const { return !(*this == other); }

    // The 143-byte record; name bytes after the terminator are written as zero.
    virtual void save(std::ostream& out) const;
    // Reads the record; a short read marks the stream failed (with a message) and leaves
    // the fid unchanged.
    virtual void load(std::istream& in);

    static int getNumTypes() { return kNumTypes; }

    // Sets the name by a bounded copy (at most 99 characters kept).
    void setName(const char* name);

    // Text statistics of the parameters of a list of fids; the caller frees the text with
    // delete[].
    static char* getStats(std::vector<PbtFid>& fids);
    static char* getStats2(std::vector<PbtFid>& fids);

    static constexpr int kNumTypes = 6;

    char _kind;
    char _name[kNameSize];
    int32_t _types[kNumTypes];
    int32_t _index;
    int32_t _subtype;
    int16_t _depth;
    int16_t _height;
    int16_t _width;
    int32_t _linearIndex;  // position in the sample's pool; -1 while unnumbered
};

#endif
