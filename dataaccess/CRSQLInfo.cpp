// SQL information: identifier rules, dotted names, the FROM-list and
// select-list parses, the table list, and the process-wide instance.
#include "dataaccess/CRSQLInfo.h"

#include <utility>

#include "foundation/DAConsts.h"
#include "runtime/Format.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

constexpr int32_t lcStar = 10;
constexpr int32_t lcDot = 14;
constexpr int32_t lxON = 133;
constexpr int32_t lcTablePrefix = 134;
// Bracketed FROM lists nested deeper than this are passed over whole, so
// that no text can exhaust the stack.
constexpr int kMaxFromDepth = 200;

bool IsUpperLetter(char Ch) { return Ch >= 'A' && Ch <= 'Z'; }
bool IsLowerLetter(char Ch) { return Ch >= 'a' && Ch <= 'z'; }
bool IsDigit(char Ch) { return Ch >= '0' && Ch <= '9'; }

// Identifiers and every lexeme code of 100 or more count as words, so keywords can stand as names,
// as in ReadTable's alias test.
bool IsWord(int Code) { return Code == LexemeIdentifier || Code >= 100; }

// The lexer shared by the levels of one parse, with the current lexeme and
// the code of the one before it.
struct TLexemCursor {
  explicit TLexemCursor(TSQLParser& P) : Parser(P) {}

  TSQLParser& Parser;
  int Code = LexemeEnd;
  int PrevCode = LexemeEnd;
  std::string Text;

  // PrevCode must be set before the read, because ParseColumnsInfo decides aliases from the lexeme
  // that came before the current one.
  void Next() {
    PrevCode = Code;
    Code = Parser.GetNext(Text);
  }
  // From the first lexeme inside a bracket to the ")" that closes it (or
  // the end of the text).
  void SkipToClose() {
    // Leaves Code on the closing ")" itself, not past it, so callers can tell a closed bracket
    // from the end of the text; started after the first "(" of "(a, (b)) x", it stops on the
    // second ")".
    int depth = 1;
    while (Code != LexemeEnd) {
      if (Code == lcOpenBracket) {
        ++depth;
      } else if (Code == lcCloseBracket && --depth == 0) {
        return;
      }
      Next();
    }
  }
};

// The FROM-list walk: adds each table with its alias.
class TFromListWalker {
public:
  TFromListWalker(const TSQLInfo& Info, TLexemCursor& Cursor, TCRTablesInfo& Tables)
      : info_(Info), c_(Cursor), tables_(Tables) {}

  // For "FROM a x JOIN b ON a.id = b.id, c" the walk reads a with alias x, JOIN ends that item, b
  // gets no alias because ON is kept out of aliases, the join condition is passed up to the comma,
  // and c follows: the list holds a/x, b and c.
  void Walk(bool InBrackets, int Depth) {
    for (;;) {
      // At top level a clause lexeme ends the list; inside brackets only ")" or the end does, so a
      // bracketed join list is read whole.
      if (AtListEnd(InBrackets)) return;
      if (IsSeparator()) {
        c_.Next();
        continue;
      }
      if (c_.Code == lcOpenBracket) {
        c_.Next();
        // The depth test stops the recursion on deep nesting; a derived table or a too-deep
        // bracket is skipped up to its ")".
        if (c_.Code == lxSELECT || c_.Code == lxWITH || Depth >= kMaxFromDepth)
          c_.SkipToClose();  // a derived table adds nothing
        else
          Walk(true, Depth + 1);
        // The nested walk and SkipToClose both leave Code on the ")" that closes the bracket; it
        // is consumed here so the rest of the item is read at this level.
        if (c_.Code == LexemeEnd) return;
        if (c_.Code == lcCloseBracket) c_.Next();
      } else {
        ReadTable();
      }
      // Pass the rest of the item (a join condition, a table function's
      // arguments) up to the next item.
      for (;;) {
        // Brackets in the rest of an item are skipped whole, so commas in a join condition or in
        // function arguments are not taken as item separators.
        if (c_.Code == LexemeEnd) return;
        if (c_.Code == lcOpenBracket) {
          c_.Next();
          c_.SkipToClose();
          if (c_.Code == LexemeEnd) return;
          c_.Next();
        } else if (IsSeparator()) {
          c_.Next();
          break;
        } else if (c_.Code == lcCloseBracket || (!InBrackets && IsClause())) {
          return;
        } else {
          c_.Next();
        }
      }
    }
  }

private:
  bool IsClause() const { return c_.Parser.IsClause(c_.Code); }
  bool IsSeparator() const { return c_.Parser.IsJoinKeyword(c_.Code) || c_.Code == lcComma; }
  bool AtListEnd(bool InBrackets) const {
    return (!InBrackets && IsClause()) || c_.Code == lcCloseBracket || c_.Code == LexemeEnd;
  }

