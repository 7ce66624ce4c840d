// The lexeme tables with their length index, the generic lexer, and the
// start-up and shut-down of the five process-wide tables of the lexers.
#include "foundation/CRParser.h"

#include "runtime/Format.h"
#include "runtime/FormatSettings.h"
#include "runtime/Text.h"

// ---------------------------------------------------------------- TLexemList

TLexemList::TLexemList() = default;

// The index published last, if any, is owned by the list and freed with it.
TLexemList::~TLexemList() { delete index_.load(std::memory_order_acquire); }

void TLexemList::Changed() {
  // Any change to the items drops the index, so the next lookup rebuilds it from the current
  // strings.
  TIntValueStringList::Changed();
  ClearLengthIndex();
}

void TLexemList::ClearLengthIndex() {
  // The lock serialises this with BuildLengthIndex, so no build can publish an index for the old
  // contents after this drop.
  TLockGuard guard(lock_);
  delete index_.exchange(nullptr, std::memory_order_acq_rel);
}

const TLexemList::LengthIndex& TLexemList::BuildLengthIndex() const {
  TLockGuard guard(lock_);
  // Another thread may have built it while this one waited for the lock.
  if (LengthIndex* built = index_.load(std::memory_order_acquire)) return *built;
  // Bucket L holds the item indices of length L, in list order; empty strings are skipped, so
  // bucket 0 stays empty.
  auto index = std::make_unique<LengthIndex>();
  for (int i = 0; i < Count(); ++i) {
    size_t len = GetString(i).size();
    if (len == 0) continue;
    if (index->Buckets.size() < len + 1) index->Buckets.resize(len + 1);
    index->Buckets[len].push_back(i);
  }
  // MaxLength is the longest item length: items of length 1 and 3 give 4 buckets and a MaxLength
  // of 3. An empty list gives -1.
  index->MaxLength = static_cast<int>(index->Buckets.size()) - 1;
  LengthIndex* published = index.release();
  // The release store pairs with the acquire loads, so a reader that sees the pointer sees the
  // finished buckets.
  index_.store(published, std::memory_order_release);
  return *published;
}

const TLexemList::LengthIndex& TLexemList::Index() const {
  // When the index is already built, the lookup avoids the lock.
  if (LengthIndex* built = index_.load(std::memory_order_acquire)) return *built;
  return BuildLengthIndex();
}

const std::vector<int>* TLexemList::GetLengthBucket(int64_t Len) const {
  const LengthIndex& index = Index();
  // A length outside the buckets, or one with no items, yields nullptr.
  if (Len < 0 || Len >= static_cast<int64_t>(index.Buckets.size())) return nullptr;
  const std::vector<int>& bucket = index.Buckets[static_cast<size_t>(Len)];
  return bucket.empty() ? nullptr : &bucket;
}

int TLexemList::MaxLength() const { return Index().MaxLength; }

// ------------------------------------------------------------------- TParser

namespace {

bool IsBlankChar(char ch) { return ch == '\t' || ch == '\n' || ch == '\r' || ch == ' '; }

}  // namespace

// text_ views either the borrowed text or ownText_, which is filled from the moved-in string.
TParser::TParser(TLexerText Text)
    : ownText_(std::move(Text.own_)),
      text_(Text.isBorrowed_ ? Text.borrowed_ : std::string_view(ownText_)) {
  textLength_ = static_cast<int64_t>(text_.size());
  InitParser();
}

void TParser::InitParser() {
  // The defaults come from the process-wide tables, so CRParserInit must have run. If a table is
  // null, FindLexem returns -1, so every symbol reads as unknown and no keyword is found.
  SymbolTable = SymbolLexems;
  KeywordTable = BoolSymbolLexems;
  CommentBegin = "/*";
  CommentEnd = "*/";
  // The separator is read once here, from the default format settings at construction.
  DecimalSeparator = DefaultFormatSettings().DecimalSeparator;
  SkipBlanks = true;
  UppercaseKeywords = true;
  KeepQuotes = false;
  ToBegin();
}

void TParser::ToBegin() {
  // Positions count from 1; a position of textLength_ + 1 means the end.
  pos_ = 1;
  readStart_ = 1;
  prevReadStart_ = 1;
  currCode_ = LexemeBlank;
  currSymbol_.clear();
  // A currStart_ of -1 marks that CurrentText takes its text from currSymbol_ rather than from the
  // source.
  currStart_ = -1;
  currLength_ = 0;
  currUpper_ = false;
}

