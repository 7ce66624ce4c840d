// TGuid text: the strict braced form both ways.
#include <gtest/gtest.h>

#include "runtime/Exceptions.h"
#include "runtime/Guid.h"
#include "tests/support/MessageOf.h"

TEST(Guid, TextRoundTrips) {
  TGuid g;
  g.D1 = 0x0123ABCD;
  g.D2 = 0x4567;
  g.D3 = 0x89EF;
  const uint8_t d4[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  for (int i = 0; i < 8; ++i) g.D4[i] = d4[i];
  // D1, D2 and D3 print as 8, 4 and 4 hex digits, and D4 as 2 bytes, a hyphen, then 6 bytes, in
  // uppercase: 38 characters with the braces.
  const std::string text = "{0123ABCD-4567-89EF-0123-456789ABCDEF}";
  EXPECT_EQ(GUIDToString(g), text);
  EXPECT_EQ(StringToGUID(text), g);
  // Lowercase hex is accepted on reading.
  EXPECT_EQ(StringToGUID("{0123abcd-4567-89ef-0123-456789abcdef}"), g);
  EXPECT_EQ(GUIDToString(TGuid{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, RefusesAnythingButTheBracedForm) {
  // Only the exact 38-character braced form is accepted; a leading blank, other brackets, a
  // misplaced hyphen or an empty text all fail.
  const char* bad[] = {
      "0123ABCD-4567-89EF-0123-456789ABCDEF",      // no braces (36 characters)
      "{0123ABCD-4567-89EF-0123-456789ABCDE}",     // short
      "{0123ABCD-4567-89EF-0123-456789ABCDEF0}",   // long
      "{0123ABCD-4567-89EF-0123-456789ABCDEF ",    // no closing brace
      "(0123ABCD-4567-89EF-0123-456789ABCDEF)",
      "{0123ABCD:4567-89EF-0123-456789ABCDEF}",
      "{0123ABCG-4567-89EF-0123-456789ABCDEF}",    // not hexadecimal
      "{0123ABCD-4567-89EF-012345-6789ABCDEF}",    // hyphen misplaced
      " {0123ABCD-4567-89EF-0123-456789ABCDEF}",
      "",
  };
  for (const char* text : bad) {
    TGuid g;
    // D1 is preset to 7 so each refusal can be checked to leave g untouched.
    g.D1 = 7;
    EXPECT_FALSE(TryStringToGUID(text, g)) << text;
    EXPECT_EQ(g.D1, 7u) << "untouched: " << text;
  }
  EXPECT_EQ(MessageOf<EConvertError>([] { StringToGUID("{1234}"); }),
            "'{1234}' is not a valid GUID value");
}
