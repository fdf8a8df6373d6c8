// Feature identifiers, their 143-byte record and the abstract sample's feature lookup.
#include <gtest/gtest.h>

#include <sstream>

#include "pbt/PbtFid.h"
#include "pbt/PbtSample.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

// Gives every field a non-default value, including negatives and -32768 in _width, so a field
// written at the wrong offset, width or byte order changes the record.
PbtFid MakeFid()
{
    PbtFid f;
    f._kind = 'H';
    f.setName("haar feature: index=17");
    // i from 0 to 5 gives -3, 4, 11, 18, 25, 32, the same list the layout test spells out by hand.
    for (int i = 0; i < 6; ++i)
        f._types[i] = -3 + 7 * i;
    f._index = 17;
    f._subtype = -2;
    f._depth = -5;
    f._height = 300;
    f._width = -32768;
    f._linearIndex = 4242;
    return f;
}

// Collects the bytes save writes so that whole records compare as strings.
std::string Saved(const PbtFid& f)
{
    std::ostringstream out;
    f.save(out);
    return out.str();
}

}  // namespace

// The default fid is kind 0, name "NONE", linear index -1 and zeros elsewhere; its record must
// match the hand-packed one byte for byte and be 143 bytes long.
TEST(PbtFid, DefaultIsNoneAndItsRecordIsTheHandBuiltBytes)
{
    PbtFid f;
    EXPECT_EQ(f._kind, 0);
    EXPECT_STREQ(f._name, "NONE");
    EXPECT_EQ(f._linearIndex, -1);
    EXPECT_EQ(f._index, 0);
    EXPECT_EQ(PbtFid::getNumTypes(), 6);
    const int32_t zeros[6] = {};
    EXPECT_EQ(Saved(f), FidRecord(0, "NONE", zeros, 0, 0, 0, 0, 0, -1).str());
    EXPECT_EQ(Saved(f).size(), 143u);
}

TEST(PbtFid, RecordLaysOutEveryFieldLittleEndian)
{
    const PbtFid f = MakeFid();
    const int32_t types[6] = {-3, 4, 11, 18, 25, 32};
    EXPECT_EQ(Saved(f),
              FidRecord('H', "haar feature: index=17", types, 17, -2, -5, 300, -32768, 4242).str());
}

// Filling the name buffer with 'x' before copying "ab" leaves junk behind the terminator. The
// record must still hold 'a' and 'b' at offsets 1 and 2 and zeros through offset 100, so the name
// field spans 100 bytes after the kind byte.
TEST(PbtFid, NameBytesAfterTheTerminatorAreWrittenAsZero)
{
    PbtFid f;
    std::memset(f._name, 'x', sizeof f._name);
    std::strcpy(f._name, "ab");
    const std::string bytes = Saved(f);
    ASSERT_EQ(bytes.size(), 143u);
    EXPECT_EQ(bytes.substr(1, 2), "ab");
    EXPECT_EQ(bytes.substr(3, 98), std::string(98, '\0'));
}

// Equality skips the name and the linear index, so both are compared separately. Saving the loaded
// copy must also give the same bytes again.
TEST(PbtFid, RoundTripKeepsEveryFieldIncludingTheLinearIndex)
{
    const PbtFid f = MakeFid();
    std::istringstream in(Saved(f));
    PbtFid g;
    g.load(in);
    ASSERT_TRUE(in);
    EXPECT_TRUE(g == f);
    EXPECT_STREQ(g._name, f._name);
    EXPECT_EQ(g._linearIndex, 4242);
    EXPECT_EQ(Saved(g), Saved(f));
}

TEST(PbtFid, LoadIgnoresBytesAfterTheTerminatorAndBoundsAnUnterminatedName)
{
    const int32_t zeros[6] = {};
    Packer p = FidRecord('I', "intensity feature", zeros, 0, 0, 0, 0, 0, 3);
    // Offset 41 is inside the name field but past the 17 characters and the terminator of
    // "intensity feature".
    p.bytes[1 + 40] = 'z';  // garbage after the terminator
    PbtFid g;
    std::istringstream in(p.str());
    g.load(in);
    EXPECT_STREQ(g._name, "intensity feature");

    Packer q = FidRecord('I', "", zeros, 0, 0, 0, 0, 0, 3);
    // All 100 name bytes are 'n' with no terminator; load keeps 99 of them and ends the name
    // inside its buffer.
    for (int i = 0; i < 100; ++i)
        q.bytes[static_cast<size_t>(1 + i)] = 'n';
    std::istringstream in2(q.str());
    g.load(in2);
    EXPECT_EQ(std::strlen(g._name), 99u);
}

// The record is one byte short of 143, so the stream fails and the fid keeps its defaults: load
// changes nothing unless the full record is read.
TEST(PbtFid, ShortRecordFailsTheStreamAndLeavesTheFid)
{
    const std::string bytes = Saved(MakeFid());
    PbtFid g;
    std::istringstream in(bytes.substr(0, 142));
    g.load(in);
    EXPECT_FALSE(in);
    EXPECT_STREQ(g._name, "NONE");
    EXPECT_EQ(g._linearIndex, -1);
}

TEST(PbtFid, EqualityIgnoresNameAndLinearIndexOnly)
{
    const PbtFid base = MakeFid();
    // Only the name and the linear index differ here, and the fids still compare equal.
    PbtFid same = base;
    same.setName("other");
    same._linearIndex = 1;
    EXPECT_TRUE(same == base);

    struct Change
    {
        const char* what;
        void (*apply)(PbtFid&);
    };
    // Each entry moves one compared field by a small step; its name is printed when an expectation
    // fails.
    const Change changes[] = {
        {"kind", [](PbtFid& f) { f._kind = 'I'; }},   {"index", [](PbtFid& f) { ++f._index; }},
        {"subtype", [](PbtFid& f) { ++f._subtype; }}, {"depth", [](PbtFid& f) { ++f._depth; }},
        {"height", [](PbtFid& f) { ++f._height; }},   {"width", [](PbtFid& f) { ++f._width; }},
        {"types0", [](PbtFid& f) { ++f._types[0]; }}, {"types5", [](PbtFid& f) { ++f._types[5]; }},
    };
    for (const Change& c : changes) {
        PbtFid g = base;
        c.apply(g);
        EXPECT_FALSE(g == base) << c.what;
    }
}

