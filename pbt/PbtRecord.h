// Little-endian field encoding and checked reading and writing of model-file records.
//
// Records are written from explicitly laid-out bytes. A reader reports its first failure once
// (Public/RecordFault.h: kept for the one line of the file's loader, which names the file) and
// marks the stream failed; a nested reader that finds the stream already failed stays silent, so
// one broken file gives one message.
#ifndef PBT_PBTRECORD_H
#define PBT_PBTRECORD_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace pbt_record {

void PutInt16(unsigned char* p, int16_t v);
void PutInt32(unsigned char* p, int32_t v);
void PutFloat(unsigned char* p, float v);
int16_t GetInt16(const unsigned char* p);
int32_t GetInt32(const unsigned char* p);
float GetFloat(const unsigned char* p);

}  // namespace pbt_record

// Writes little-endian fields; Ok() tells whether every write so far succeeded.
class PbtRecordWriter
{
public:
    explicit PbtRecordWriter(std::ostream& out) : m_out(out) {}

    void Byte(uint8_t v);
    void Int32(int32_t v);
    void Float(float v);
    void Bytes(const unsigned char* data, size_t n);
    bool Ok() const;

private:
    std::ostream& m_out;
};

// Reads little-endian fields of the record named `what`; every operation returns false once
// the stream has failed.
class PbtRecordReader
{
public:
    PbtRecordReader(std::istream& in, const char* what) : m_in(in), m_what(what) {}

    bool Byte(uint8_t& v);
    bool Int32(int32_t& v);
    // A float field named `field`: refused, the stream failed, when it is not finite (a
    // classifier's thresholds, weights and bins drive its decisions).
    bool Float(float& v, const char* field);
    // Fails the stream, naming `field` and the value, when v is not a finite number.
    bool Finite(double v, const char* field);
    bool Bytes(unsigned char* data, size_t n);
    // A count read from the file: refused when negative, above `limit`, or when `count`
    // elements of at least `minBytesEach` bytes cannot fit in what the stream still holds.
    bool Count(int32_t count, int64_t minBytesEach, int64_t limit, const char* field);
    // Reports `message` (once per stream) as a record fault, marks the stream failed and returns
    // false.
    bool Fail(const char* message);
    bool Ok() const;
    std::istream& Stream() { return m_in; }

private:
    std::istream& m_in;
    const char* m_what;
};

// Counts the nesting of records being read; records that contain records of their own kind
// hold one while they read, so that a file cannot nest them without bound.
class PbtRecordNesting
{
public:
    static constexpr int kMaxDepth = 200;

    PbtRecordNesting() { ++s_depth; }
    ~PbtRecordNesting() { --s_depth; }
    PbtRecordNesting(const PbtRecordNesting&) = delete;
    PbtRecordNesting& operator=(const PbtRecordNesting&) = delete;

    // False (after failing the reader) when the records nest deeper than kMaxDepth.
    bool Allowed(PbtRecordReader& reader) const
    {
        return s_depth <= kMaxDepth || reader.Fail("records nested too deeply");
    }

private:
    static inline int s_depth = 0;
};

#endif