  void ReadTable() {
    if (info_.TablePrefixAllowed() && c_.Code == lcTablePrefix) c_.Next();
    std::string name;
    // The name is gathered as words joined by dots, so s . t gives "s.t"; a word not followed by
    // "." ends it.
    while (IsWord(c_.Code) || c_.Code == lcDot) {
      name += c_.Text;
      c_.Next();
      if (c_.Code != lcDot) break;
      name += ".";
      c_.Next();
    }
    if (name.empty()) return;

    if (info_.TableAliasAsAllowed() && c_.Code == lxAS) c_.Next();
    info_.ParseTableNameTail(c_.Parser, c_.Code, c_.Text, name);
    std::string alias;
    // An alias is an identifier or a keyword-coded word, except a join keyword, ON or a clause
    // lexeme, which begin the next part of the FROM list.
    if (c_.Code == LexemeIdentifier ||
        (c_.Code >= 100 && !c_.Parser.IsJoinKeyword(c_.Code) && c_.Code != lxON && !IsClause())) {
      alias = c_.Text;
      c_.Next();
    }
    // A name followed by "(" is a table function and is not added; the rest-of-item loop in Walk
    // then skips its arguments.
    if (c_.Code == lcOpenBracket) return;  // a table function
    name = info_.NormalizeName(name, false, false);
    alias = info_.NormalizeName(alias, false, false);
    // Because AliasRequired is false, an earlier entry with the same name and no alias also
    // matches: after "a", a later "a b" adds nothing.
    if (tables_.FindByNameAndAlias(name, alias, false) != nullptr) return;
    TCRTableInfo* table = tables_.Add();
    table->SetTableName(name);
    table->SetTableAlias(alias);
  }

  const TSQLInfo& info_;
  TLexemCursor& c_;
  TCRTablesInfo& tables_;
};

}  // namespace

// ---------------------------------------------------------------- TCRTableInfo

void TCRTableInfo::SetTableName(const std::string& Value) {
  tableName_ = Value;
  // The owner keeps a sorted copy of the names, which must be rebuilt after each change or lookups
  // by name would miss this entry; the rebuild is skipped while an update runs.
  if (owner_ != nullptr) owner_->RebuildNameIndex();
}

void TCRTableInfo::SetTableAlias(const std::string& Value) {
  tableAlias_ = Value;
  if (owner_ != nullptr) owner_->RebuildAliasIndex();
}

// --------------------------------------------------------------- TCRTablesInfo

TCRTablesInfo::TCRTablesInfo(TCRTableInfoClass TableInfoClass) : tableInfoClass_(TableInfoClass) {}

TCRTablesInfo::~TCRTablesInfo() = default;

TCRTableInfo* TCRTablesInfo::Add() {
  // Entries are made through the class reference given to the constructor, so a subclass list gets
  // its own entry type; index_ is the position the entry is about to take. The indexes are not
  // rebuilt here: the entry enters them when its name or alias is set, or at EndUpdate.
  std::unique_ptr<TCRTableInfo> entry = tableInfoClass_(this);
  entry->index_ = Count();
  items_.push_back(std::move(entry));
  return items_.back().get();
}

void TCRTablesInfo::Clear() {
  // An already empty list has nothing to rebuild.
  if (items_.empty()) return;
  items_.clear();
  RebuildNameIndex();
  RebuildAliasIndex();
}

TCRTableInfo* TCRTablesInfo::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(STablesListIndexError, {Index}));
  return items_[static_cast<size_t>(Index)].get();
}

void TCRTablesInfo::BeginUpdate() { ++updateCount_; }

void TCRTablesInfo::EndUpdate() {
  // Nested BeginUpdate calls each need an EndUpdate; the rebuilds return early until the count
  // falls to zero, so only the outermost call rebuilds.
  --updateCount_;
  RebuildNameIndex();
  RebuildAliasIndex();
}

bool TCRTablesInfo::SameName(const std::string& A, const std::string& B) const {
  // Without case sensitivity "Emp" and "EMP" name the same table.
  return caseSensitive_ ? A == B : SameText(A, B);
}

