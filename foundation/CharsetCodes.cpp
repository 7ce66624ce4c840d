// The lead bytes of the server's sets of codes of two bytes, and the length
// of a code of any set.
#include "foundation/CharsetCodes.h"

#include <cstring>

#include "runtime/Text.h"

namespace {

struct TLeadRange {
  uint8_t First, Last;
};

template <size_t N>
constexpr TLeadBytes MakeLeadBytes(const TLeadRange (&Ranges)[N]) {
  TLeadBytes lead{};
  for (const TLeadRange& range : Ranges)
    for (int b = range.First; b <= range.Last; ++b) lead[static_cast<size_t>(b)] = true;
  return lead;
}

// As the server reads each set: SJIS_0208 and CP943C as Shift JIS and
// Windows' page of it; BIG_5's codes begin at 0xA1; GBK, GB18030 and
// KSC_5601 (read as Windows' Korean page) at 0x81. Of the EUC sets, each
// byte from 0x80 begins a code of two in EUCJ_0208 (0x8F too, where Python
// reads three), from 0xA1 in GB_2312.
constexpr TLeadRange kSjisLeads[] = {{0x80, 0x9F}, {0xE0, 0xEF}};
constexpr TLeadRange kCp943cLeads[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
constexpr TLeadRange kBig5Leads[] = {{0xA1, 0xFE}};
constexpr TLeadRange kWideLeads[] = {{0x81, 0xFE}};
constexpr TLeadRange kEucjLeads[] = {{0x80, 0xFF}};
constexpr TLeadRange kGb2312Leads[] = {{0xA1, 0xFE}};

constexpr TLeadBytes kSjisLeadBytes = MakeLeadBytes(kSjisLeads);
constexpr TLeadBytes kCp943cLeadBytes = MakeLeadBytes(kCp943cLeads);
constexpr TLeadBytes kBig5LeadBytes = MakeLeadBytes(kBig5Leads);
constexpr TLeadBytes kWideLeadBytes = MakeLeadBytes(kWideLeads);
constexpr TLeadBytes kEucjLeadBytes = MakeLeadBytes(kEucjLeads);
constexpr TLeadBytes kGb2312LeadBytes = MakeLeadBytes(kGb2312Leads);

// The sets of codes of more than one byte. The lexer needs the lead bytes of
// those whose second byte can be ASCII.
struct TMultiByteSet {
  const char* Name;
  const TLeadBytes* Lead;  // null: UTF-8
  bool FourByteCodes;      // GB18030's: a lead byte, a digit, a lead byte, a digit
  bool AsciiSecondBytes;
};
constexpr TMultiByteSet kMultiByteSets[] = {
    {"UTF8", nullptr, false, false},
    {"UNICODE_FSS", nullptr, false, false},
    {"SJIS_0208", &kSjisLeadBytes, false, true},
    {"CP943C", &kCp943cLeadBytes, false, true},
    {"BIG_5", &kBig5LeadBytes, false, true},
    {"GBK", &kWideLeadBytes, false, true},
    {"GB18030", &kWideLeadBytes, true, true},
    {"KSC_5601", &kWideLeadBytes, false, true},
    {"EUCJ_0208", &kEucjLeadBytes, false, false},
    {"GB_2312", &kGb2312LeadBytes, false, false},
};

const TMultiByteSet* MultiByteSet(std::string_view Charset) {
  for (const TMultiByteSet& set : kMultiByteSets)
    if (SameText(Charset, set.Name)) return &set;
  return nullptr;
}

bool IsContinuation(uint8_t Byte) { return (Byte & 0xC0) == 0x80; }
bool IsDigit(uint8_t Byte) { return Byte >= '0' && Byte <= '9'; }

}  // namespace

const TLeadBytes* LeadBytesOfCharset(std::string_view Charset) {
  const TMultiByteSet* set = MultiByteSet(Charset);
  return set != nullptr && set->AsciiSecondBytes ? set->Lead : nullptr;
}

TCharsetCodes TCharsetCodes::Of(std::string_view Charset) {
  const TMultiByteSet* set = MultiByteSet(Charset);
  if (set == nullptr) return TCharsetCodes(Form::Single, nullptr);
  if (set->Lead == nullptr) return Utf8();
  return TCharsetCodes(set->FourByteCodes ? Form::Gb18030 : Form::Lead, set->Lead);
}

TCharsetCodes TCharsetCodes::Utf8() { return TCharsetCodes(Form::Utf8, nullptr); }

size_t TCharsetCodes::CodeSize(const uint8_t* Data, size_t Size) const noexcept {
  const uint8_t first = Data[0];
  switch (form_) {
    case Form::Single: return 1;
    case Form::Utf8: {
      const size_t want = first >= 0xF0 && first <= 0xF7   ? 4
                          : first >= 0xE0 && first <= 0xEF ? 3
                          : first >= 0xC0 && first <= 0xDF ? 2
                                                           : 1;
      // A sequence cut short by a byte that continues none ends there.
      size_t size = 1;
      while (size < want && size < Size && IsContinuation(Data[size])) ++size;
      return size;
    }
    case Form::Lead:
    case Form::Gb18030:
      if (Size < 2 || !(*lead_)[first]) return 1;
      if (form_ == Form::Gb18030 && IsDigit(Data[1]))
        return Size >= 4 && (*lead_)[Data[2]] && IsDigit(Data[3]) ? 4 : 1;
      // Every second byte of these sets is 0x40 or above.
      return Data[1] >= 0x40 ? 2 : 1;
  }
  return 1;
}

namespace {

// The whole codes of UTF-8 within Most, found from the limit back: a byte
// that continues no code begins one, and so does a continuation byte that
// no lead byte among the three before it (with only continuation bytes
// between) takes into its code. What lies further back is never read.
size_t Utf8WholeCodes(const uint8_t* Data, size_t Most) noexcept {
  if (!IsContinuation(Data[Most])) return Most;
  for (size_t back = 1; back <= TCharsetCodes::LongestCode - 1 && back <= Most; ++back) {
    const uint8_t byte = Data[Most - back];
    if (IsContinuation(byte)) continue;
    const size_t want = byte >= 0xF0 && byte <= 0xF7   ? 4
                        : byte >= 0xE0 && byte <= 0xEF ? 3
                        : byte >= 0xC0 && byte <= 0xDF ? 2
                                                       : 1;
    // The code begun there reaches the limit: the text is cut before it.
    if (want > back) return Most - back;
    break;
  }
  return Most;
}

// Whether the 8 bytes at Data are all ASCII, which no set's lead byte is.
bool EightAscii(const uint8_t* Data) noexcept {
  uint64_t word;
  std::memcpy(&word, Data, sizeof word);
  return (word & 0x8080808080808080u) == 0;
}

}  // namespace

size_t TCharsetCodes::WholeCodes(const uint8_t* Data, size_t Size, size_t Most) const noexcept {
  if (Size <= Most) return Size;
  if (form_ == Form::Single || Most == 0) return Most;
  if (form_ == Form::Utf8) {
    const size_t at = Utf8WholeCodes(Data, Most);
    return at > 0 ? at : Most;
  }
  // In the sets of lead bytes a later byte of a code can look like a lead
  // byte, so the codes are walked. A byte below 0x40 (0x30 in GB18030,
  // whose codes of four hold digits) is a code of its own and never a
  // code's later byte: the walk starts after the last such byte shortly
  // before the limit, else at the start.
  const TLeadBytes& lead = *lead_;
  const bool four = form_ == Form::Gb18030;
  const uint8_t alone = four ? uint8_t('0') : uint8_t(0x40);
  constexpr size_t kLookBack = 64;
  size_t at = 0;
  for (size_t p = Most; p > 0 && Most - p < kLookBack; --p)
    if (Data[p - 1] < alone) {
      at = p;
      break;
    }
  while (at < Most) {
    // Runs of ASCII, eight bytes at a time.
    if (Most - at >= 8 && EightAscii(Data + at)) {
      at += 8;
      continue;
    }
    const uint8_t first = Data[at];
    size_t size = 1;
    if (lead[first]) {
      // Size > Most > at: a second byte is always there.
      const uint8_t second = Data[at + 1];
      if (four && IsDigit(second))
        size = Size - at >= 4 && lead[Data[at + 2]] && IsDigit(Data[at + 3]) ? 4 : 1;
      else if (second >= 0x40)
        size = 2;
    }
    if (at + size > Most) break;
    at += size;
  }
  return at > 0 ? at : Most;
}
