/*
 * Encodes fields as little-endian bytes whatever the host byte order, and reads them back with
 * checks. Once the stream has failed, every reader step returns false. The first failure is
 * reported through ReportRecordFault with the record's name. Floats must be finite, and counts
 * must fit in the bytes left. Floats travel as their 32-bit bit pattern.
 */
#include "pbt/PbtRecord.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "Public/Matrix.h"
#include "Public/RecordFault.h"

namespace pbt_record {

void PutInt16(unsigned char* p, int16_t v)
{
    // Casting to unsigned first makes the shifts well defined for negatives. The low byte goes
    // first, so 0x1234 is written as 34 12.
    const uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
}

void PutInt32(unsigned char* p, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<unsigned char>(u >> (8 * b));
}

void PutFloat(unsigned char* p, float v)
{
    uint32_t u;
    // memcpy reads the float's bits without breaking aliasing rules.
    std::memcpy(&u, &v, sizeof u);
    PutInt32(p, static_cast<int32_t>(u));
}

int16_t GetInt16(const unsigned char* p)
{
    // The bytes promote to int before the shift, and the round trip through uint16_t restores
    // negatives; for example, FF FF gives -1.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t GetInt32(const unsigned char* p)
{
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b)
        u |= static_cast<uint32_t>(p[b]) << (8 * b);
    return static_cast<int32_t>(u);
}

float GetFloat(const unsigned char* p)
{
    const uint32_t u = static_cast<uint32_t>(GetInt32(p));
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

}  // namespace pbt_record

void PbtRecordWriter::Byte(uint8_t v)
{
    const unsigned char b = v;
    Bytes(&b, 1);
}

void PbtRecordWriter::Int32(int32_t v)
{
    unsigned char b[4];
    pbt_record::PutInt32(b, v);
    Bytes(b, 4);
}

void PbtRecordWriter::Float(float v)
{
    unsigned char b[4];
    pbt_record::PutFloat(b, v);
    Bytes(b, 4);
}

void PbtRecordWriter::Bytes(const unsigned char* data, size_t n)
{
    // A failed write sets the stream state, which Ok reports.
    m_out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

bool PbtRecordWriter::Ok() const
{
    return static_cast<bool>(m_out);
}

bool PbtRecordReader::Fail(const char* message)
{
    // Only a stream that is still good is reported, so the first failure gives the only message
    // and later or nested readers on the same stream stay silent.
    if (m_in)
        ReportRecordFault(std::string(m_what) + " record: " + message);
    m_in.setstate(std::ios::failbit);
    return false;
}

bool PbtRecordReader::Ok() const
{
    return static_cast<bool>(m_in);
}

bool PbtRecordReader::Bytes(unsigned char* data, size_t n)
{
    if (!m_in)
        return false;
    m_in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(n));
    // On a short read the state is cleared first, so Fail sees a good stream and reports
    // "truncated" once, then sets the failbit again.
    if (m_in.gcount() != static_cast<std::streamsize>(n)) {
        m_in.clear();
        return Fail("truncated");
    }
    return true;
}

bool PbtRecordReader::Byte(uint8_t& v)
{
    unsigned char b;
    if (!Bytes(&b, 1))
        return false;
    v = b;
    return true;
}

bool PbtRecordReader::Int32(int32_t& v)
{
    unsigned char b[4];
    if (!Bytes(b, 4))
        return false;
    v = pbt_record::GetInt32(b);
    return true;
}

bool PbtRecordReader::Float(float& v, const char* field)
{
    unsigned char b[4];
    if (!Bytes(b, 4))
        return false;
    // A non-finite value is stored in v and then refused with a failed stream.
    v = pbt_record::GetFloat(b);
    return Finite(v, field);
}

bool PbtRecordReader::Finite(double v, const char* field)
{
    if (std::isfinite(v))
        return true;
    char message[160];
    std::snprintf(message, sizeof message, "%s %g is not a finite number", field, v);
    return Fail(message);
}

bool PbtRecordReader::Count(int32_t count, int64_t minBytesEach, int64_t limit, const char* field)
{
    if (!m_in)
        return false;
    char message[160];
    if (count < 0 || count > limit) {
        std::snprintf(message, sizeof message, "%s %d outside 0..%lld", field,
                      static_cast<int>(count), static_cast<long long>(limit));
        return Fail(message);
    }
    // A negative result means the remaining size is unknown, and only the range check applies. The
    // product is taken in 64 bits, so a large count cannot overflow. For example, 10 elements of
    // at least 37 bytes with 200 bytes left fails.
    const int64_t left = matrix_detail::BytesLeft(m_in);
    if (left >= 0 && static_cast<int64_t>(count) * minBytesEach > left) {
        std::snprintf(message, sizeof message, "%s %d does not fit in the %lld bytes left", field,
                      static_cast<int>(count), static_cast<long long>(left));
        return Fail(message);
    }
    return true;
}