void TCRTablesInfo::RebuildNameIndex() {
  // During an update the index is left stale; IndexIn searches the entries instead.
  if (updateCount_ > 0) return;
  nameIndex_.SetSorted(false);
  nameIndex_.Clear();
  for (const auto& entry : items_) nameIndex_.AddObject(entry->tableName_, entry.get());
  nameIndex_.SetSorted(true);  // a stable sort: equal names stay in list order
}

void TCRTablesInfo::RebuildAliasIndex() {
  if (updateCount_ > 0) return;
  aliasIndex_.SetSorted(false);
  aliasIndex_.Clear();
  for (const auto& entry : items_) aliasIndex_.AddObject(entry->tableAlias_, entry.get());
  aliasIndex_.SetSorted(true);
}

int32_t TCRTablesInfo::IndexIn(const TStringList& Index, const std::string& Text,
                               bool ByAlias) const {
  // While an update runs the indexes are stale: search the entries.
  if (updateCount_ > 0) {
    // The linear search returns the first entry in list order; its stored index_ is its position
    // in items_.
    for (const auto& entry : items_)
      if (SameName(ByAlias ? entry->tableAlias_ : entry->tableName_, Text)) return entry->index_;
    return -1;
  }
  int position = 0;
  // Find works on the sorted list; the object stored beside each string is the entry itself, put
  // there by the rebuild.
  if (!Index.Find(Text, position)) return -1;
  return static_cast<TCRTableInfo*>(Index.Objects(position))->index_;
}

int32_t TCRTablesInfo::IndexByName(const std::string& Name) const {
  return IndexIn(nameIndex_, Name, false);
}

int32_t TCRTablesInfo::IndexByAlias(const std::string& Alias) const {
  return IndexIn(aliasIndex_, Alias, true);
}

TCRTableInfo* TCRTablesInfo::FindByName(const std::string& Name) const {
  const int32_t index = IndexByName(Name);
  return index < 0 ? nullptr : items_[static_cast<size_t>(index)].get();
}

TCRTableInfo* TCRTablesInfo::FindByNameAndAlias(const std::string& Name, const std::string& Alias,
                                                bool AliasRequired) const {
  // A linear scan rather than the indexes, so it gives correct results even while an update runs;
  // the first match in list order wins.
  for (const auto& entry : items_) {
    if (!SameName(entry->tableName_, Name)) continue;
    if (SameName(entry->tableAlias_, Alias) || (!AliasRequired && entry->tableAlias_.empty()))
      return entry.get();
  }
  return nullptr;
}

void TCRTablesInfo::SetCaseSensitive(bool Value) {
  caseSensitive_ = Value;
  // Both index lists take the new comparison and are resorted, since an order made under the old
  // rule would mislead Find.
  nameIndex_.SetCaseSensitive(Value);
  aliasIndex_.SetCaseSensitive(Value);
  RebuildNameIndex();
  RebuildAliasIndex();
}

// -------------------------------------------------------------------- TSQLInfo

void TSQLInfo::ParseColumnNameTail(TSQLParser&, int&, std::string&) const {}

// The base reads nothing after a table name; a subclass may consume more lexemes and move Code and
// Text on.
void TSQLInfo::ParseTableNameTail(TSQLParser&, int&, std::string&, std::string&) const {}

bool TSQLInfo::IsCursorLexem(int) const { return false; }

bool TSQLInfo::FirstCharQuotesNeed(char Ch, TIdentCase IdCase) const {
  switch (IdCase) {
    // Under icUpper only A to Z can start a bare name, so a lowercase first letter needs quotes;
    // under icMixed any ASCII letter can.
    case icUpper: return !IsUpperLetter(Ch);
    case icLower: return !IsLowerLetter(Ch);
    default: return !IsUpperLetter(Ch) && !IsLowerLetter(Ch);
  }
}

bool TSQLInfo::NextCharQuotesNeed(char Ch, TIdentCase IdCase) const {
  // Digits, "_" and "$" may follow the first character but never begin a bare name, since
  // FirstCharQuotesNeed rejects them.
  if (IsDigit(Ch) || Ch == '_' || Ch == '$') return false;
  return FirstCharQuotesNeed(Ch, IdCase);
}

