// The segments a server blob is written in, as the stand-in client saw them
// put: a text's end between two characters of the set it is in (the server
// converts a text segment by segment), whatever the pieces it is kept in
// or the owner's bytes lent to it, and hold at most a quarter of what the
// server converts one into; bytes are cut at the store's piece.
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "interbase/IBCBlob.h"
#include "interbase/IBCConsts.h"
#include "runtime/Exceptions.h"
#include "runtime/Unicode.h"
#include "tests/interbase/ProviderFixture.h"

namespace {

// The most bytes the blob puts in one segment: a piece of the store; of a
// text the server may convert, a quarter of the 65535 bytes the server
// converts it into.
constexpr size_t kMostBytes = 65502;
constexpr size_t kMost = 16383;

class BlobSegments : public testing::Test {
protected:
  static void SetUpTestSuite() { path_ = CreateTestDatabase("provider_blob_segments"); }
  void SetUp() override { connection_ = AttachedConnection(path_); }
  void TearDown() override { RollBackOpenWork(*connection_); }

  // A new blob of the connection, Unicode or not.
  TSharedRef<TIBCBlob> NewBlob(bool Unicode = false) {
    return TSharedRef<TIBCBlob>(
        new TIBCBlob(connection_.get(), &InternalTransaction(*connection_), Unicode));
  }

  // The lengths of the segments WriteBlob put.
  static std::vector<size_t> Written(TIBCBlob& Blob) {
    ScopedEnv remember("IB_GDS_REMEMBER", "1");
    Blob.WriteBlob();
    const std::vector<uint8_t> kept = Remembered(kIbTestSegments);
    std::vector<size_t> lengths;
    for (size_t i = 0; i + 1 < kept.size(); i += 2) lengths.push_back(kept[i] | kept[i + 1] << 8);
    return lengths;
  }

