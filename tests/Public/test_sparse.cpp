// Sparse coordinate-list matrix: entries, product and the byte record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Public/mcmcSparseMatrix.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {
using Bytes = std::vector<unsigned char>;

class SparseRecord : public testsupport::ScratchDirTest
{
protected:
    std::string Path() const { return testsupport::ScratchDirTest::Path("record.bin"); }

    Bytes Write(SparseMatrix<float>& m) const
    {
        {
            std::ofstream out(Path(), std::ios::binary);
            m >> out;
            EXPECT_TRUE(out.good());
        }
        return testsupport::ReadBytes(Path());
    }
    // Reads the given bytes back; returns whether the stream stayed good.
    bool Read(const Bytes& bytes, SparseMatrix<float>& m) const
    {
        testsupport::WriteBytes(Path(), bytes);
        std::ifstream in(Path(), std::ios::binary);
        m << in;
        return !in.fail();
    }
};

void Append32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void AppendFloat(Bytes& b, float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    Append32(b, v);
}

// The record of the entries (1.5, 0, 1), (2, 1, 0), (-0.25, 7, 3).
Bytes ThreeEntryRecord()
{
    Bytes b;
    Append32(b, 3);
    for (uint32_t row : {0u, 1u, 7u})
        Append32(b, row);
    for (uint32_t col : {1u, 0u, 3u})
        Append32(b, col);
    for (float value : {1.5f, 2.0f, -0.25f})
        AppendFloat(b, value);
    return b;
}
}  // namespace

TEST_F(SparseRecord, EmptyMatrixIsTheCountAlone)
{
    SparseMatrix<float> m;
    EXPECT_EQ(Write(m), (Bytes{0, 0, 0, 0}));
    SparseMatrix<float> back;
    back.SetNumSparse(2);
    EXPECT_TRUE(Read({0, 0, 0, 0}, back));
    EXPECT_EQ(back.NumSparse(), 0);
    // A negative count is an empty matrix too.
    EXPECT_TRUE(Read({0xff, 0xff, 0xff, 0xff}, back));
    EXPECT_EQ(back.NumSparse(), 0);
}

TEST_F(SparseRecord, ThreeEntriesAreFortyBytesByteForByte)
{
    SparseMatrix<float> m;
    m.SetNumSparse(3);
    ASSERT_TRUE(m.SetValue(0, 1.5f, 0, 1));
    ASSERT_TRUE(m.SetValue(1, 2.0f, 1, 0));
    ASSERT_TRUE(m.SetValue(2, -0.25f, 7, 3));
    const Bytes written = Write(m);
    EXPECT_EQ(written.size(), 40u);
    EXPECT_EQ(written, ThreeEntryRecord());

    SparseMatrix<float> back;
    ASSERT_TRUE(Read(written, back));
    ASSERT_EQ(back.NumSparse(), 3);
    EXPECT_EQ(Write(back), written);
}

TEST_F(SparseRecord, DamagedRecordsAreRefused)
{
    Bytes truncated = ThreeEntryRecord();
    truncated.resize(truncated.size() - 1);
    Bytes negativeColumn = ThreeEntryRecord();
    negativeColumn[4 + 12] = 0xff;  // first column
    negativeColumn[4 + 12 + 3] = 0xff;
    Bytes hugeCount = ThreeEntryRecord();
    hugeCount[3] = 0x7f;
    for (const Bytes& bytes : {truncated, negativeColumn, hugeCount, Bytes{1, 0}}) {
        SparseMatrix<float> m;
        m.SetNumSparse(4);
        EXPECT_FALSE(Read(bytes, m));
        EXPECT_EQ(m.NumSparse(), 0);
    }
}

TEST(SparseMatrix, SetNumSparseKeepsEntriesForTheSameCountAndIgnoresZero)
{
    SparseMatrix<float> m;
    m.SetNumSparse(5);
    ASSERT_TRUE(m.SetValue(4, 3.0f, 0, 0));
    m.SetNumSparse(5);
    m.SetNumSparse(0);
    m.SetNumSparse(-3);
    ASSERT_EQ(m.NumSparse(), 5);
    Matrix<float> in(1, 1);
    in(0, 0) = 2.0f;
    Matrix<float> out;
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(m.SetValue(k, 0.0f, 0, 0));
    m.Multiply(out, in);
    EXPECT_EQ(out(0, 0), 6.0f);  // entry 4 survived
    EXPECT_FALSE(m.SetValue(5, 1.0f, 0, 0));
    EXPECT_FALSE(m.SetValue(-1, 1.0f, 0, 0));
    m.FreeSparse();
    EXPECT_EQ(m.NumSparse(), 0);
}

TEST(SparseMatrix, MultiplyActsAsASquareMatrixAndAddsDuplicates)
{
    SparseMatrix<float> m;
    m.SetNumSparse(2);
    m.SetValue(0, 1.5f, 0, 1);
    m.SetValue(1, 2.0f, 1, 0);
    Matrix<float> in(2, 2);
    in(0, 0) = 1;
    in(0, 1) = 2;
    in(1, 0) = 3;
    in(1, 1) = 4;
    Matrix<float> out(5, 5);
    m.Multiply(out, in);
    ASSERT_EQ(out.rows(), 2);
    ASSERT_EQ(out.cols(), 2);
    EXPECT_EQ(out(0, 0), 4.5f);
    EXPECT_EQ(out(0, 1), 6.0f);
    EXPECT_EQ(out(1, 0), 2.0f);
    EXPECT_EQ(out(1, 1), 4.0f);

    SparseMatrix<float> twice;
    twice.SetNumSparse(2);
    twice.SetValue(0, 1.0f, 1, 1);
    twice.SetValue(1, 0.5f, 1, 1);
    twice.Multiply(out, in);
    EXPECT_EQ(out(0, 0), 0.0f);
    EXPECT_EQ(out(1, 0), 4.5f);
    EXPECT_EQ(out(1, 1), 6.0f);
}

TEST(SparseMatrixDeathTest, NegativeIndexBreaksTheInvariant)
{
    SparseMatrix<float> m;
    m.SetNumSparse(1);
    EXPECT_DEATH(m.SetValue(0, 1.0f, -1, 0), "_prow\\[index\\]>=0");
    EXPECT_DEATH(m.SetValue(0, 1.0f, 0, -2), "_pcol\\[index\\]>=0");
}