bool TSQLInfo::IsQuoted(const std::string& S) const {
  const char left = LeftQuote();
  const char right = RightQuote();
  // For the six characters "a""b" the doubled inner quote is passed over and the text counts as
  // quoted; for "a"b" the lone inner quote makes it unquoted.
  if (S.size() < 2 || S.front() != left || S.back() != right) return false;
  for (size_t i = 1; i + 1 < S.size(); ++i) {
    if (S[i] != right) continue;
    // A right quote inside stands doubled; a single one would end the name.
    if (i + 2 >= S.size() || S[i + 1] != right) return false;
    ++i;
  }
  return true;
}

std::string TSQLInfo::Quote(const std::string& S, char LeftQuoteChar, char RightQuoteChar) const {
  // Already quoted text is returned unchanged, so quoting twice adds no second layer; a"b becomes
  // "a""b".
  if (IsQuoted(S)) return S;
  std::string result(1, LeftQuoteChar);
  for (char ch : S) {
    result += ch;
    if (ch == RightQuoteChar) result += ch;
  }
  result += RightQuoteChar;
  return result;
}

std::string TSQLInfo::UnQuote(const std::string& S) const {
  if (!IsQuoted(S)) return S;
  const char right = RightQuote();
  std::string result;
  for (size_t i = 1; i + 1 < S.size(); ++i) {
    result += S[i];
    // For "a""b" the result is a"b.
    if (S[i] == right) ++i;  // the second quote of a pair
  }
  return result;
}

bool TSQLInfo::QuotesNeeded(const std::string& S) const {
  // An empty name needs no quotes; with the default icMixed, my_col stays bare while 1abc and "my
  // col" need quotes.
  if (S.empty()) return false;
  const TIdentCase idCase = GetIdentCase();
  if (FirstCharQuotesNeed(S[0], idCase)) return true;
  for (size_t i = 1; i < S.size(); ++i)
    if (NextCharQuotesNeed(S[i], idCase)) return true;
  return false;
}

std::string TSQLInfo::NormalizeName(const std::string& S, bool QuoteNames,
                                    bool UnQuoteNames) const {
  return NormalizeName(S, LeftQuote(), RightQuote(), QuoteNames, UnQuoteNames);
}

size_t TSQLInfo::FindSplitPoint(const std::string& S, char LeftQuoteChar,
                                char RightQuoteChar) const {
  // An unquoted first part ends at its first dot.
  if (S.empty() || S[0] != LeftQuoteChar) return S.find('.');
  // A quoted first part ends at its closing quote: doubled quotes and dots
  // inside it do not end it.
  size_t i = 1;
  for (;;) {
    const size_t close = S.find(RightQuoteChar, i);
    if (close == std::string::npos) return std::string::npos;
    // For "a""b.c".d the quote after a is doubled and passed, the dot inside the quotes is
    // ignored, and the split falls on the dot before d.
    if (close + 1 < S.size() && S[close + 1] == RightQuoteChar) {
      i = close + 2;
      continue;
    }
    return S.find('.', close + 1);
  }
}

std::string TSQLInfo::NormalizeName(const std::string& S, char LeftQuoteChar, char RightQuoteChar,
                                    bool QuoteNames, bool UnQuoteNames) const {
  const TIdentCase idCase = GetIdentCase();
  auto normalizePart = [&](std::string part) -> std::string {
    if (part.empty()) return part;
    // Case is folded only for bare parts when not quoting; with icUpper and no flags, abc."Def"
    // becomes ABC."Def": ABC needs no quotes and stays bare, while "Def" starts with a quote
    // character, so QuotesNeeded is true and Quote returns it unchanged.
    if (!QuoteNames && !IsQuoted(part)) {
      if (idCase == icUpper) part = AnsiUpperCase(part);
      else if (idCase == icLower) part = AnsiLowerCase(part);
    }
    if (!UnQuoteNames) {
      if (QuoteNames || QuotesNeeded(part)) return Quote(part, LeftQuoteChar, RightQuoteChar);
      return UnQuote(part);
    }
    // With UnQuoteNames the same input gives ABC.Def; quotes come back only when QuoteNames is set
    // and the bare text needs them.
    part = UnQuote(part);
    if (QuoteNames && QuotesNeeded(part)) part = Quote(part, LeftQuoteChar, RightQuoteChar);
    return part;
  };

  // Each part of a dotted name is treated alone, left to right.
  std::string result;
  std::string rest = S;
  for (;;) {
    // rest shrinks from the left; the last part has no dot after it and ends the loop.
    const size_t split = FindSplitPoint(rest, LeftQuoteChar, RightQuoteChar);
    if (split == std::string::npos) return result + normalizePart(rest);
    result += normalizePart(rest.substr(0, split));
    result += '.';
    rest.erase(0, split + 1);
  }
}

