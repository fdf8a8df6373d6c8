// Strict number parsing: accepted and refused words, results and printed reports.
#include "tests/registration/RglTestSupport.h"

#include <cmath>

namespace {

// One input word and its expected outcome; value is compared only when the word is accepted.
struct ParseCase
{
    const char* word;
    bool accepted;
    double value;  // when accepted
};

// Accepted words must set code 0, return value and print nothing; refused words must set
// failure_code, return 0 and print a line starting "unit: " and ending "<word> is not a valid
// <what>\n", with the text in between unchecked.
template <class Parse>
void check_cases(Parse parse, const std::vector<ParseCase>& cases, RGL_Error failure_code,
                 const char* unit, const char* what)
{
    for (const ParseCase& c : cases) {
        RGL_Error code = -1;
        testing::internal::CaptureStdout();
        const auto result = parse(c.word, &code);
        const std::string output = testing::internal::GetCapturedStdout();
        if (c.accepted) {
            EXPECT_EQ(code, 0) << "'" << c.word << "'";
            // Casting to double lets float, long and unsigned results share one value field;
            // 9223372036854775807 as a double rounds to 2^63, and so does the returned long, so
            // they still compare equal.
            EXPECT_EQ(static_cast<double>(result), c.value) << "'" << c.word << "'";
            EXPECT_EQ(output, "") << "'" << c.word << "'";
        } else {
            EXPECT_EQ(code, failure_code) << "'" << c.word << "'";
            EXPECT_EQ(result, 0) << "'" << c.word << "'";
            const std::string tail = std::string(c.word) + " is not a valid " + what + "\n";
            EXPECT_EQ(output.rfind(std::string(unit) + ": ", 0), 0u) << output;
            ASSERT_GE(output.size(), tail.size());
            EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
        }
    }
}

// Leading blanks pass but trailing ones fail, and the empty word gives 0. Values beyond the float
// range and subnormals (1e-40, 1.0e-38, below FLT_MIN of about 1.1755e-38) are refused, while
// 1.2e-38 passes; accepted results are compared after rounding to float.
TEST(ParseFloat, AcceptsExactlyOneNormalFloat)
{
    check_cases(RGL_parse_float,
                {{"  12", true, 12.0},
                 {"12 ", false, 0},
                 {"12a", false, 0},
                 {"", true, 0.0},
                 {"0", true, 0.0},
                 {"-0.0", true, 0.0},
                 {"1.5", true, 1.5},
                 {"+2.25", true, 2.25},
                 {"1e39", false, 0},
                 {"inf", false, 0},
                 {"-inf", false, 0},
                 {"1e-40", false, 0},
                 {"1.0e-38", false, 0},
                 {"1.2e-38", true, static_cast<double>(1.2e-38f)},
                 {"3.4028234663852886e38", true, static_cast<double>(3.4028234663852886e38f)},
                 {"1e400", false, 0}},
                RGL_STRING_NOT_FLOAT_ERROR, "parse_float", "float");
}

// Kept apart from check_cases because NaN never compares equal to itself.
TEST(ParseFloat, NanPasses)
{
    RGL_Error code = -1;
    EXPECT_TRUE(std::isnan(RGL_parse_float("nan", &code)));
    EXPECT_EQ(code, 0);
}

TEST(ParseLong, AcceptsOneDecimal64BitInteger)
{
    // "010" reads as decimal ten, not octal, and hex is refused; the bounds are the signed 64-bit
    // limits.
    check_cases(RGL_parse_long,
                {{"  12", true, 12},
                 {"12 ", false, 0},
                 {"", true, 0},
                 {"-42", true, -42},
                 {"010", true, 10},
                 {"0x10", false, 0},
                 {"9223372036854775807", true, 9223372036854775807.0},
                 {"9223372036854775808", false, 0},
                 {"-9223372036854775809", false, 0},
                 {"1.5", false, 0}},
                RGL_STRING_NOT_LONG_ERROR, "parse_long", "long integer");
}

TEST(ParseUint, AcceptsOneDecimal32BitUnsigned)
{
    // "-1" is refused but "-0" passes, a leading '+' is allowed, and twenty digits overflow to a
    // refusal.
    check_cases(RGL_parse_uint,
                {{"  12", true, 12},
                 {"12a", false, 0},
                 {"", true, 0},
                 {"4294967295", true, 4294967295.0},
                 {"4294967296", false, 0},
                 {"-1", false, 0},
                 {"-0", true, 0},
                 {"+7", true, 7},
                 {"0x10", false, 0},
                 {"010", true, 10},
                 {"99999999999999999999", false, 0}},
                RGL_STRING_NOT_UINT_ERROR, "parse_uint", "unsigned integer");
}

}  // namespace
