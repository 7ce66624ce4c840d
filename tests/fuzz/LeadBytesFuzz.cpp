// Fuzzes the SQL lexers and the provider's parameter scan given the lead
// bytes of a set whose second bytes can be ASCII (the input's first byte
// picks the set, the rest is the SQL text): the scan ends; every lexeme and
// every parameter's occurrence lies in the text, in order; no name ends
// inside a character of the set (between a lead byte and its trail); and a
// text with no byte of 128 or above scans alike with and without them.
#include <memory>
#include <string>
#include <vector>

#include "foundation/CharsetCodes.h"
#include "foundation/CRParser.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCParser.h"
#include "runtime/Text.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const char* const kCharsets[] = {"SJIS_0208", "CP943C", "BIG_5", "GBK", "GB18030", "KSC_5601"};
constexpr size_t kCharsetCount = sizeof kCharsets / sizeof kCharsets[0];

struct TLexeme {
  int Code;
  std::string Text;
  int64_t Start, End;
  bool operator==(const TLexeme& Other) const {
    return Code == Other.Code && Text == Other.Text && Start == Other.Start && End == Other.End;
  }
};

// The lexemes of a text to its end, or to the lexer's refusal of a byte.
struct TScan {
  std::vector<TLexeme> Lexemes;
  bool Refused = false;
  bool operator==(const TScan& Other) const {
    return Lexemes == Other.Lexemes && Refused == Other.Refused;
  }
};

bool SameFolded(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (UpperAscii(A[i]) != UpperAscii(B[i])) return false;
  return true;
}

// Whether Part lies in Whole, a-z folded (keywords come back in upper case).
bool LiesIn(std::string_view Part, std::string_view Whole) {
  for (size_t at = 0; at + Part.size() <= Whole.size(); ++at)
    if (SameFolded(Part, Whole.substr(at, Part.size()))) return true;
  return false;
}

// Where the name that begins at Start ends by the set's codes: the end of
// the character that holds byte End - 1, read from Start.
size_t NameEnd(const TCharsetCodes& Codes, const std::string& SQL, size_t Start, size_t End) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(SQL.data());
  size_t at = Start;
  while (at < End) at += Codes.CodeSize(bytes + at, SQL.size() - at);
  return at;
}

// The lexemes of SQL as the lexer reads it with Lead, each lying in the
// text where the last ended; a name ends where a character of the set does.
TScan Scan(TSQLParserClass ParserClass, const std::string& SQL, const TLeadBytes* Lead,
           const TCharsetCodes& Codes, bool AsTheScan, std::string_view Input) {
  std::unique_ptr<TSQLParser> parser = ParserClass(SQL);
  parser->LeadBytes = Lead;
  if (AsTheScan) {
    // As the parameter scan reads a statement.
    parser->SkipBlanks = false;
    parser->SkipComments = false;
    parser->KeepQuotes = true;
  }
  TScan scan;
  int64_t from = 0;
  try {
    for (;;) {
      std::string text;
      const int code = parser->GetNext(text);
      if (code == LexemeEnd) break;
      const int64_t start = parser->StartPos(), end = parser->CurrPos();
      // Each lexeme takes at least one byte: the scan ends.
      if (start != from || end <= start || size_t(end) > SQL.size())
        FuzzFail("a lexeme lies outside the text or out of order: " + text, Input);
      const std::string_view read = std::string_view(SQL).substr(size_t(start), size_t(end - start));
      // (An empty string's text is empty.)
      if ((text.empty() && code != LexemeString) || !LiesIn(text, read))
        FuzzFail("a lexeme is not the text it was read from: " + text, Input);
      const bool name = (code == LexemeIdentifier && text[0] != '"') || code >= 100;
      if (name && Lead != nullptr) {
        const size_t nameStart = size_t(end) - text.size();
        if (!SameFolded(text, read.substr(read.size() - text.size())))
          FuzzFail("a name is not the text it ends: " + text, Input);
        if (NameEnd(Codes, SQL, nameStart, size_t(end)) != size_t(end))
          FuzzFail("a name ends inside a character: " + text, Input);
      }
      scan.Lexemes.push_back({code, text, start, end});
      from = end;
    }
  } catch (const Exception&) {
    scan.Refused = true;
  }
  return scan;
}