void TSQLInfo::SplitObjectName(const std::string& Name, TSQLObjectInfo& Info) const {
  Info.Name.clear();
  Info.Schema.clear();
  Info.Catalog.clear();
  // Parts are filled from the right, so a name with one dot fills Name and Schema and leaves
  // Catalog empty; with more than three parts the leftmost ones are not stored.
  std::string* const parts[] = {&Info.Name, &Info.Schema, &Info.Catalog};
  const char left = LeftQuote();
  const char right = RightQuote();
  size_t partNo = 0;
  size_t end = Name.size();
  bool inQuotes = false;
  auto takePart = [&](size_t From) {
    if (partNo < 3) *parts[partNo] = Name.substr(From, end - From);
    ++partNo;
  };
  // From the right: a doubled quote leaves and re-enters the quoted part.
  for (size_t i = Name.size(); i-- > 0;) {
    const char ch = Name[i];
    if (inQuotes) {
      if (ch == left) inQuotes = false;
    } else if (ch == right) {
      inQuotes = true;
    } else if (ch == '.') {
      takePart(i + 1);
      end = i;
    }
  }
  takePart(0);
}

std::unique_ptr<TSQLParser> TSQLInfo::NewParser(const std::string& SQL) const {
  // The process-wide instance is made without a parser class, so its parses stop here.
  IB_ASSERT(ParserClass != nullptr, "CRAccess");
  return ParserClass(SQL);
}

void TSQLInfo::ParseTablesInfo(const std::string& SQL, TCRTablesInfo& Tables) const {
  std::unique_ptr<TSQLParser> parser = NewParser(SQL);
  parser->SkipBlanks = true;
  parser->SkipComments = true;
  // Adding with the indexes frozen avoids a rebuild per table; the scope guard ends the update
  // even on an early return or an exception, rebuilding both indexes once.
  Tables.BeginUpdate();
  TScopeExit endUpdate([&Tables] { Tables.EndUpdate(); });

  // If no SELECT or no FROM is found, the list is left as it was.
  int code = parser->ToAnyLexem({lxSELECT, lxWITH});
  if (code == lxWITH) code = parser->ToLexem(lxSELECT, true);
  if (code == LexemeEnd) return;
  if (parser->ToLexem(lxFROM, true) == LexemeEnd) return;
  TLexemCursor cursor(*parser);
  cursor.Next();
  TFromListWalker(*this, cursor, Tables).Walk(false, 0);
}

