// The one equality of names: a name read as the characters it is in its own
// set and folded by Unicode's full case folding, the same under every process
// locale; the renaming of repeated names, FindField and a store's open ask it.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recorddata/MemDataStore.h"
#include "runtime/Unicode.h"
#include "tests/recorddata/StoreFixture.h"
#include "tests/support/ByteSetReading.h"
#include "tests/support/CommaLocale.h"

namespace {

// The process locales a program may run under: the names must not notice.
const char* const Locales[] = {"C", "C.UTF-8", TCommaLocale::Name};

class LocaleScope {
public:
  explicit LocaleScope(const char* Name) {
    if (const char* old = std::setlocale(LC_ALL, nullptr)) old_ = old;
    set_ = std::setlocale(LC_ALL, Name) != nullptr;
  }
  ~LocaleScope() { std::setlocale(LC_ALL, old_.c_str()); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;
  bool Set() const { return set_; }

private:
  std::string old_ = "C";
  bool set_ = false;
};

std::vector<std::string> Renamed(std::vector<std::string> Names, const TNameReading& Reading) {
  std::vector<std::string*> slots;
  for (std::string& n : Names) slots.push_back(&n);
  std::vector<bool> shared(Names.size(), false);
  RenameDuplicateNames(slots, shared, Reading);
  return Names;
}

struct PairCase {
  const char* What;
  std::string A, B;
  bool Same;
};

// Names held as UTF-8 (NONE, UTF8, Use Unicode).
const PairCase Utf8Pairs[] = {
    {"accented Latin, case aside", "\u00e9t\u00e9", "\u00c9T\u00c9", true},
    {"accented Latin of one byte length", "\u00e9", "\u00f1", false},
    {"Greek, final sigma", "\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3",
     "\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2", true},
    {"Greek letters", "\u03b1", "\u03b2", false},
    {"Cyrillic, case aside", "\u0416\u0418\u0422\u042c", "\u0436\u0438\u0442\u044c", true},
    {"Cyrillic of one byte length", "\u0416", "\u0428", false},
    {"CJK", "\u6f22", "\u5b57", false},
    {"CJK alike", "\u6f22\u5b57", "\u6f22\u5b57", true},
    {"sharp s and SS", "stra\u00dfe", "STRASSE", true},
    {"sharp s and its capital", "\u00df", "\u1e9e", true},
    {"dotless i stays apart", "\u0131d", "ID", false},
    {"dotless i and i", "\u0131d", "id", false},
    {"dotted capital I is i and a dot", "\u0130D", "i\u0307d", true},
    {"dotted capital I is no i", "\u0130D", "id", false},
    {"ASCII case aside", "Id", "iD", true},
    {"a title-case digraph", "\u01c5", "\u01c6", true},
    {"a sign beyond the BMP", "\U0001D400", "\U0001D400", true},
    {"Deseret, case aside", "\U00010400", "\U00010428", true},
    // A byte that is no UTF-8 keeps its own key: never a character's, never
    // another byte's.
    {"two escapes of one length", "a\xff", "a\xfe", false},
    {"an escape and itself", "a\xff", "a\xff", true},
    {"an escape and a surrogate's bytes", "\xff", "\xed\xb3\xbf", false},
    {"an escape and a character", "\xe9", "\u00e9", false},
    {"a cut sequence", "a\xc3", "a\xc3\xa9", false},
};

}  // namespace

TEST(NameReading, NamesHeldAsUtf8AreTheSameUnderEveryLocale) {
  const TNameReading& names = *TNameReading::Utf8Names();
  for (const char* locale : Locales) {
    LocaleScope scope(locale);
    ASSERT_TRUE(scope.Set()) << locale << ": tools/deps.sh generates it";
    for (const PairCase& c : Utf8Pairs) {
      EXPECT_EQ(names.Same(c.A, c.B), c.Same) << c.What << " under " << locale;
      EXPECT_EQ(names.Key(c.A) == names.Key(c.B), c.Same) << c.What << " under " << locale;
    }
  }
}

TEST(NameReading, KeysAreTheFoldedCharacters) {
  const TNameReading& names = *TNameReading::Utf8Names();
  // As Python's str.casefold() folds them; an escape in the three-byte form
  // of its surrogate (U+DCFF).
  const struct {
    std::string Name, Key;
  } cases[] = {
      {"ID_1", "id_1"},
      {"Stra\u00dfe", "strasse"},
      {"\u0130", "i\u0307"},
      {"\u0131", "\u0131"},
      {"\u03a3\u03c2", "\u03c3\u03c3"},
      {"\u00b5", "\u03bc"},
      {"\u212a", "k"},
      {"\u6f22", "\u6f22"},
      {"a\xff", "a\xed\xb3\xbf"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(names.Key(c.Name), c.Key) << c.Name;
}

TEST(NameReading, ASetsNamesReadAsItsCharacters) {
  // ISO8859_1's "é", "É", "ñ", "ü", "ß": read as UTF-8 they are bytes that
  // are no UTF-8, each its own name; read in their set, é and É are one.
  const ByteSetReading latin1;
  const TNameReading& utf8 = *TNameReading::Utf8Names();
  const struct {
    std::string A, B;
    bool Same, SameAsUtf8;
  } cases[] = {
      {"\xe9", "\xc9", true, false},
      {"\xe9", "\xf1", false, false},
      {"\xe9", "\xfc", false, false},
      {"\xdf", "SS", true, false},
      {"\xc9T\xc9", "\xe9t\xe9", true, false},
      {"ID", "id", true, true},
  };
  for (const char* locale : Locales) {
    LocaleScope scope(locale);
    ASSERT_TRUE(scope.Set()) << locale;
    for (const auto& c : cases) {
      EXPECT_EQ(latin1.Same(c.A, c.B), c.Same) << c.A << " / " << c.B << " under " << locale;
      EXPECT_EQ(utf8.Same(c.A, c.B), c.SameAsUtf8) << c.A << " / " << c.B << " under " << locale;
    }
  }
  EXPECT_EQ(Renamed({"\xe9", "\xf1", "\xfc"}, latin1), (std::vector<std::string>{"\xe9", "\xf1", "\xfc"}));
  EXPECT_EQ(Renamed({"\xe9", "\xc9", "\xdf", "ss"}, latin1),
            (std::vector<std::string>{"\xe9", "\xc9_1", "\xdf", "ss_1"}));
}

namespace {

// A reading of a set that reads some bytes as no character (as ISO8859_3
// reads 0xC3 and 0xAE, ISO8859_8 0xC5 and 0xBF): its Utf8 writes each such
// byte as its escape's three-byte form, and each other byte as the
// ISO8859_1 character of its number.
class HoledSetReading : public TNameReading {
public:
  explicit HoledSetReading(std::string Holes) : holes_(std::move(Holes)) {}
  std::string Utf8(std::string_view Name) const override {
    std::string out;
    for (const char c : Name) {
      const auto byte = static_cast<unsigned char>(c);
      if (holes_.find(c) != std::string::npos)
        AppendEscapeForm(byte, out);
      else
        AppendUtf8(byte, out);
    }
    return out;
  }

private:
  std::string holes_;
};

}  // namespace

TEST(NameReading, ANameOfEscapesIsNeverANameOfCharacters) {
  // Bytes C3 AE are the UTF-8 of "\u00ee", C5 BF that of U+017F (which folds
  // to "s"), ED B3 BF the form of the escape of FF.
  const HoledSetReading holed("\xc3\xae\xc5\xbf\xa5");
  const TNameReading& utf8 = *TNameReading::Utf8Names();
  const struct {
    const char* What;
    const TNameReading& Reading;
    std::string A, B;
    bool Same;
  } cases[] = {
      {"two escapes that spell a character", holed, "\xc3\xae", "\xee", false},
      {"two escapes that spell a character folding to s", holed, "\xc5\xbf", "S", false},
      {"... and to its lower case", holed, "\xc5\xbf", "s", false},
      {"escapes and themselves", holed, "\xc3\xae", "\xc3\xae", true},
      {"escapes in another order", holed, "\xc3\xae", "\xae\xc3", false},
      {"an escape and the character of its number", holed, "\xa5", "\xc2\xa5", false},
      {"an escape and ASCII case aside", holed, "A\xc3", "a\xc3", true},
      // Held as UTF-8: a byte that starts no sequence is its escape.
      {"a cut sequence and its character", utf8, "\xc3", "\xc3\xae", false},
      {"a stray continuation byte and a lead", utf8, "\xae", "\xc3", false},
      {"an escape and a surrogate form's bytes", utf8, "\xff", "\xed\xb3\xbf", false},
      {"bytes of a surrogate form and their escapes", utf8, "\xed\xb3\xbf",
       "\xed\xb3\xbf", true},
      {"escapes of one byte read in two readings", utf8, "a\xff", "A\xff", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Reading.Same(c.A, c.B), c.Same) << c.What;
    EXPECT_EQ(c.Reading.Key(c.A) == c.Reading.Key(c.B), c.Same) << c.What;
  }
  // The same escape keys alike however it reaches Key: from a set's reading
  // (its three-byte form), or as a byte of a name held as UTF-8.
  EXPECT_EQ(holed.Key("\xc3\xae"), utf8.Key("\xc3") + utf8.Key("\xae"));
  EXPECT_EQ(holed.Key("\xc5\xbf" "A"), utf8.Key("\xc5") + utf8.Key("\xbf") + "a");
  EXPECT_NE(holed.Key("\xc5\xbf"), utf8.Key("\xc5\xbf"));
  EXPECT_EQ(Renamed({"\xc3\xae", "\xee", "\xce", "\xae\xc3"}, holed),
            (std::vector<std::string>{"\xc3\xae", "\xee", "\xce_1", "\xae\xc3"}));
}

TEST(NameReading, UTF8OfNamesWritesEachEscapeInItsThreeByteForm) {
  const struct {
    std::string Name, Utf8, Key;
  } cases[] = {
      {"a\xff", "a\xed\xb3\xbf", "a\xed\xb3\xbf"},
      {"\x80", "\xed\xb2\x80", "\xed\xb2\x80"},
      {"\xc3\xae", "\xc3\xae", "\xc3\xae"},
      {"\xc3\xaeX", "\xc3\xaeX", "\xc3\xaex"},
      {"\xc3", "\xed\xb3\x83", "\xed\xb3\x83"},
      {"\xc3X", "\xed\xb3\x83X", "\xed\xb3\x83x"},
      // A surrogate's form is no UTF-8: three escapes.
      {"\xed\xb3\xbf", "\xed\xb3\xad\xed\xb2\xb3\xed\xb2\xbf",
       "\xed\xb3\xad\xed\xb2\xb3\xed\xb2\xbf"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xf0\x9f\x98", "\xed\xb3\xb0\xed\xb2\x9f\xed\xb2\x98",
       "\xed\xb3\xb0\xed\xb2\x9f\xed\xb2\x98"},
  };
  const TNameReading& utf8 = *TNameReading::Utf8Names();
  for (const auto& c : cases) {
    EXPECT_EQ(utf8.Utf8(c.Name), c.Utf8) << c.Name;
    EXPECT_EQ(utf8.Key(c.Name), c.Key) << c.Name;
  }
  // Every escape's form, both ways.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    std::string form;
    TNameReading::AppendEscapeForm(static_cast<unsigned char>(byte), form);
    std::string expected;
    AppendUtf8(0xDC00 + static_cast<uint32_t>(byte), expected);
    EXPECT_EQ(form, expected) << byte;
    unsigned char read = 0;
    EXPECT_TRUE(TNameReading::StartsWithEscapeForm(form + "x", read)) << byte;
    EXPECT_EQ(read, byte);
  }
  unsigned char read = 0;
  for (const std::string& other : {std::string("\xed\xb0\x80"), std::string("\xed\xb4\x80"),
                                   std::string("\xed\xb2"), std::string("\xee\xb2\x80"),
                                   std::string("\xed\xb2\xc0")})
    EXPECT_FALSE(TNameReading::StartsWithEscapeForm(other, read)) << other;
}

TEST(NameReading, ASetThatReadsAsciiOtherwiseIsAlwaysRead) {
  // As SJIS_0208 reads 0x5C as the yen sign, which another code reads as
  // too: the ASCII byte's name is that other code's name.
  const ByteSetReading yen({{0x5C, 0xA5}, {0xA5, 0xA5}});
  EXPECT_TRUE(yen.Same("A\x5c", "a\xa5"));
  EXPECT_FALSE(yen.Same("A\x5c", "a/"));
  EXPECT_EQ(Renamed({"A\x5c", "a\xa5"}, yen), (std::vector<std::string>{"A\x5c", "a\xa5_1"}));
}

TEST(NameReading, RenamedAlikeUnderEveryLocale) {
  const TNameReading& names = *TNameReading::Utf8Names();
  for (const char* locale : Locales) {
    LocaleScope scope(locale);
    ASSERT_TRUE(scope.Set()) << locale;
    EXPECT_EQ(Renamed({"\u00e9", "\u00c9", "ID", "\u0131d"}, names),
              (std::vector<std::string>{"\u00e9", "\u00c9_1", "ID", "\u0131d"}))
        << locale;
    EXPECT_EQ(Renamed({"\u00e9", "\u00f1", "\u00fc"}, names),
              (std::vector<std::string>{"\u00e9", "\u00f1", "\u00fc"}))
        << locale;
    EXPECT_EQ(Renamed({"STRASSE", "stra\u00dfe", "strasse_1"}, names),
              (std::vector<std::string>{"STRASSE", "stra\u00dfe_2", "strasse_1"}))
        << locale;
  }
}

namespace {

// A store whose names are ISO8859_1 bytes, read in that set or as UTF-8.
class SetStore : public TestStore {
public:
  using TestStore::TestStore;
  std::shared_ptr<const TNameReading> NameReading() const override { return Reading; }
  std::shared_ptr<const TNameReading> Reading = TNameReading::Utf8Names();
};

std::vector<std::string> FieldNames(const TData& Store) {
  std::vector<std::string> names;
  for (int i = 0; i < Store.Fields->Count(); ++i) names.push_back(Store.Fields->GetItem(i)->Name);
  return names;
}

}  // namespace

TEST(NameReading, AStoreNamesAndFindsItsFieldsByItsReading) {
  SetStore store({{"\xe9", dtInt32}, {"\xc9", dtInt32}, {"\xf1", dtInt32}});
  store.Open();
  // As UTF-8, three different bytes: three names.
  EXPECT_EQ(FieldNames(store), (std::vector<std::string>{"\xe9", "\xc9", "\xf1"}));
  EXPECT_EQ(store.FindField("\xc9"), store.Field(1));
  store.Close();
  // The same fields again, read in their set: the store names them anew.
  store.Reading = std::make_shared<ByteSetReading>();
  store.Open();
  EXPECT_EQ(FieldNames(store), (std::vector<std::string>{"\xe9", "\xc9_1", "\xf1"}));
  EXPECT_EQ(store.FindField("\xc9"), store.Field(0));
  EXPECT_EQ(store.FindField("\xc9_1"), store.Field(1));
  EXPECT_EQ(store.FindField("\xd1"), store.Field(2));
  EXPECT_EQ(store.FindField("\xfc"), nullptr);
  store.Close();
}