// getStats lists each varying type from its smallest to its largest value, with the number of fids
// holding each value. Type 1 takes 2, 4, 4, so 2 gets 1, 3 gets 0 and 4 gets 2. Types that are
// zero in every fid are left out.
TEST(PbtFid, StatsListTheVaryingParametersOnly)
{
    std::vector<PbtFid> fids(3);
    fids[0]._types[1] = 2;
    fids[1]._types[1] = 4;
    fids[2]._types[1] = 4;
    fids[0]._types[2] = 0;  // wide parameter: skipped
    fids[1]._types[2] = 200;
    // The text is a new[] buffer that the caller frees with delete[].
    char* text = PbtFid::getStats(fids);
    EXPECT_STREQ(text,
                 "-------------------\n"
                 "type1=002  val=1\n"
                 "type1=003  val=0\n"
                 "type1=004  val=2\n"
                 "-------------------\n");
    delete[] text;

    // Type 2 is now 0, 1, 1. getStats2 counts every pair of a type 1 and a type 2 value across
    // both ranges. Only (2,0) from fid 0 and (4,1) from the other two fids are non-zero.
    fids[1]._types[2] = 1;
    fids[2]._types[2] = 1;
    text = PbtFid::getStats2(fids);
    EXPECT_STREQ(text,
                 "--------------------------------\n"
                 "type1=002  type2=000  count=1\n"
                 "type1=002  type2=001  count=0\n"
                 "type1=003  type2=000  count=0\n"
                 "type1=003  type2=001  count=0\n"
                 "type1=004  type2=000  count=0\n"
                 "type1=004  type2=001  count=2\n"
                 "--------------------------------\n");
    delete[] text;
}

// Type t of fid i is i % (10 + t), so type 0 spans 0..9 and type 5 spans 0..14. All six types
// vary, and the pair listing grows long; that listing is what the buffer must hold.
TEST(PbtFid, StatsOfALargePoolDoNotOverflowTheirBuffer)
{
    std::vector<PbtFid> fids(100);
    for (int i = 0; i < 100; ++i)
        for (int t = 0; t < 6; ++t)
            fids[static_cast<size_t>(i)]._types[t] = i % (10 + t);
    char* text = PbtFid::getStats2(fids);
    EXPECT_GT(std::strlen(text), 0u);
    delete[] text;
    text = PbtFid::getStats(fids);
    EXPECT_GT(std::strlen(text), 0u);
    delete[] text;
}

namespace {

auto MakeRows()
{
    // Two rows of three feature values; row 1 holds 4, 5, 6.
    return std::make_shared<const Rows>(Rows{{1.f, 2.f, 3.f}, {4.f, 5.f, 6.f}});
}

}  // namespace

TEST(PbtSample, GetFeaturesFollowsTheListAndEmptyListGivesNothing)
{
    TableSample sample(MakeRows(), 3);
    sample.setRow(1);
    VectorZo<float> out(5, 9.f);
    // An empty list returns 0 and shrinks the output from 5 entries to none.
    EXPECT_EQ(sample.getFeatures(out, {}), 0);
    EXPECT_EQ(out.size(), 0);

    // Values come out in list order, not pool order: pool entries 2 and 0 of row 1 give 6, then 4.
    std::vector<PbtFid> list = {sample.pool()[2], sample.pool()[0]};
    EXPECT_EQ(sample.getFeatures(out, list), 2);
    EXPECT_FLOAT_EQ(out(0), 6.f);
    EXPECT_FLOAT_EQ(out(1), 4.f);
    EXPECT_EQ(sample.getAllFeatures(out), 3);
    EXPECT_EQ(sample.getNumFeatures(), 3);
}

TEST(PbtSample, AttachedTableIsReadInsteadOfComputing)
{
    TableSample sample(MakeRows(), 3);
    // numberFeaturePool comes first, since it gives the pool's fids the linear indices that the
    // table lookup uses.
    sample.numberFeaturePool();
    float row0[2] = {10.f, 11.f}, row1[2] = {20.f, 21.f}, row2[2] = {30.f, 31.f};
    float* table[3] = {row0, row1, row2};
    // With the table attached, a fid's value is read as table[linear index][1], here table[2][1] =
    // 31, and the computed counter stays 0. After detaching, feature 2 of row 0 is computed again
    // (3), and the counter counts it.
    sample.attachFeatureTable(table, 1);
    EXPECT_FLOAT_EQ(sample.getFeature(sample.pool()[2]), 31.f);
    EXPECT_EQ(sample.computed, 0);
    sample.detachFeatureTable();
    EXPECT_FLOAT_EQ(sample.getFeature(sample.pool()[2]), 3.f);
    EXPECT_EQ(sample.computed, 1);
}

TEST(PbtSampleDeathTest, TableLookupNeedsANumberedFid)
{
    TableSample sample(MakeRows(), 3);
    float row[1] = {0.f};
    float* table[1] = {row};
    sample.attachFeatureTable(table, 0);
    // A default fid has linear index -1, which the table lookup asserts against.
    PbtFid unnumbered;
    EXPECT_DEATH(sample.getFeature(unnumbered), "fid._linearIndex>=0");
}
