// Error table and report lines, checked against the table text (error_table_expected.inc).
#include "tests/registration/RglTestSupport.h"

#include <map>

namespace {

// One row of the expected table: code is the number the table text gives, enumerator is the
// library constant of that name, and a null message marks a code that prints the generic line.
struct ExpectedCode
{
    RGL_Error code;
    RGL_Error enumerator;
    const char* name;
    const char* message;  // null: no message of its own
};

// Each RGL_EXPECTED_CODE(code, name, message) row expands to {code, name, "name", message}: the
// bare name is read as the enumerator and stringized for the printed name.
const ExpectedCode kExpected[] = {
#define RGL_EXPECTED_CODE(code, name, message) {code, name, #name, message},
#include "error_table_expected.inc"
#undef RGL_EXPECTED_CODE
};

// RGL_report_error prints rather than returns, so stdout is captured to compare the whole line as
// a string.
std::string report_of(RGL_Error code)
{
    testing::internal::CaptureStdout();
    RGL_report_error(code);
    return testing::internal::GetCapturedStdout();
}

// Expected text for a code without a message of its own, e.g. 704 gives "Error 704 occurred. ()\n"
// with empty parentheses where the name would be.
std::string generic_report(RGL_Error code)
{
    return "Error " + std::to_string(code) + " occurred. ()\n";
}

TEST(ErrorTable, EnumeratorsCarryTheirCodes)
{
    // The row count catches rows lost or added in the table text.
    EXPECT_EQ(std::size(kExpected), 189u);
    for (const ExpectedCode& entry : kExpected)
        EXPECT_EQ(entry.enumerator, entry.code) << entry.name;
}

TEST(ErrorTable, EveryCodeReportsItsMessageAndName)
{
    for (const ExpectedCode& entry : kExpected) {
        const std::string expected = entry.message
                                         ? std::string(entry.message) + " (" + entry.name + ")\n"
                                         : generic_report(entry.code);
        EXPECT_EQ(report_of(entry.code), expected) << entry.code;
    }
}

TEST(ErrorTable, UndefinedValuesGiveTheGenericTextAndNoName)
{
    // Every listed code is marked, with or without a message, so the sweep below checks only codes
    // the table leaves out.
    std::map<RGL_Error, bool> defined;
    for (const ExpectedCode& entry : kExpected)
        defined[entry.code] = entry.message != nullptr;
    for (RGL_Error code = -3; code <= 800; ++code)
        if (!defined.count(code)) {
            EXPECT_EQ(report_of(code), generic_report(code)) << code;
        }
    // INT32_MIN, 100000 and INT32_MAX lie outside the swept range.
    for (RGL_Error code : {INT32_MIN, -1, 796, 100000, INT32_MAX})
        EXPECT_EQ(report_of(code), generic_report(code)) << code;
}

TEST(ErrorTable, LookupFillsExactlySizedBuffers)
{
    // Buffers of the documented minimum sizes: the longest message (402) and name must fit.
    char message[RGL_ERROR_MESSAGE_SIZE];
    char name[RGL_ERROR_NAME_SIZE];
    RGL_fprob_errs(RGL_ACCESS_HOPS_WRITE_ERROR, message, name);
    EXPECT_EQ(std::strlen(message), 124u);
    EXPECT_STREQ(name, "RGL_ACCESS_HOPS_WRITE_ERROR");

    // Filling name with 'x' makes an undefined code prove that it writes the empty string rather
    // than leaving earlier bytes.
    std::memset(name, 'x', sizeof name);
    // The looked-up message is the generic text without the "()" and newline that the printed
    // report adds.
    RGL_fprob_errs(704, message, name);
    EXPECT_STREQ(message, "Error 704 occurred.");
    EXPECT_STREQ(name, "");
}

// Stray newlines and leading spaces in the table text must come through byte for byte.
TEST(ErrorTable, OddMessagesPrintAsTheyStand)
{
    EXPECT_EQ(report_of(705),
              "A .warp file expected to be 1st order contained higher order terms\n "
              "(RGL_WARP_NOT_FIRST_ORDER_ERROR)\n");
    EXPECT_EQ(report_of(727), " A singular matrix was encountered. (RGL_SINGULAR_MATRIX_ERROR)\n");
    EXPECT_EQ(report_of(703), "A file name exceeded 127 characters. (RGL_PATH_TOO_LONG_ERROR)\n");
    EXPECT_EQ(report_of(739),
              "Failure to compute eigenvectors using rg(). (RGL_EIGEN_VECTOR_FAILURE)\n");
    EXPECT_EQ(report_of(0), "Error 0 occurred. ()\n");
}

}  // namespace