void TSQLInfo::ParseColumnsInfo(const std::string& SQL, TCRColumnsInfo& Columns) const {
  std::unique_ptr<TSQLParser> parser = NewParser(SQL);
  // Quotes are kept so that NormalizeName can tell quoted names from bare ones and unquote them at
  // the end.
  parser->KeepQuotes = true;
  parser->SkipComments = true;

  int code = parser->ToAnyLexem({lxSELECT, lxWITH});
  if (code == LexemeEnd) return;
  // When SELECT came first, Back steps onto it again so ToLexem finds that same SELECT; after WITH
  // it moves on to the SELECT that follows.
  if (code != lxWITH) parser->Back();
  if (parser->ToLexem(lxSELECT, true) != lxSELECT) return;

  TLexemCursor c(*parser);
  // Seeds the code so the first Next records SELECT as the previous lexeme.
  c.Code = lxSELECT;
  for (;;) {
    c.Next();
    while (parser->IsSelectModifier(c.Code)) c.Next();
    std::string name;
    std::string qualifier;
    std::string alias;
    std::string expr;
    bool isExpr = false;

    // A column may start with a name, "*" or any word but FROM; for t.col AS c the name becomes
    // col, the qualifier t and the alias c, and for s.t.* the qualifier is s.t and the name "*".
    if (c.Code == LexemeIdentifier || c.Code == lcStar || (c.Code >= 100 && c.Code != lxFROM)) {
      name = c.Text;
      c.Next();
      for (int part = 0; part < 3 && c.Code == lcDot; ++part) {
        std::string nextText;
        // The lexeme after the dot is read straight from the parser, so PrevCode is set by hand
        // below; a dot not followed by a word or "*" is stepped back to and the column goes to the
        // expression loop.
        const int nextCode = parser->GetNext(nextText);
        if (!IsWord(nextCode) && nextCode != lcStar) {
          parser->Back();  // the "." stays the current lexeme
          break;
        }
        qualifier = qualifier.empty() ? name : qualifier + "." + name;
        name = nextText;
        c.PrevCode = nextCode;
        c.Code = parser->GetNext(c.Text);
      }
      ParseColumnNameTail(*parser, c.Code, c.Text);
      if (c.Code == lxAS) c.Next();
      if (c.Code == LexemeIdentifier || (c.Code >= 100 && c.Code != lxFROM)) {
        alias = c.Text;
        c.Next();
      }
    }

    // Anything more makes the column an expression; a word after a value
    // is its alias.
    int depth = 0;
    bool started = false;
    // Any lexeme left before a top-level comma or FROM makes the column an expression, starting
    // from the dotted name read so far; a comma inside brackets does not end it.
    while (c.Code != LexemeEnd && !(depth == 0 && (c.Code == lcComma || c.Code == lxFROM))) {
      if (!started) {
        started = true;
        isExpr = true;
        expr = qualifier.empty() ? name : qualifier + "." + name;
        alias.clear();
      } else if (!alias.empty()) {
        expr += alias;
        alias.clear();
      }
      const int prev = c.PrevCode;
      if (c.Code == lcOpenBracket) {
        ++depth;
        expr += c.Text;
      } else if (c.Code == lcCloseBracket) {
        --depth;
        expr += c.Text;
      } else if (depth != 0) {
        expr += c.Text;
      } else if (c.Code != lxAS) {
        // At depth 0 a word right after a word, number, string or ")" is held as the alias; AS
        // itself is left out of the text.
        const bool afterValue = IsWord(prev) || prev == LexemeNumber || prev == LexemeString ||
                                prev == lcCloseBracket;
        if (IsWord(c.Code) && afterValue) alias = c.Text;
        else expr += c.Text;
      }
      c.Next();
    }
    // A lone null word is stored as an expression, not as a column of that name.
    if (!isExpr && qualifier.empty() && TSQLParser::IsNullWord(name)) {
      isExpr = true;
      expr = name;
    }

    auto column = std::make_unique<TCRColumnInfo>();
    if (isExpr) {
      column->Expr = expr;
    } else {
      // Plain columns get their name and qualifier unquoted; an expression keeps its raw text.
      column->Name = NormalizeName(name, false, true);
      column->Table = NormalizeName(qualifier, false, true);
    }
    column->Alias = NormalizeName(alias, false, true);
    // The unique_ptr gives up the object to the list.
    Columns.Add(column.release());
    // After a top-level comma the next column is read; FROM or the end stops the parse.
    if (c.Code != lcComma) return;
  }
}

std::string TSQLInfo::NamesFromList(const TStringList& List, bool Normalize,
                                    const std::string& Separator) const {
  std::string result;
  for (int i = 0; i < List.Count(); ++i) {
    if (i > 0) result += Separator;
    // With the default ";" separator two names give "a;b"; normalising here keeps the quotes a
    // name needs.
    result += Normalize ? NormalizeName(List.Strings(i), false, false) : List.Strings(i);
  }
  return result;
}

void TSQLInfo::NamesToList(const std::string& Text, TStringList& List, bool Normalize) const {
  const std::string text = Trim(Text);
  List.Clear();
  size_t start = 0;
  // For "a, b;;c" the items are a, b, an empty one that is dropped, and c; the loop runs once past
  // the last separator for the text after it, and empty text adds nothing.
  while (start <= text.size()) {
    size_t end = text.find_first_of(",;", start);
    if (end == std::string::npos) end = text.size();
    std::string item = Trim(std::string_view(text).substr(start, end - start));
    // Normalising here unquotes names, the reverse of NamesFromList.
    if (Normalize) item = NormalizeName(item, false, true);
    if (!item.empty()) List.Add(item);
    start = end + 1;
  }
}

// ------------------------------------------------------------------ start-up

TSQLInfo* SQLInfo = nullptr;

void SQLInfoInit() { SQLInfo = new TSQLInfo(nullptr); }

void SQLInfoFinal() noexcept {
  delete SQLInfo;
  // The pointer is reset so later code finds no instance rather than a deleted one.
  SQLInfo = nullptr;
}
