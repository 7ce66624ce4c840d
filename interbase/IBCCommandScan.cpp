// The command's SQL parameter scan: markers become the client's "?", one
// parameter and occurrence per marker, the statement kind, and the columns
// of a Firebird RETURNING clause as output parameters.
#include <memory>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCParser.h"
#include "runtime/ScopeExit.h"

namespace {

constexpr int32_t lxBEGIN = 104;
constexpr int32_t lxEXECUTE = 114;
constexpr int32_t lxOR = 135;
constexpr int32_t lxALTER = 1000;
constexpr int32_t lxBLOCK = 1003;
constexpr int32_t lxCREATE = 1005;
constexpr int32_t lxDROP = 1008;
constexpr int32_t lxGRANT = 1011;
constexpr int32_t lxPROCEDURE = 1014;
constexpr int32_t lxREVOKE = 1017;

// Procedure bodies and definitions keep their markers as text.
bool OpensBlock(int Code) {
  switch (Code) {
    case lxBEGIN:
    case lxDECLARE:
    case lxALTER:
    case lxCREATE:
    case lxDROP:
    case lxGRANT:
    case lxREVOKE: return true;
    default: return false;
  }
}

bool EndsUnnamedMarker(int Code) {
  return Code == lcComma || Code == lcCloseBracket || Code == LexemeBlank || Code == LexemeEnd;
}

bool IsBlank(char Ch) { return Ch == ' ' || Ch == '\t' || Ch == '\n' || Ch == '\r'; }

// True when the lexemes on both sides of the text from 0-based From to Next
// meet when that text is dropped. What was written before it ends with a
// blank whenever the text before From does (blanks are always written).
bool JoinsLexemes(std::string_view SQL, int64_t From, int64_t Next) {
  return From > 0 && !IsBlank(SQL[static_cast<size_t>(From - 1)]) &&
         Next < static_cast<int64_t>(SQL.size()) && !IsBlank(SQL[static_cast<size_t>(Next)]);
}

std::string Unquoted(const std::string& Name) {
  if (Name.size() >= 2 && Name.front() == '"' && Name.back() == '"')
    return Name.substr(1, Name.size() - 2);
  return Name;
}

// A returned column's name as the server names a result's column: a quoted
// name as written, any other in upper case (the server folds only a-z).
std::string ReturnedName(const std::string& Name) {
  if (Name.size() >= 2 && Name.front() == '"' && Name.back() == '"') return Unquoted(Name);
  std::string name = Name;
  for (char& ch : name)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return name;
}

}  // namespace

void TGDSCommand::SetSharedSQL(const TSharedText& Value) {
  const bool refresh = FRefreshParams;
  TScopeExit restore([this, refresh] { FRefreshParams = refresh; });
  FRefreshParams = refresh && !FDisableParamScan;
  FBatchIters = 1;
  FBatchOffset = 0;
  FProviderCounter = 0;
  FSQL = Value;
  FStatementKind = {};
  const bool returningServer = ReturningServer();
  if (FScanMemo && FScanMemo->SQL == Value && FScanMemo->Refresh == FRefreshParams &&
      FScanMemo->ReturningServer == returningServer) {
    // An equal text in a buffer of its own (the same bytes given again)
    // takes the memo's place: the text is held once, in the caller's buffer.
    TScanMemo& memo = *FScanMemo;
    if (!memo.SQL.SharesBuffer(Value)) {
      if (memo.FinalSQL.SharesBuffer(memo.SQL)) memo.FinalSQL = Value;
      if (FAliasMemo && FAliasMemo->SQL.SharesBuffer(memo.SQL)) FAliasMemo->SQL = Value;
      memo.SQL = Value;
    }
    ReplayScan(memo);
    return;
  }
  FScanMemo.reset();
  auto memo = std::make_unique<TScanMemo>();
  FScanRecord = &memo->Params;
  TScopeExit stopRecording([this] { FScanRecord = nullptr; });
  // The final text is the caller's own buffer unless the scan changed it.
  std::string changed;
  FFinalSQL =
      ScanSQL(Value.View(), Params.get(), changed) ? TSharedText(std::move(changed)) : Value;
  // The relation aliases of another text are no use: kept, they would hold
  // that text too; those of the same text hold its new buffer.
  if (FAliasMemo) {
    if (FAliasMemo->SQL == FFinalSQL)
      FAliasMemo->SQL = FFinalSQL;
    else
      FAliasMemo.reset();
  }
  memo->SQL = Value;
  memo->Refresh = FRefreshParams;
  memo->ReturningServer = returningServer;
  memo->SQLType = FParsedSQLType;
  memo->Retains = FScanRetains;
  memo->FinalSQL = FFinalSQL;
  FScanMemo = std::move(memo);
}

