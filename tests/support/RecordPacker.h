// Little-endian record bytes built by hand, field by field, as a file layout describes them.
#ifndef TESTS_SUPPORT_RECORDPACKER_H
#define TESTS_SUPPORT_RECORDPACKER_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

struct Packer
{
    std::vector<uint8_t> bytes;

    Packer& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Packer& i16(int16_t v) { return little(static_cast<uint16_t>(v), 2); }
    Packer& i32(int32_t v) { return little(static_cast<uint32_t>(v), 4); }
    Packer& f32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return little(u, 4);
    }
    Packer& f64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        return little(u, 8);
    }
    // n bytes: the text, then zeros.
    Packer& text(const char* s, size_t n)
    {
        const size_t len = std::strlen(s);
        for (size_t i = 0; i < n; ++i)
            u8(i < len ? static_cast<uint8_t>(s[i]) : 0);
        return *this;
    }
    // A matrix record: int32 rows, int32 cols, then the values row-major as float64.
    Packer& matrix(int32_t rows, int32_t cols, const std::vector<double>& values)
    {
        i32(rows).i32(cols);
        for (double v : values)
            f64(v);
        return *this;
    }
    Packer& append(const Packer& other)
    {
        bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
        return *this;
    }
    std::string str() const { return std::string(bytes.begin(), bytes.end()); }

private:
    // The n low bytes of v, least significant first.
    Packer& little(uint64_t v, int n)
    {
        for (int b = 0; b < n; ++b)
            u8(static_cast<uint8_t>(v >> (8 * b)));
        return *this;
    }
};

}  // namespace testsupport

#endif
