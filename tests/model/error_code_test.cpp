/*
 * Checks the error table row: how it is read from JSON, written, shown as text and compared, and
 * how its HTTP code becomes a number. The code is stored as text, so reading accepts values that
 * are no number, and getHttpStatusCode falls back to 500 for them later. One row of the wrong
 * shape makes the read of the whole list fail.
 */
#include "common/error/error_code.hpp"

#include "framework/json/json.hpp"

#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>

#include <vector>

namespace {

using common::error::ErrorCode;

// The entire text must be an optional single sign and ASCII digits that fit in 32 bits. 2147483647
// is returned, one more gives 500, and so does a space on either side. There is no check for a
// real HTTP status: -1, 0 and 999 come back as they are.
TEST(ErrorCode, HttpStatusCodeReadsSignedDecimalElse500) {
    const struct {
        std::optional<std::string> text;
        std::int32_t status;
    } cases[] = {
        {"401", 401},
        {"+401", 401},
        {"-1", -1},
        {"0", 0},
        {"00404", 404},
        {"999", 999},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 500},
        {"99999999999999999999999", 500},
        {"BAD_REQUEST", 500},
        {std::nullopt, 500},
        {"", 500},
        {"+", 500},
        {"-", 500},
        {"409 ", 500},
        {" 409", 500},
        {"4O9", 500},
        {"1e3", 500},
        {"40.9", 500},
        {"++1", 500},
        {"\xD9\xA4", 500} /* Arabic-Indic digit four */,
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorCode{.httpCode = c.text}.getHttpStatusCode(), c.status) << c.text.value_or("<absent>");
    }
}

TEST(ErrorCode, ReadsSnakeCaseRowsAndWritesThemBack) {
    const auto rows = framework::json::read<std::vector<ErrorCode>>(
        R"([{"backend_code":"VRN04","http_code":404,"status_code":"VRN04","description":"No existe","extra":[1,{}]},)"
        R"({"backendCode":"ignored","status":"error","http_code":true,"description":null}])");
    ASSERT_EQ(rows.size(), 2u);
    // The number 404 is stored as the text 404, and true in the next row as the text true. That
    // row's backendCode is ignored because the JSON name is backend_code.
    EXPECT_EQ(rows[0], (ErrorCode{"VRN04", "404", "VRN04", "No existe", std::nullopt}));
    EXPECT_EQ(rows[0].getHttpStatusCode(), 404);
    EXPECT_EQ(rows[1], (ErrorCode{std::nullopt, "true", std::nullopt, std::nullopt, "error"}));
    EXPECT_EQ(framework::to_text(rows[0]),
              "ErrorCode[backendCode=VRN04, httpCode=404, statusCode=VRN04, description=No existe, status=null]");
    EXPECT_EQ(
        framework::json::write(rows[0]),
        R"({"backend_code":"VRN04","http_code":"404","status_code":"VRN04","description":"No existe","status":null})");
}

TEST(ErrorCode, ObjectOrArrayWhereTextIsExpectedFailsTheWholeTable) {
    // The first row is valid, yet nothing is returned: scalars convert to text, but objects and
    // arrays do not.
    EXPECT_THROW(framework::json::read<std::vector<ErrorCode>>(R"([{"backend_code":"A"},{"http_code":{}}])"),
                 framework::json::ReadError);
    EXPECT_THROW(framework::json::read<std::vector<ErrorCode>>(R"([{"description":["x"]}])"),
                 framework::json::ReadError);
    EXPECT_THROW(framework::json::read<std::vector<ErrorCode>>(R"([{"description":"x"})"),
                 framework::json::SyntaxError);
}

TEST(ErrorCode, EqualityIsExactAndHashAgrees) {
    const auto row =
        R"({"backend_code":"A","http_code":"401","status_code":"AUTH01","description":"d","status":"error"})";
    const auto a = framework::json::read<ErrorCode>(row);
    const auto b = framework::json::read<ErrorCode>(row);
    EXPECT_EQ(a, b);
    EXPECT_EQ(boost::hash<ErrorCode>()(a), boost::hash<ErrorCode>()(b));
    ErrorCode c = a;
    // Comparison is case-sensitive, so error and Error are different rows.
    c.status = "Error";
    EXPECT_NE(a, c);
    EXPECT_NE(a, (ErrorCode{a.backendCode, a.httpCode, a.statusCode, a.description, std::nullopt}));
}

}  // namespace
