/*
 * Feature identifiers: copying, equality, a fixed 143-byte model-file record, and text statistics
 * over a list of identifiers. save and load place each field at the constant offsets through
 * pbt_record's integer writers and readers, so the two must change together. getStats and
 * getStats2 count how often each value of one parameter, or each value pair of two parameters,
 * occurs. They build a std::string and return it as a new[] array the caller must delete[].
 */
#include "pbt/PbtFid.h"

#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "pbt/PbtRecord.h"

namespace {

// Field offsets of the record.
constexpr int kOffName = 1;
// The offsets follow from the field sizes: name 1+100=101, six int32 parameters 101+24=125, index
// and subtype 4 bytes each up to 133, three int16 offsets up to 139, and the int32 linear index
// ends at 143, the record size.
constexpr int kOffTypes = 101;
constexpr int kOffIndex = 125;
constexpr int kOffSubtype = 129;
constexpr int kOffDepth = 133;
constexpr int kOffHeight = 135;
constexpr int kOffWidth = 137;
constexpr int kOffLinear = 139;

// Smallest and largest value of parameter i over the list, from the historical start values.
void TypeRange(const std::vector<PbtFid>& fids, int i, int& lo, int& hi)
{
    // Any value in the list replaces these bounds, so a non-empty list yields its true minimum and
    // maximum.
    lo = 100000;
    hi = -10000;
    for (const PbtFid& f : fids) {
        if (f._types[i] < lo)
            lo = f._types[i];
        if (f._types[i] > hi)
            hi = f._types[i];
    }
}

void AppendFormat(std::string& text, const char* format, int a, int b, int c, int d = 0, int e = 0)
{
    char line[128];
    // Every format receives five ints; snprintf ignores arguments the format does not convert, and
    // output longer than 127 characters is cut off.
    std::snprintf(line, sizeof line, format, a, b, c, d, e);
    text += line;
}

// The text in a new array of at least minSize characters.
char* ToOwnedText(const std::string& text, size_t minSize)
{
    // The buffer is zero-filled and at least one byte longer than the text, so the copy without
    // its terminator still ends in one: 5 characters with minSize 10000 give 10000 bytes.
    const size_t size = text.size() + 1 > minSize ? text.size() + 1 : minSize;
    char* out = new char[size];
    std::memset(out, 0, size);
    std::memcpy(out, text.c_str(), text.size());
    return out;
}

}  // namespace

PbtFid::PbtFid()
    : _kind(0), _types{}, _index(0), _subtype(0), _depth(0), _height(0), _width(0), _linearIndex(-1)
{
    // The whole buffer is cleared, so no byte after the default name is left undetermined.
    std::memset(_name, 0, sizeof _name);
    std::strcpy(_name, "NONE");
}

PbtFid::PbtFid(const PbtFid& other)
{
    *this = other;
}

PbtFid& PbtFid::operator=(const PbtFid& other)
{
    if (this == &other)
        return *this;
    _kind = other._kind;
    std::memcpy(_name, other._name, sizeof _name);
    std::memcpy(_types, other._types, sizeof _types);
    _index = other._index;
    _subtype = other._subtype;
    _depth = other._depth;
    _height = other._height;
    _width = other._width;
    _linearIndex = other._linearIndex;
    return *this;
}

bool PbtFid::operator==(const PbtFid& other) const
{
    // The name and _linearIndex take no part in equality, so the same feature taken from two pools
    // compares equal.
    if (_kind != other._kind || _index != other._index || _subtype != other._subtype ||
        _depth != other._depth || _height != other._height || _width != other._width)
        return false;
    for (int i = 0; i < kNumTypes; ++i)
        if (_types[i] != other._types[i])
            return false;
    return true;
}

void PbtFid::setName(const char* name)
{
    std::memset(_name, 0, sizeof _name);
    // strncpy copies at most 99 characters; the memset above supplies the terminator when the name
    // is longer.
    if (name != nullptr)
        std::strncpy(_name, name, sizeof _name - 1);
}

