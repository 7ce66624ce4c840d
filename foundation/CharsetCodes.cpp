// The lead bytes of the server's sets of codes of two bytes, and the length
// of a code of any set.
#include "foundation/CharsetCodes.h"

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

size_t TCharsetCodes::WholeCodes(const uint8_t* Data, size_t Size, size_t Most) const noexcept {
  if (Size <= Most) return Size;
  if (!MultiByte()) return Most;
  size_t at = 0;
  while (at < Most) {
    const size_t size = CodeSize(Data + at, Size - at);
    if (at + size > Most) break;
    at += size;
  }
  return at > 0 ? at : Most;
}