bool TParser::IsSymbol(char Ch) const {
  auto c = static_cast<unsigned char>(Ch);
  // The ranges cover ASCII punctuation, including 127 but not '_', which IsAlpha takes as a
  // letter.
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 94) || c == 96 ||
         (c >= 123 && c <= 127);
}

bool TParser::IsAlpha(char Ch) const {
  auto c = static_cast<unsigned char>(Ch);
  // Every byte of a UTF-8 sequence counts as a letter.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128;
}

bool TParser::IsNumber(char Ch) const { return Ch >= '0' && Ch <= '9'; }

bool TParser::IsStringQuote(char Ch) const { return Ch == '"' || Ch == '\''; }

void TParser::FindChar(char Ch) {
  while (pos_ <= textLength_ && text_[static_cast<size_t>(pos_ - 1)] != Ch) ++pos_;
}

// Identifier quotes are not recognised at this level.
bool TParser::IsIdentQuote(char) const { return false; }

bool TParser::IsInlineComment(char Ch, int64_t Pos) const {
  // The second slash must exist, so a '/' at the very end is not a comment.
  return Ch == '/' && Pos < textLength_ && GetChar(Pos + 1) == '/';
}

int TParser::FindLexem(int64_t Start, int64_t Length, const TLexemList* Table) const {
  // Positions are 1-based and the whole span must lie in the text; anything else is no match.
  if (Table == nullptr || Start < 1 || Length < 1 || Start + Length - 1 > textLength_) return -1;
  const std::vector<int>* bucket = Table->GetLengthBucket(Length);
  if (bucket == nullptr) return -1;
  const char* key = text_.data() + (Start - 1);
  // A binary search over one length bucket. It relies on that bucket's items being in ascending
  // byte order.
  int lo = 0;
  int hi = static_cast<int>(bucket->size()) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int item = (*bucket)[static_cast<size_t>(mid)];
    // Tables hold upper-case words and punctuation, so byte order is their
    // order; the key is compared with a-z folded, in place.
    const std::string& stored = Table->GetString(item);
    int c = 0;
    for (int64_t i = 0; i < Length && c == 0; ++i)
      c = static_cast<int>(static_cast<unsigned char>(stored[static_cast<size_t>(i)])) -
          static_cast<int>(static_cast<unsigned char>(UpperAscii(key[i])));
    if (c < 0)
      lo = mid + 1;
    else if (c > 0)
      hi = mid - 1;
    else
      return item;
  }
  return -1;
}

void TParser::RaiseUnknownSymbol(char Ch) const {
  // The byte is shown as two hex digits next to the character itself.
  throw Exception(Format("Parser: The unknown symbol $%.2x  '%s'",
                         {static_cast<unsigned>(static_cast<unsigned char>(Ch)), std::string(1, Ch)}));
}

// The candidate grows one character per step up to the table's longest item. With "<" and "<=" in
// the table, "<=x" matches "<" and then "<=", ending at start + 2; for "<-" with no "<-" entry,
// "<" is kept and the read ends at start + 1.
int TParser::ReadSymbol(std::string& Text) {
  int code = LexemeUnknownSymbol;
  const int64_t start = pos_;
  int64_t endPos = pos_ + 1;
  // A missing table gives maxLength 0, so a single step is tried.
  const int maxLength = SymbolTable != nullptr ? SymbolTable->MaxLength() : 0;
  int64_t length = 0;
  // The longest candidate that the table holds wins.
  for (;;) {
    ++length;
    ++pos_;
    int item = FindLexem(start, length, SymbolTable);
    if (item >= 0) {
      code = SymbolTable->GetValue(item);
      Text = SymbolTable->GetString(item);
      IB_ASSERT(code >= 1, "CRParser");
      endPos = pos_;
    }
    // pos_ already points past the candidate, so this looks at the character that would extend it.
    if (length >= maxLength || !IsSymbol(GetChar(pos_))) break;
  }
  // With no match, the lexem span is the single character and reading resumes one character on, as
  // endPos starts at pos_ + 1.
  if (code == LexemeUnknownSymbol) {
    lexemStart_ = start;
    lexemLength_ = 1;
  }
  pos_ = endPos;
  return code;
}

