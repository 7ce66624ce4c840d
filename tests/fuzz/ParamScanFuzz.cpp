// Fuzzes the provider's SQL parameter scan: any text is scanned or refused
// with the lexer's error; each input parameter has one occurrence whose
// positions lie in the text, in order, right after its marker, naming it; the
// final text scans again with as many parameters (unless a keyword follows a
// name directly, see below), and settles; with the scan's
// parameters switched off the final text is the same and nothing is made.
#include <memory>
#include <string>

#include "interbase/IBCCommand.h"
#include "interbase/IBCParser.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::unique_ptr<TCRCommand> NewCommand(bool Parameters) {
  std::unique_ptr<TCRCommand> command(TGDSCommand::Create());
  command->SetProp(prDisableParamScan, !Parameters);
  return command;
}

int InputCount(TCRCommand& Command) {
  int count = 0;
  TParamDescs& params = *Command.GetParams();
  for (int i = 0; i < params.Count(); ++i)
    if (params.GetItem(i)->GetParamType() != pdOutput) ++count;
  return count;
}

std::string Unquoted(const std::string& Name) {
  if (Name.size() >= 2 && Name.front() == '"' && Name.back() == '"')
    return Name.substr(1, Name.size() - 2);
  return Name;
}

// The occurrences against the text as set: a batch statement cuts the text
// at these positions.
void CheckOccurrences(TCRCommand& Command, const std::string& SQL, std::string_view input) {
  TDAParamsInfo& occurrences = *Command.GetParamsInfo();
  if (occurrences.Count() != InputCount(Command))
    FuzzFail("input parameters and occurrences differ in number", input);
  int32_t from = 0;
  for (int i = 0; i < occurrences.Count(); ++i) {
    const TDAParamInfo& o = *occurrences.GetItem(i);
    if (o.StartPosition < 1 || o.StartPosition > o.EndPosition ||
        size_t(o.EndPosition) > SQL.size() || o.StartPosition - 1 < from)
      FuzzFail("occurrence " + std::to_string(i) + " lies outside the text or out of order",
               input);
    const char marker = SQL[size_t(o.StartPosition - 1)];
    if (marker != ':' && marker != '?')
      FuzzFail("occurrence " + std::to_string(i) + " does not follow a marker", input);
    const std::string written = SQL.substr(size_t(o.StartPosition),
                                           size_t(o.EndPosition - o.StartPosition));
    if (!written.empty() && Unquoted(written) != o.ParamName)
      FuzzFail("occurrence " + std::to_string(i) + " names another parameter", input);
    if (!o.ParamRef || o.ParamRef->GetName() != o.ParamName)
      FuzzFail("occurrence " + std::to_string(i) + " points at another parameter", input);
    from = o.EndPosition;
  }
}

// True when a marker's name is followed directly by a keyword (':"x"BEGIN',
// ':""RETURNING', ':1RETURNING'), or by names written together that end in
// one (':x""BEGIN'). The final text has "?" in front of those: the server
// reads them as lexemes of their own, while each scan of the final text takes
// one more of them as the marker's name, at last the word, and with it goes
// what the word does to the scan (RETURNING makes outputs, BEGIN keeps later
// markers as text), so the number of markers is not the scan's to keep.
bool KeywordAfterQuotedName(TCRCommand& Command, const std::string& SQL) {
  TDAParamsInfo& occurrences = *Command.GetParamsInfo();
  for (int i = 0; i < occurrences.Count(); ++i) {
    const TDAParamInfo& o = *occurrences.GetItem(i);
    const size_t end = size_t(o.EndPosition);
    if (o.EndPosition <= o.StartPosition || end >= SQL.size()) continue;
    TIBCParser parser(SQL.substr(end));
    parser.SkipBlanks = false;
    parser.SkipComments = false;
    std::string word;
    try {
      int code = parser.GetNext(word);
      while (code == LexemeIdentifier || code == LexemeNumber) code = parser.GetNext(word);
      if (code >= 100) return true;  // codes of words, not symbols
    } catch (const Exception&) {
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  StartFuzzUnits();
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  if (Size > 2048) return 0;  // longer texts find nothing new, only take time
  const std::string sql(input);

  std::unique_ptr<TCRCommand> command = NewCommand(true);
  try {
    command->SetSQL(sql);
  } catch (const Exception&) {
    return 0;  // the lexer refused a character
  }
  CheckOccurrences(*command, sql, input);
  const std::string final = command->GetFinalSQL();
  const bool sameCount = !KeywordAfterQuotedName(*command, sql);

  // A name written right after a replaced marker (':"x"y') reads as the new
  // marker's name when the final text is scanned again: each scan may take
  // one more such name, never a marker, and the text settles.
  std::string text = final;
  for (;;) {
    std::unique_ptr<TCRCommand> again = NewCommand(true);
    try {
      again->SetSQL(text);
    } catch (const Exception&) {
      FuzzFail("the final text does not scan: " + text, input);
    }
    if (sameCount && InputCount(*again) != InputCount(*command))
      FuzzFail("the final text has another number of markers: " + text, input);
    const std::string next = again->GetFinalSQL();
    if (next == text) break;
    if (next.size() >= text.size()) FuzzFail("a scan of the final text grew it: " + next, input);
    text = next;
  }

  std::unique_ptr<TCRCommand> plain = NewCommand(false);
  plain->SetSQL(sql);
  if (plain->GetFinalSQL() != final)
    FuzzFail("without parameters the final text differs: " + plain->GetFinalSQL(), input);
  if (plain->GetParams()->Count() != 0 || plain->GetParamsInfo()->Count() != 0)
    FuzzFail("without parameters the scan made some", input);
  return 0;
}