  static inline std::string path_;
  std::unique_ptr<TGDSConnection> connection_;
};

// The text: Lead bytes of "a", then Code over and over, past three segments;
// Ends gets where each character ends.
std::string TextOf(size_t Lead, const std::string& Code, std::set<size_t>& Ends) {
  std::string text(Lead, 'a');
  for (size_t i = 1; i <= Lead; ++i) Ends.insert(i);
  while (text.size() < 3 * kMost) {
    text += Code;
    Ends.insert(text.size());
  }
  return text;
}

// Every segment ends where a character does, and is as long as the most a
// segment takes allows; together they are the whole text.
void ExpectCutBetweenCharacters(const std::vector<size_t>& Lengths, size_t Size,
                                const std::set<size_t>& Ends) {
  ASSERT_FALSE(Lengths.empty());
  EXPECT_EQ(std::accumulate(Lengths.begin(), Lengths.end(), size_t(0)), Size);
  size_t at = 0;
  for (size_t length : Lengths) {
    at += length;
    EXPECT_EQ(Ends.count(at), 1u) << "a segment ends at " << at << ", inside a character";
    EXPECT_LE(length, kMost);
    if (at < Size) {
      EXPECT_GT(length, kMost - TCharsetCodes::LongestCode) << "at " << at;
    }
  }
}

TEST_F(BlobSegments, ATextEndsEachSegmentBetweenCharactersOfItsSet) {
  struct Case {
    int32_t Charset;
    std::string Code;  // one character of the set, repeated
  } cases[] = {
      {4, "\xE2\x82\xAC"},        // UTF8: €
      {4, "\xF0\x9F\x98\x80"},    // UTF8: a character beyond U+FFFF
      {3, "\xC3\xA9"},            // UNICODE_FSS: é
      {5, "\x83\x5C"},            // SJIS_0208
      {6, "\xA4\xA2"},            // EUCJ_0208
      {44, "\xB0\xA1"},           // KSC_5601
      {56, "\xA5\x5C"},           // BIG_5
      {57, "\xB0\xA1"},           // GB_2312
      {67, "\x81\x40"},           // GBK
      {68, "\x83\x5C"},           // CP943C
      {69, "\x90\x30\x81\x30"},   // GB18030: four bytes
      {69, "\xB0\xA1"},           // GB18030: two
  };
  for (const Case& c : cases) {
    for (size_t lead = 0; lead < c.Code.size(); ++lead) {
      SCOPED_TRACE(std::to_string(c.Charset) + " after " + std::to_string(lead));
      std::set<size_t> ends;
      const std::string text = TextOf(lead, c.Code, ends);
      auto blob = NewBlob();
      blob->SetTextCharsetID(c.Charset);
      blob->SetAsString(text);
      ExpectCutBetweenCharacters(Written(*blob.get()), text.size(), ends);
      // The same bytes lent, not written into the pieces.
      auto lent = NewBlob();
      lent->SetTextCharsetID(c.Charset);
      lent->LendContent(text.data(), uint32_t(text.size()));
      ExpectCutBetweenCharacters(Written(*lent.get()), text.size(), ends);
    }
  }
}

// Content written a little at a time is kept in pieces that end inside
// characters; the segments still do not.
TEST_F(BlobSegments, PiecesEndingInsideACharacterChangeNothing) {
  std::set<size_t> ends;
  const std::string text = TextOf(1, "\xE2\x82\xAC", ends);
  auto blob = NewBlob();
  blob->SetTextCharsetID(4);
  for (size_t at = 0; at < text.size(); at += 1000)
    blob->Write(uint32_t(at), uint32_t(std::min<size_t>(1000, text.size() - at)), text.data() + at);
  ASSERT_EQ(blob->GetSize(), text.size());
  ExpectCutBetweenCharacters(Written(*blob.get()), text.size(), ends);
}

// A Unicode blob goes as UTF-8, cut between its characters.
TEST_F(BlobSegments, AUnicodeBlobIsCutBetweenItsUtf8Characters) {
  for (const std::u16string& code : {std::u16string(u"\u20AC"), std::u16string(u"\U0001F600")}) {
    const size_t codeBytes = Utf16ToUtf8(code).size();
    std::u16string text(1, u'a');
    std::set<size_t> ends = {1};
    size_t at = 1;
    while (at < 3 * kMost) {
      text += code;
      at += codeBytes;
      ends.insert(at);
    }
    auto blob = NewBlob(true);
    blob->SetAsWideString(text);
    ExpectCutBetweenCharacters(Written(*blob.get()), at, ends);
  }
}

// Bytes, and text of NONE or OCTETS, are cut at the store's piece; a text of
// a set of one byte a character at the most the server converts.
TEST_F(BlobSegments, BytesAreCutAtTheMost) {
  const std::string bytes(2 * kMostBytes + 7, '\xC3');
  for (int32_t charset : {-1, 0, 1}) {
    SCOPED_TRACE(charset);
    auto blob = NewBlob();
    blob->SetTextCharsetID(charset);
    blob->SetAsString(bytes);
    EXPECT_EQ(Written(*blob.get()), (std::vector<size_t>{kMostBytes, kMostBytes, 7}));
  }
  auto blob = NewBlob();
  blob->SetTextCharsetID(53);  // WIN1252
  blob->SetAsString(bytes);
  std::vector<size_t> lengths(bytes.size() / kMost, kMost);
  lengths.push_back(bytes.size() % kMost);
  EXPECT_EQ(Written(*blob.get()), lengths);
}

// Lent bytes are the blob's content for every reader until the loan ends; a
// change that keeps some of them copies them first, and a write stores what
// the blob then holds.
TEST_F(BlobSegments, LentBytesAreTheContentUntilTheLoanEnds) {
  const std::string text = "lent content";
  auto blob = NewBlob();
  blob->LendContent(text.data(), uint32_t(text.size()));
  EXPECT_TRUE(blob->Lent());
  EXPECT_FALSE(blob->IsNull());
  EXPECT_EQ(blob->GetSize(), text.size());
  EXPECT_EQ(blob->GetAsString(), text);
  char part[4] = {};
  EXPECT_EQ(blob->Read(5, 4, part), 4u);
  EXPECT_EQ(std::string(part, 4), "cont");
  EXPECT_EQ(blob->Read(uint32_t(text.size()), 4, part), 0u);
  EXPECT_THROW(blob->SetCached(false), Exception);

  // A clone shares the pieces the lent bytes became; a write keeps the rest.
  TSharedRef<TBlob> clone(blob->Clone());
  EXPECT_FALSE(blob->Lent());
  EXPECT_EQ(clone->GetAsString(), text);
  blob->LendContent(text.data(), uint32_t(text.size()));
  blob->Write(0, 4, "LENT");
  EXPECT_FALSE(blob->Lent());
  EXPECT_EQ(blob->GetAsString(), "LENT content");
  blob->LendContent(text.data(), uint32_t(text.size()));
  blob->Truncate(4);
  EXPECT_EQ(blob->GetAsString(), "lent");
  blob->LendContent(text.data(), uint32_t(text.size()));
  blob->Clear();
  EXPECT_EQ(blob->GetSize(), 0u);

  // Ended, the loan leaves an empty content; the server blob stored keeps
  // the lent bytes.
  blob->LendContent(text.data(), uint32_t(text.size()));
  EXPECT_EQ(Written(*blob.get()), (std::vector<size_t>{text.size()}));
  blob->EndLoan();
  EXPECT_FALSE(blob->Lent());
  EXPECT_EQ(blob->GetSize(), 0u);
  auto stored = NewBlob();
  stored->SetID(blob->GetID());
  stored->SetUnread();
  EXPECT_EQ(stored->GetAsString(), text);
}

}  // namespace