int64_t TParser::NameCharSize(int64_t Pos) const noexcept {
  // Without a lead-byte table, or at the last character, a name character is one byte.
  if (LeadBytes == nullptr || Pos >= textLength_) return 1;
  const auto lead = static_cast<unsigned char>(text_[static_cast<size_t>(Pos - 1)]);
  const auto trail = static_cast<unsigned char>(text_[static_cast<size_t>(Pos)]);
  // Every second byte of these sets is 0x40 or above; a byte below it after
  // a lead byte (a digit of GB18030's four-byte codes, or text that is no
  // code of the set) is read on its own.
  return (*LeadBytes)[lead] && trail >= 0x40 ? 2 : 1;
}

int TParser::ReadLexem(std::string& Text) {
  for (;;) {
    if (pos_ > textLength_) return LexemeEnd;
    lexemStart_ = -1;
    lexemLength_ = 0;
    // A run of blanks is recorded as the lexem, so a caller with SkipBlanks off gets its span.
    const int64_t blankStart = pos_;
    while (pos_ <= textLength_ && IsBlankChar(text_[static_cast<size_t>(pos_ - 1)])) ++pos_;
    if (pos_ > blankStart) {
      lexemStart_ = blankStart;
      lexemLength_ = pos_ - blankStart;
      if (!SkipBlanks) return LexemeBlank;
    }
    if (pos_ > textLength_) return LexemeEnd;

    char ch = text_[static_cast<size_t>(pos_ - 1)];
    bool found = false;
    // An inline comment runs up to, but not including, the line break.
    if (!NoInlineComments && IsInlineComment(ch, pos_)) {
      found = true;
      lexemStart_ = pos_;
      while (pos_ <= textLength_ && text_[static_cast<size_t>(pos_ - 1)] != '\r' &&
             text_[static_cast<size_t>(pos_ - 1)] != '\n')
        ++pos_;
      lexemLength_ = pos_ - lexemStart_;
    } else if (!CommentBegin.empty() &&
               text_.compare(static_cast<size_t>(pos_ - 1), CommentBegin.size(), CommentBegin) == 0) {
      found = true;
      lexemStart_ = pos_;
      // The end marker is looked for behind the whole begin marker, so "/*/"
      // opens a comment rather than being one.
      size_t from = static_cast<size_t>(pos_ - 1) + CommentBegin.size();
      size_t end = text_.find(CommentEnd, from);
      pos_ = end == std::string::npos ? textLength_ + 1
                                      : static_cast<int64_t>(end + CommentEnd.size()) + 1;
      lexemLength_ = pos_ - lexemStart_;
    }
    if (found) {
      // With SkipComments set, the loop reads on and returns the following lexem instead.
      if (SkipComments) continue;
      return LexemeComment;
    }

    // The comment check may have set a span, so the span is cleared before the next kinds are
    // tried.
    lexemStart_ = -1;
    lexemLength_ = 0;
    if (IsAlpha(ch)) {
      lexemStart_ = pos_;
      // A lead byte and its trail byte are consumed together as one name character.
      pos_ += NameCharSize(pos_);
      while (pos_ <= textLength_) {
        char next = text_[static_cast<size_t>(pos_ - 1)];
        // Digits and '$' may continue a name but never start one.
        if (!IsAlpha(next) && !IsNumber(next) && next != '$') break;
        pos_ += NameCharSize(pos_);
      }
      lexemLength_ = pos_ - lexemStart_;
      return LexemeIdentifier;
    }
    if (IsNumber(ch)) {
      lexemStart_ = pos_;
      while (pos_ <= textLength_ && IsNumber(text_[static_cast<size_t>(pos_ - 1)])) ++pos_;
      // No sign and no exponent: only a separator followed by a digit joins.
      if (pos_ < textLength_ && text_[static_cast<size_t>(pos_ - 1)] == DecimalSeparator &&
          IsNumber(text_[static_cast<size_t>(pos_)])) {
        ++pos_;
        while (pos_ <= textLength_ && IsNumber(text_[static_cast<size_t>(pos_ - 1)])) ++pos_;
      }
      lexemLength_ = pos_ - lexemStart_;
      return LexemeNumber;
    }
    // What is left here is a control byte other than tab, CR and LF.
    if (!IsSymbol(ch)) RaiseUnknownSymbol(ch);

    const bool isString = IsStringQuote(ch);
    if (isString || IsIdentQuote(ch)) {
      // A string ends at the next quote: a doubled quote ends one string and
      // opens the next. Unterminated, it runs to the end of the text.
      const bool keep = !isString || KeepQuotes;
      const int64_t quotePos = pos_;
      ++pos_;
      FindChar(ch);
      // For 'ab' with KeepQuotes off: quotePos = 1, FindChar stops at 4, the span is 2..3 (length
      // 2), and reading resumes at 5.
      lexemStart_ = keep ? quotePos : quotePos + 1;
      if (pos_ <= textLength_) {
        if (keep) ++pos_;
        lexemLength_ = pos_ - lexemStart_;
        if (!keep) ++pos_;
      } else {
        // An unterminated quote takes the rest of the text, without a closing quote.
        lexemLength_ = textLength_ + 1 - lexemStart_;
      }
      return isString ? LexemeString : LexemeIdentifier;
    }
    return ReadSymbol(Text);
  }
}

