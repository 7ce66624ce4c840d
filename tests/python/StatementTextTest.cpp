// Texts that are no values: the statement text's way from the caller's str
// to the bytes sent, encoded once by the encoder of values.
#include <gtest/gtest.h>

#include "python/PythonUtils.h"
#include "python/Python_Error.h"
#include "python/Python_TextCodec.h"
#include "tests/python/PythonTestSupport.h"

namespace {

struct StatementCase {
  const char* Charset;     // the connection's; "" for NONE
  const char* Expression;  // the caller's str
  const char* Sent;        // the bytes sent; null: refused
  const char* Refusal;
  bool Untold = false;     // the refusal says why a named set takes no escape
};

// Why a connection in a named set takes no escape in a statement's text,
// as it takes none for a parameter of a column it is not told.
const std::string UntoldReason =
    " (the server converts the escape's byte into the set of the column or the name it "
    "reaches, which a connection in a named set is not told, giving U+0000 or U+FFFD in "
    "another set; on a connection of set NONE a parameter travels in its own set, and a "
    "statement's text in UTF-8)";

const StatementCase StatementCases[] = {
    {"", "'a\\udce7b'", "a\xe7""b", nullptr},
    {"", "'caf\\u00e9'", "caf\xc3\xa9", nullptr},
    {"", "'\\udcc3\\udca9'", nullptr,
     "in the query, the character (U+DCC3) at position 0 cannot be written in the connection "
     "character set NONE (as UTF-8)"},
    {"UTF8", "'  a\\udce7b'", nullptr,
     "in the query, the character (U+DCE7) at position 3 cannot be written in the connection "
     "character set UTF8"},
    {"UTF8", "'a\\ud800'", nullptr,
     "in the query, the character (U+D800) at position 1 cannot be written in the connection "
     "character set UTF8"},
    // On a connection in a named set an escape is refused wherever the set
    // would read its byte back as it (0x81 on WIN1252, 0x80 before an ASCII
    // byte on SJIS_0208): the server converts the literal into the set of
    // the column it reaches, which no statement tells.
    {"WIN1252", "'a\\udc81\\u00e9'", nullptr,
     "in the query, the character (U+DC81) at position 1 cannot be written in the connection "
     "character set WIN1252",
     true},
    {"SJIS_0208", "' a\\udc80b'", nullptr,
     "in the query, the character (U+DC80) at position 2 cannot be written in the connection "
     "character set SJIS_0208",
     true},
    {"WIN1252", "'caf\\u00e9'", "caf\xe9", nullptr},
    {"WIN1252", "'  SELECT 1'", "  SELECT 1", nullptr},
    {"UTF8", "'caf\\u00e9'", "caf\xc3\xa9", nullptr},
    {"WIN1252", "'a\\udce7b'", nullptr,
     "in the query, the character (U+DCE7) at position 1 cannot be written in the connection "
     "character set WIN1252",
     true},
    {"DOS864", "'a%'", nullptr,
     "in the query, the character '%' (U+0025) at position 1 cannot be written in the "
     "connection character set DOS864"},
    {"UNICODE_FSS", "'a\\U0001F600'", nullptr,
     "in the query, the character '\xf0\x9f\x98\x80' (U+1F600) at position 1 cannot be written "
     "in the connection character set UNICODE_FSS"},
};

TEST(PythonText, StatementTextIsMeasuredAndWrittenAsValuesAre) {
  ASSERT_NE(TestModule(), nullptr);
  for (const StatementCase& c : StatementCases) {
    SCOPED_TRACE(std::string(c.Charset) + " " + c.Expression);
    const TPythonTextCodec codec = PythonTextCodec(c.Charset, false);
    TPyRef text = Eval(c.Expression);
    ASSERT_TRUE(text);
    try {
      EXPECT_EQ(StatementTextOf(codec, text.Get(), "the query"),
                c.Sent != nullptr ? c.Sent : "(refused)");
    } catch (const EPythonError&) {
      ADD_FAILURE() << TakeError();
    } catch (const Exception& e) {
      EXPECT_EQ(c.Refusal != nullptr ? c.Refusal + (c.Untold ? UntoldReason : "") : "(sent)",
                e.Message);
    }
    EXPECT_FALSE(PyErr_Occurred());
  }
}

}  // namespace