bool TGDSCommand::ReturningServer() const {
  return FGDSConnection == nullptr || !FGDSConnection->GetConnected() ||
         FGDSConnection->IsFirebird();
}

// What ParseSQL does to the parameters, the occurrences and the statement
// kind for the memo's text, without its scan.
void TGDSCommand::ReplayScan(const TScanMemo& Memo) {
  FParsedSQLType = qtUnknown;
  ParamsInfo->Clear();
  if (Memo.Refresh) Params->Clear();
  for (const TScanParam& scanned : Memo.Params) {
    TParamDesc* param = AddParam(Params.get());
    param->SetName(scanned.Name);
    if (scanned.Output)
      param->SetParamType(pdOutput);
    else
      AddParamInfo(scanned.Name, scanned.StartPos, scanned.EndPos, param);
  }
  FParsedSQLType = Memo.SQLType;
  FScanRetains = Memo.Retains;
  FFinalSQL = Memo.FinalSQL;
}

std::string TGDSCommand::ParseSQL(const std::string& SQL, TParamDescs* ParamList,
                                  const std::string&) {
  std::string changed;
  return ScanSQL(SQL, ParamList, changed) ? changed : SQL;
}

bool TGDSCommand::ScanSQL(std::string_view SQL, TParamDescs* ParamList, std::string& Changed) {
  FParsedSQLType = qtUnknown;
  FScanRetains = false;
  ParamsInfo->Clear();
  const bool refresh = FRefreshParams && ParamList != nullptr;
  if (refresh) ParamList->Clear();
  // The text sent is written only from the first place where it differs
  // from SQL: until then it is SQL itself (copied is how much of it).
  bool changed = false;
  size_t copied = 0;
  auto change = [&](int64_t From) {
    if (!changed) {
      // Never longer than SQL: a marker leaves as "?", or as at most one
      // blank where it is dropped.
      Changed.clear();
      Changed.reserve(SQL.size());
      changed = true;
    }
    Changed.append(SQL.substr(copied, static_cast<size_t>(From) - copied));
  };
  auto write = [&](std::string_view Text, int64_t Next) {
    Changed.append(Text);
    copied = static_cast<size_t>(Next);
  };

  // The lexer reads SQL where it lies.
  std::unique_ptr<TSQLParser> parser = GetParserClass()(TLexerText::Borrowed(SQL));
  parser->SkipBlanks = false;
  parser->SkipComments = false;
  parser->KeepQuotes = true;
  parser->DecimalSeparator = '.';
  // A name is read by the characters of the text's set (the connection's;
  // UTF-8 with Use Unicode).
  if (FGDSConnection != nullptr && !FGDSConnection->UseUnicode)
    parser->LeadBytes = LeadBytesOfCharset(FGDSConnection->Charset);

  // RETURNING makes output parameters only where the server has them.
  const bool returningServer = ReturningServer();
  bool inReturning = false;
  bool inBlock = false;
  bool classifying = true;
  std::string pending;  // the output name being gathered in RETURNING
  int32_t unnamed = 0;
  int prev = LexemeEnd;  // the previous significant lexeme

  auto addOutput = [&] {
    if (pending.empty()) return;
    TParamDesc* param = AddParam(ParamList);
    param->SetName(pending);
    param->SetParamType(pdOutput);
    if (FScanRecord != nullptr && ParamList == Params.get())
      FScanRecord->push_back({pending, 0, 0, true});
    pending.clear();
  };

  for (;;) {
    if (!inReturning && prev == lxRETURNING && returningServer && !inBlock) {
      inReturning = true;
      pending.clear();
      FParsedSQLType = qtInsertReturning;
    }
    const int64_t start = parser->CurrPos();
    const int code = parser->GetNextCode();
    if (code == LexemeEnd) break;
    const bool significant = code != LexemeBlank && code != LexemeComment;

    if (classifying && significant) {
      switch (code) {
        case lxSELECT:
        case lxWITH: FParsedSQLType = qtSelect; break;
        case lxINSERT:
          if (FParsedSQLType != qtInsertReturning) FParsedSQLType = qtInsert;
          break;
        case lxUPDATE: FParsedSQLType = qtUpdate; break;
        case lxDELETE: FParsedSQLType = qtDelete; break;
        default: break;
      }
      classifying = false;
    }
    if (prev == lxEXECUTE && code == lxBLOCK) FParsedSQLType = qtExecuteBlock;
    if (prev == lxEXECUTE && code == lxPROCEDURE) FParsedSQLType = qtCallProc;
    if (prev == lxOR && code == lxINSERT && FParsedSQLType == qtUpdate)
      FParsedSQLType = qtUpdateOrInsert;
    if (OpensBlock(code)) inBlock = true;
    if (code == lxRETAIN && !inBlock) FScanRetains = true;

    const bool marker = (code == lcColon || code == lcQuestion) && !inBlock;
    if (!marker) {
      // The lexeme is sent as it stands.
      if (inReturning && refresh) {
        if (code == LexemeIdentifier || code == LexemeNumber) {
          const std::string name = ReturnedName(parser->CurrentText());
          if (pending.empty()) pending = "RET_" + name;
          else if (prev == lxAS) pending = "RET_" + name;
          else pending += "_" + name;
        } else if (code == lcComma) {
          addOutput();
        }
      }
      if (significant) prev = code;
      continue;
    }

    // A marker: reserved words can be parameter names.
    const int64_t nameStart = parser->CurrPos();
    const int next = parser->GetNextCodeNoKeywords();
    std::string name;
    int64_t nameEnd = parser->CurrPos();
    if (next == LexemeIdentifier || next == LexemeNumber) {
      name = Unquoted(parser->CurrentText());
    } else if (EndsUnnamedMarker(next) || code == lcQuestion) {
      // "?" stays a positional marker whatever follows it ("a = ?+1").
      name = "p" + std::to_string(unnamed++);
      parser->Back();
      nameEnd = nameStart;
    } else {
      // ":" before anything else is text, and so is what follows it.
      parser->Back();
      prev = code;
      continue;
    }

    if (!inReturning) {
      if (refresh) {
        TParamDesc* param = AddParam(ParamList);
        param->SetName(name);
        AddParamInfo(name, static_cast<int32_t>(nameStart), static_cast<int32_t>(nameEnd), param);
        if (FScanRecord != nullptr && ParamList == Params.get())
          FScanRecord->push_back(
              {name, static_cast<int32_t>(nameStart), static_cast<int32_t>(nameEnd), false});
      }
      // A "?" stays as it is.
      if (nameEnd - start != 1 || SQL[static_cast<size_t>(start)] != '?') {
        change(start);
        write("?", nameEnd);
      }
    } else {
      // The marker leaves the text: a blank keeps the lexemes on both sides
      // apart ("a-?-1" must not become the comment "a--1", nor
      // "RETURNING:1A" the name "RETURNINGA").
      change(start);
      write(JoinsLexemes(SQL, start, nameEnd) ? " " : "", nameEnd);
      if (refresh) {
        if (pending.empty() || prev == lxAS) pending = "RET_" + name;
        else pending += "_" + name;
      }
    }
    prev = code;
  }
  if (inReturning && refresh) addOutput();
  if (changed) Changed.append(SQL.substr(copied));
  return changed;
}