void PbtFid::save(std::ostream& out) const
{
    unsigned char record[kRecordSize] = {};
    record[0] = static_cast<unsigned char>(_kind);
    // Only the characters before the terminator are copied; the rest of the 100 name bytes stay
    // zero from the record's initializer.
    const size_t nameLength = strnlen(_name, sizeof _name - 1);
    std::memcpy(record + kOffName, _name, nameLength);
    for (int i = 0; i < kNumTypes; ++i)
        pbt_record::PutInt32(record + kOffTypes + 4 * i, _types[i]);
    pbt_record::PutInt32(record + kOffIndex, _index);
    pbt_record::PutInt32(record + kOffSubtype, _subtype);
    pbt_record::PutInt16(record + kOffDepth, _depth);
    pbt_record::PutInt16(record + kOffHeight, _height);
    pbt_record::PutInt16(record + kOffWidth, _width);
    pbt_record::PutInt32(record + kOffLinear, _linearIndex);
    out.write(reinterpret_cast<const char*>(record), kRecordSize);
}

void PbtFid::load(std::istream& in)
{
    unsigned char record[kRecordSize];
    PbtRecordReader reader(in, "PbtFid");
    // On a short read nothing below runs, so the fid keeps its previous values.
    if (!reader.Bytes(record, kRecordSize))
        return;
    _kind = static_cast<char>(record[0]);
    // The text ends at its terminator (or after 99 characters); what follows means nothing.
    std::memset(_name, 0, sizeof _name);
    const char* fileName = reinterpret_cast<const char*>(record + kOffName);
    std::memcpy(_name, fileName, strnlen(fileName, sizeof _name - 1));
    for (int i = 0; i < kNumTypes; ++i)
        _types[i] = pbt_record::GetInt32(record + kOffTypes + 4 * i);
    _index = pbt_record::GetInt32(record + kOffIndex);
    _subtype = pbt_record::GetInt32(record + kOffSubtype);
    _depth = pbt_record::GetInt16(record + kOffDepth);
    _height = pbt_record::GetInt16(record + kOffHeight);
    _width = pbt_record::GetInt16(record + kOffWidth);
    _linearIndex = pbt_record::GetInt32(record + kOffLinear);
}

char* PbtFid::getStats(std::vector<PbtFid>& fids)
{
    const char* dashes = "-------------------\n";
    std::string text = dashes;
    for (int i = 0; i < getNumTypes(); ++i) {
        int lo, hi;
        TypeRange(fids, i, lo, hi);
        const int range = hi - lo + 1;
        // A parameter is skipped when every fid has the same value or it spans more than 100
        // values; values 0..4 give range 5 and five count lines.
        if (range > 100 || range == 1)
            continue;
        for (int v = lo; v <= hi; ++v) {
            int count = 0;
            for (const PbtFid& f : fids)
                count += (f._types[i] == v) ? 1 : 0;
            AppendFormat(text, "type%i=%03i  val=%i\n", i, v, count);
        }
        text += dashes;
    }
    return ToOwnedText(text, 10000);
}

char* PbtFid::getStats2(std::vector<PbtFid>& fids)
{
    const char* dashes = "--------------------------------\n";
    std::string text = dashes;
    for (int i = 0; i < getNumTypes(); ++i) {
        int loI, hiI;
        TypeRange(fids, i, loI, hiI);
        // The range is computed in 64 bits so that hi - lo + 1 cannot overflow int.
        const long long rangeI = static_cast<long long>(hiI) - loI + 1;
        for (int j = i + 1; j < getNumTypes(); ++j) {
            int loJ, hiJ;
            TypeRange(fids, j, loJ, hiJ);
            const long long rangeJ = static_cast<long long>(hiJ) - loJ + 1;
            // Only pairs where both parameters vary and there are at most 100 value combinations
            // are printed: ranges 5 and 10 give 50 lines, while ranges 11 and 10 are skipped.
            if (rangeI * rangeJ > 100 || rangeI == 1 || rangeJ == 1)
                continue;
            for (int vi = loI; vi <= hiI; ++vi)
                for (int vj = loJ; vj <= hiJ; ++vj) {
                    int count = 0;
                    for (const PbtFid& f : fids)
                        count += (f._types[i] == vi && f._types[j] == vj) ? 1 : 0;
                    AppendFormat(text, "type%i=%03i  type%i=%03i  count=%i\n", i, vi, j, vj, count);
                }
            text += dashes;
        }
    }
    return ToOwnedText(text, 100000);
}