int TParser::GetNextCode() {
  // The starts of the previous and the current read are kept before the lexem is consumed.
  prevReadStart_ = readStart_;
  readStart_ = pos_;
  lexemStart_ = -1;
  lexemLength_ = 0;
  std::string symbol;
  int code = ReadLexem(symbol);
  currSymbol_.clear();
  currStart_ = -1;
  currLength_ = 0;
  currUpper_ = false;
  // Codes below 1 are the generic kinds, whose text is their source span. Positive codes come from
  // a table, whose spelling is returned.
  if (code < 1) {
    if (lexemStart_ >= 1 && lexemLength_ > 0) {
      currStart_ = lexemStart_;
      currLength_ = lexemLength_;
    }
  } else {
    IB_ASSERT(!symbol.empty(), "CRParser");
    currSymbol_ = std::move(symbol);
  }
  if (code == LexemeIdentifier && !noKeywords_) {
    IB_ASSERT(lexemStart_ >= 1, "CRParser");
    // A keyword match replaces the code, but the text stays the source span; it is upper-cased on
    // reading when UppercaseKeywords is set.
    int item = FindLexem(lexemStart_, lexemLength_, KeywordTable);
    if (item >= 0) {
      code = KeywordTable->GetValue(item);
      IB_ASSERT(code >= 1, "CRParser");
      currUpper_ = UppercaseKeywords;
    }
  }
  currCode_ = code;
  return code;
}

std::string TParser::CurrentText() const {
  // Without a source span, the table's spelling or an empty string is returned.
  if (currStart_ < 1) return currSymbol_;
  std::string text(
      text_.substr(static_cast<size_t>(currStart_ - 1), static_cast<size_t>(currLength_)));
  if (currUpper_)
    for (char& ch : text) ch = UpperAscii(ch);
  return text;
}

int TParser::GetNext(std::string& Text) {
  int code = GetNextCode();
  Text = CurrentText();
  return code;
}

namespace {
// Keyword lookup off for a scope, restored also when an exception passes.
struct TNoKeywords {
  bool& Flag;
  bool Saved;
  // The old flag is saved, so nested uses restore the outer state in order.
  explicit TNoKeywords(bool& Flag) : Flag(Flag), Saved(Flag) { Flag = true; }
  ~TNoKeywords() { Flag = Saved; }
};
}  // namespace

int TParser::GetNextNoKeywords(std::string& Text) {
  const TNoKeywords off(noKeywords_);
  return GetNext(Text);
}

int TParser::GetNextCodeNoKeywords() {
  const TNoKeywords off(noKeywords_);
  return GetNextCode();
}

// With SkipBrackets, a match counts only at depth 0, i.e. not inside brackets opened during this
// search; the end of the text stops the search in any case.
int TParser::ToLexem(int Code, bool SkipBrackets) {
  int depth = 0;
  for (;;) {
    int code = GetNextCode();
    if (code == LexemeEnd) return code;
    if (SkipBrackets) {
      if (code == lcOpenBracket)
        ++depth;
      else if (code == lcCloseBracket)
        --depth;
    }
    if (code == Code && (!SkipBrackets || depth == 0)) return code;
  }
}

// Brackets are always counted, and codes inside them are ignored. With StopAtClose, a close
// bracket below the starting level is returned. Open and close bracket codes are handled before
// Codes is consulted.
int TParser::ToAnyLexem(const std::vector<int>& Codes, bool StopAtClose) {
  int depth = 0;
  for (;;) {
    int code = GetNextCode();
    if (code == LexemeEnd) return code;
    if (code == lcOpenBracket) {
      ++depth;
    } else if (code == lcCloseBracket) {
      if (--depth < 0 && StopAtClose) return code;
    } else if (depth == 0) {
      for (int wanted : Codes)
        if (code == wanted) return code;
    }
  }
}

// ---------------------------------------------------------------- TClauseList

int TClauseList::Add(int32_t Code) {
  // Duplicates are kept; the result is the new item's index.
  codes_.push_back(Code);
  return Count() - 1;
}

