// Little-endian field access and byte reversal against bytes written out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "byteorder/byteorder.h"

namespace {

using Bytes = std::vector<unsigned char>;

template <class T>
Bytes put_bytes(T value)
{
    // The buffer starts as 0xEE bytes, so a byte that put skips would show up as 0xEE and fail the
    // comparison.
    Bytes out(sizeof(T), 0xEE);
    byteorder::put(out.data(), value);
    return out;
}

TEST(ByteOrder, GetReadsLittleEndianOrBigEndianWhenAsked)
{
    const unsigned char b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    EXPECT_EQ(byteorder::get<uint16_t>(b), 0x0201u);
    EXPECT_EQ(byteorder::get<uint16_t>(b, true), 0x0102u);
    EXPECT_EQ(byteorder::get<uint32_t>(b), 0x04030201u);
    EXPECT_EQ(byteorder::get<uint32_t>(b, true), 0x01020304u);
    // In the little-endian read b[0] is the lowest byte, so 0x88 from b[7] lands in the top byte;
    // the int64_t read of the same bits is therefore negative.
    EXPECT_EQ(byteorder::get<uint64_t>(b), 0x8807060504030201ull);
    EXPECT_EQ(byteorder::get<uint64_t>(b, true), 0x0102030405060788ull);
    EXPECT_EQ(byteorder::get<int64_t>(b), int64_t(0x8807060504030201ull));
    const unsigned char minus_two[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    // FE FF FF FF is 0xFFFFFFFE, which is -2 in two's complement; getI16 reads only FE FF, also
    // -2, and FF FF at offset 2 is -1 in either byte order.
    EXPECT_EQ(byteorder::getI32(minus_two), -2);
    EXPECT_EQ(byteorder::getI16(minus_two), -2);
    EXPECT_EQ(byteorder::getI16(minus_two + 2, true), -1);
}

TEST(ByteOrder, FloatingPointFieldsKeepEveryBit)
{
    // 1.5f is 0x3FC00000; -2.0 is 0xC000000000000000.
    const unsigned char f_le[4] = {0x00, 0x00, 0xC0, 0x3F};
    const unsigned char f_be[4] = {0x3F, 0xC0, 0x00, 0x00};
    EXPECT_EQ(byteorder::getF32(f_le), 1.5f);
    EXPECT_EQ(byteorder::get<float>(f_be, true), 1.5f);
    const unsigned char d_le[8] = {0, 0, 0, 0, 0, 0, 0x00, 0xC0};
    EXPECT_EQ(byteorder::get<double>(d_le), -2.0);
    // put writes the same little-endian bytes that get reads, so these round trips must match the
    // hand-written arrays.
    EXPECT_EQ(put_bytes(-2.0), Bytes(d_le, d_le + 8));
    EXPECT_EQ(put_bytes(1.5f), Bytes(f_le, f_le + 4));

    // A NaN with a payload comes back with the same bits.
    const unsigned char nan[4] = {0x01, 0x00, 0xA0, 0x7F};
    const float value = byteorder::get<float>(nan);
    uint32_t bits;
    // The bits are compared through memcpy because a NaN never compares equal, even to itself.
    std::memcpy(&bits, &value, 4);
    EXPECT_EQ(bits, 0x7FA00001u);
    EXPECT_EQ(put_bytes(value), Bytes(nan, nan + 4));
}

TEST(ByteOrder, PutWritesLittleEndianBytesOfEachWidth)
{
    EXPECT_EQ(put_bytes(uint8_t{0xAB}), (Bytes{0xAB}));
    EXPECT_EQ(put_bytes(int16_t{-2}), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(put_bytes(uint32_t{0x01020304}), (Bytes{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(put_bytes(int32_t{348}), (Bytes{0x5C, 0x01, 0x00, 0x00}));
    EXPECT_EQ(put_bytes(uint64_t{0x0102030405060708ull}),
              (Bytes{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    // putI16 fills bytes 0 and 1 and putF32 fills bytes 2 to 5, so the last two zero bytes must
    // stay untouched.
    Bytes named(8, 0);
    byteorder::putI16(named.data(), 3);
    byteorder::putF32(named.data() + 2, 1.5f);
    EXPECT_EQ(named, (Bytes{0x03, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00}));
}

TEST(ByteOrder, SwapComponentsReversesWholeComponentsOnly)
{
    Bytes block{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Ten bytes hold two whole 4-byte components, and the remaining 10 % 4 = 2 bytes are left as
    // they are.
    byteorder::swapComponents(block.data(), block.size(), 4);  // the last two bytes stay
    EXPECT_EQ(block, (Bytes{4, 3, 2, 1, 8, 7, 6, 5, 9, 10}));
    // Component sizes 1 and 0 leave the block unchanged.
    byteorder::swapComponents(block.data(), block.size(), 1);
    byteorder::swapComponents(block.data(), block.size(), 0);
    EXPECT_EQ(block, (Bytes{4, 3, 2, 1, 8, 7, 6, 5, 9, 10}));
    // With only 3 bytes and size 2, bytes 0 and 1 swap and byte 2 stays.
    byteorder::swapComponents(block.data(), 3, 2);
    EXPECT_EQ(block, (Bytes{3, 4, 2, 1, 8, 7, 6, 5, 9, 10}));

    int32_t value = 0x01020304;
    byteorder::swapValue(value);
    EXPECT_EQ(value, 0x04030201);
    EXPECT_EQ(byteorder::swapped(uint16_t{0xA1B2}), 0xB2A1u);
    // Swapping twice gives back the value, for doubles as well as integers.
    EXPECT_EQ(byteorder::swapped(byteorder::swapped(-7.25)), -7.25);
}

}  // namespace
