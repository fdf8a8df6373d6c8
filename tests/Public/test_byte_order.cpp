// Little-endian record fields and byte reversal against bytes written out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Public/ByteOrder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The 0xEE filler shows that a 4-byte write touches only the first four bytes. -2 as int32_t is
// 0xFFFFFFFE, written lowest byte first.
TEST(ByteOrder, LittleEndianFieldsOfEachWidth)
{
    Bytes b(8, 0xEE);
    PutLittleEndian<int32_t>(b.data(), -2);
    EXPECT_EQ(b, (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(GetLittleEndian<int32_t>(b.data()), -2);
    PutLittleEndian<double>(b.data(), -2.0);  // 0xC000000000000000
    EXPECT_EQ(b, (Bytes{0, 0, 0, 0, 0, 0, 0, 0xC0}));
    EXPECT_EQ(GetLittleEndian<double>(b.data()), -2.0);
    // The top byte 0x81 has its high bit set, so an unsigned read must not sign-extend. Reading 16
    // bits at offset 2 takes 0x02 as the low byte and 0x81 as the high byte.
    const unsigned char mixed[4] = {0x04, 0x03, 0x02, 0x81};
    EXPECT_EQ(GetLittleEndian<uint32_t>(mixed), 0x81020304u);
    EXPECT_EQ(GetLittleEndian<uint16_t>(mixed + 2), 0x8102u);
    const unsigned char one_and_a_half[4] = {0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(GetLittleEndian<float>(one_and_a_half), 1.5f);
}

TEST(ByteOrder, SwappedValues)
{
    EXPECT_EQ(ByteSwapped(uint16_t{0xA1B2}), 0xB2A1u);
    EXPECT_EQ(ByteSwapped(int32_t{0x01020304}), 0x04030201);
    EXPECT_EQ(ByteSwapped(uint64_t{0x0102030405060708ull}), 0x0807060504030201ull);
    // A double is swapped bytewise too, and swapping twice must give back -7.25 exactly.
    EXPECT_EQ(ByteSwapped(ByteSwapped(-7.25)), -7.25);
    EXPECT_EQ(ByteSwapped(uint8_t{0x12}), 0x12u);
}

// The ninth byte lies past width x count in every case and must stay 9. A count of 0 or a width of
// 0 leaves the buffer as it was.
TEST(ByteOrder, ReverseByteOrderOfEachElement)
{
    const struct
    {
        size_t width, count;
        Bytes want;
    } cases[] = {
        {2, 4, {2, 1, 4, 3, 6, 5, 8, 7, 9}}, {4, 2, {4, 3, 2, 1, 8, 7, 6, 5, 9}},
        {8, 1, {8, 7, 6, 5, 4, 3, 2, 1, 9}}, {2, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        Bytes b{1, 2, 3, 4, 5, 6, 7, 8, 9};
        ReverseByteOrder(b.data(), c.width, c.count);
        EXPECT_EQ(b, c.want) << c.width << " x " << c.count;
    }
}

}  // namespace