int TClauseList::IndexOf(int32_t Code) const noexcept {
  // A linear scan returns the first position holding Code.
  for (size_t i = 0; i < codes_.size(); ++i)
    if (codes_[i] == Code) return static_cast<int>(i);
  return -1;
}

// ------------------------------------------------------------ the tables

TLexemList* SymbolLexems = nullptr;
// These are filled by CRParserInit and freed and reset to nullptr by CRParserFinal.
TLexemList* BoolSymbolLexems = nullptr;
TLexemList* SQLSymbolLexems = nullptr;
TLexemList* SQLKeywordLexems = nullptr;
TClauseList* SQLClauseList = nullptr;

namespace {

const TLexemEntry kBoolKeywords[] = {{"AND", 29}, {"NOT", 30}, {"OR", 31}};

const TLexemEntry kSQLSymbols[] = {{"(", 8},  {")", 9},  {"*", 10}, {",", 12}, {".", 14}, {"/", 15},
                                  {":", 16}, {";", 17}, {"=", 19}, {"?", 21}, {"@", 22}};

const TLexemEntry kSQLKeywords[] = {
    {"ALL", 100},       {"AND", 101},      {"AS", 102},        {"ASC", 103},      {"BEGIN", 104},
    {"BY", 105},        {"CASE", 106},     {"COMMIT", 107},    {"DELETE", 109},   {"DESC", 110},
    {"DISTINCT", 111},  {"ELSE", 112},     {"END", 113},       {"EXECUTE", 114},  {"FETCH", 115},
    {"FOR", 116},       {"FROM", 117},     {"FULL", 118},      {"GROUP", 119},    {"HAVING", 120},
    {"INNER", 121},     {"INSERT", 122},   {"INTO", 124},      {"IS", 125},       {"JOIN", 126},
    {"LEFT", 127},      {"LIMIT", 128},    {"LOCK", 129},      {"MINUS", 130},    {"NOT", 131},
    {"OFFSET", 132},    {"ON", 133},       {"OR", 135},        {"ORDER", 136},    {"OUTER", 138},
    {"RELEASE", 143},   {"RETURNING", 144}, {"RIGHT", 145},    {"ROLLBACK", 146}, {"SAVEPOINT", 147},
    {"SELECT", 148},    {"SET", 149},      {"THEN", 150},      {"TO", 151},       {"TRANSACTION", 152},
    {"UNION", 153},     {"UPDATE", 154},   {"WHEN", 155},      {"WHERE", 156},    {"WITH", 157},
    {"VALUES", 158},    {"CONFLICT", 163}, {"FIRST", 164}};

// WHERE, GROUP, HAVING, UNION, a code this table gives no word, MINUS, ORDER.
const int32_t kSQLClauses[] = {156, 119, 120, 153, 123, 130, 136};

}  // namespace

void CRParserInit() {
  // Every printable character below "a" that is neither a digit nor a letter,
  // in character order, coded from 1.
  auto symbols = std::make_unique<TLexemList>();
  int32_t code = 1;
  // Characters 33 to 96 without digits and capitals give 28 entries, so ':' gets 16, which matches
  // the SQL symbol table. They are added in ascending byte order, which the binary search in
  // FindLexem relies on.
  for (int ch = 33; ch <= 96; ++ch) {
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) continue;
    symbols->Add(std::string(1, static_cast<char>(ch)), code++);
  }
  symbols->Sort();
  auto boolSymbols = MakeLexemTable(kBoolKeywords);
  auto sqlSymbols = MakeLexemTable(kSQLSymbols);
  auto sqlKeywords = MakeLexemTable(kSQLKeywords);
  auto clauses = std::make_unique<TClauseList>();
  for (int32_t clause : kSQLClauses) clauses->Add(clause);
  // Published together, so a failed start leaves none of them behind.
  SymbolLexems = symbols.release();
  BoolSymbolLexems = boolSymbols.release();
  SQLSymbolLexems = sqlSymbols.release();
  SQLKeywordLexems = sqlKeywords.release();
  SQLClauseList = clauses.release();
}

// Each pointer is reset after deletion, so a second call deletes nothing twice and later readers
// see null tables.
void CRParserFinal() noexcept {
  delete SQLClauseList;
  SQLClauseList = nullptr;
  for (TLexemList** table : {&SQLKeywordLexems, &SQLSymbolLexems, &BoolSymbolLexems, &SymbolLexems}) {
    delete *table;
    *table = nullptr;
  }
}