// The provider's connection in the set named, not attached: its commands
// scan their statements with the set's lead bytes.
TGDSConnection& ConnectionIn(const char* Charset) {
  static std::vector<std::unique_ptr<TGDSConnection>> connections;
  for (auto& connection : connections)
    if (connection->Charset == Charset) return *connection;
  connections.emplace_back(static_cast<TGDSConnection*>(TGDSConnection::Create()));
  connections.back()->Charset = Charset;
  return *connections.back();
}

// What the parameter scan made of a statement: the final text, each input
// parameter's name and occurrence; empty with the lexer's refusal.
struct TParamScan {
  std::string FinalSQL;
  std::vector<std::string> Names;
  std::vector<std::pair<int32_t, int32_t>> Occurrences;
  bool operator==(const TParamScan& Other) const {
    return FinalSQL == Other.FinalSQL && Names == Other.Names && Occurrences == Other.Occurrences;
  }
};

TParamScan ScanParams(const char* Charset, const std::string& SQL, const TCharsetCodes& Codes,
                      std::string_view Input) {
  std::unique_ptr<TCRCommand> command(TGDSCommand::Create());
  command->SetConnection(&ConnectionIn(Charset));
  TParamScan scan;
  try {
    command->SetSQL(SQL);
  } catch (const Exception&) {
    return scan;
  }
  scan.FinalSQL = command->GetFinalSQL();
  TParamDescs& params = *command->GetParams();
  for (int i = 0; i < params.Count(); ++i) scan.Names.push_back(params.GetItem(i)->GetName());
  TDAParamsInfo& occurrences = *command->GetParamsInfo();
  int32_t from = 0;
  for (int i = 0; i < occurrences.Count(); ++i) {
    const TDAParamInfo& o = *occurrences.GetItem(i);
    // The marker, then the name.
    if (o.StartPosition < 1 || o.StartPosition > o.EndPosition ||
        size_t(o.EndPosition) > SQL.size() || o.StartPosition - 1 < from)
      FuzzFail("an occurrence lies outside the text or out of order", Input);
    if (NameEnd(Codes, SQL, size_t(o.StartPosition), size_t(o.EndPosition)) !=
        size_t(o.EndPosition))
      FuzzFail("a parameter's name ends inside a character: " + o.ParamName, Input);
    scan.Occurrences.emplace_back(o.StartPosition, o.EndPosition);
    from = o.EndPosition;
  }
  return scan;
}

bool HasHighBytes(const std::string& Text) {
  for (char c : Text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  StartFuzzUnits();
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  if (Size < 1 || Size > 2048) return 0;  // longer texts find nothing new, only take time
  const char* charset = kCharsets[Data[0] % kCharsetCount];
  const std::string sql(input.substr(1));
  const TLeadBytes* lead = LeadBytesOfCharset(charset);
  if (lead == nullptr) FuzzFail(std::string("no lead bytes for ") + charset, input);
  const TCharsetCodes codes = TCharsetCodes::Of(charset);
  const bool ascii = !HasHighBytes(sql);
  for (TSQLParserClass parserClass : {&TSQLParser::Create, &TIBCParser::Create}) {
    for (bool asTheScan : {false, true}) {
      const TScan scan = Scan(parserClass, sql, lead, codes, asTheScan, input);
      if (ascii && !(scan == Scan(parserClass, sql, nullptr, codes, asTheScan, input)))
        FuzzFail("a text of ASCII scans otherwise with lead bytes", input);
    }
  }
  const TParamScan params = ScanParams(charset, sql, codes, input);
  if (ascii && !(params == ScanParams("NONE", sql, codes, input)))
    FuzzFail("a text of ASCII scans its parameters otherwise with lead bytes", input);
  return 0;
}
