// SQL information: a database's identifier rules (case, quoting, dotted
// names) and the small parses of a SELECT (its tables and its select-list
// columns), with the table and column lists they fill.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRProps.h"
#include "foundation/CRParser.h"
#include "foundation/CRTypes.h"
#include "runtime/Classes.h"
#include "runtime/Object.h"

class TSQLInfo;
class TCRTablesInfo;
class TCRTableInfo;
class TCRColumnsInfo;

// Class references: each points to its class's static Create.
using TSQLInfoClass = std::unique_ptr<TSQLInfo> (*)(TSQLParserClass ParserClass);
using TCRTableInfoClass = std::unique_ptr<TCRTableInfo> (*)(TCRTablesInfo* Owner);

// The parts of a dotted name, right to left; parts keep their quotes.
struct TSQLObjectInfo {
  std::string Name;
  std::string Schema;
  std::string Catalog;
};

// One table of a statement.
class TCRTableInfo : public TObject {
  IB_OBJECT_CLASS(TCRTableInfo, TObject)

public:
  explicit TCRTableInfo(TCRTablesInfo* Owner) : owner_(Owner) {}
  static std::unique_ptr<TCRTableInfo> Create(TCRTablesInfo* Owner) {
    return std::make_unique<TCRTableInfo>(Owner);
  }

  // The name the SQL generator writes for the updating table.
  virtual std::string GetTableNameFull() const { return tableName_; }

  TCRTablesInfo* GetOwner() const { return owner_; }
  int32_t GetIndex() const { return index_; }
  const std::string& GetTableName() const { return tableName_; }
  const std::string& GetTableAlias() const { return tableAlias_; }
  // Each rebuilds the owner's index of names or aliases.
  void SetTableName(const std::string& Value);
  void SetTableAlias(const std::string& Value);

private:
  friend class TCRTablesInfo;

  TCRTablesInfo* owner_;
  int32_t index_ = -1;
  std::string tableName_;
  std::string tableAlias_;
};

// The tables of one statement, found by name and alias through two sorted
// indexes (rebuilt whole on every change, not while an update runs).
class TCRTablesInfo : public TObject {
  IB_OBJECT_CLASS(TCRTablesInfo, TObject)

public:
  explicit TCRTablesInfo(TCRTableInfoClass TableInfoClass = &TCRTableInfo::Create);
  ~TCRTablesInfo() override;
  TCRTablesInfo(const TCRTablesInfo&) = delete;
  TCRTablesInfo& operator=(const TCRTablesInfo&) = delete;

  // A new entry with empty name and alias, at the end.
  TCRTableInfo* Add();
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Raises "List index (%d) out of bounds" outside 0..Count-1.
  TCRTableInfo* Items(int32_t Index) const;
  virtual void BeginUpdate();
  virtual void EndUpdate();
  int32_t IndexByName(const std::string& Name) const;
  int32_t IndexByAlias(const std::string& Alias) const;
  TCRTableInfo* FindByName(const std::string& Name) const;
  // The first entry with this name and alias; without AliasRequired an entry
  // that has no alias matches too.
  TCRTableInfo* FindByNameAndAlias(const std::string& Name, const std::string& Alias,
                                   bool AliasRequired = false) const;
  bool GetCaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool Value);

private:
  friend class TCRTableInfo;

  bool SameName(const std::string& A, const std::string& B) const;
  void RebuildNameIndex();
  void RebuildAliasIndex();
  int32_t IndexIn(const TStringList& Index, const std::string& Text, bool ByAlias) const;

  bool caseSensitive_ = false;
  std::vector<std::unique_ptr<TCRTableInfo>> items_;
  int32_t updateCount_ = 0;
  TCRTableInfoClass tableInfoClass_;
  TStringList nameIndex_;
  TStringList aliasIndex_;
};

// One select-list column.
class TCRColumnInfo : public TObject {
  IB_OBJECT_CLASS(TCRColumnInfo, TObject)

public:
  std::string Name;   // normalised, unquoted; empty for an expression
  std::string Table;  // the qualifier, normalised, unquoted
  int32_t TableIndex = -1;
  std::string Expr;   // the text of an expression column
  std::string Alias;  // normalised, unquoted
};

class TCRColumnsInfo : public TCRObjectList {
  IB_OBJECT_CLASS(TCRColumnsInfo, TCRObjectList)

public:
  TCRColumnInfo* Items(int Index) const {
    return static_cast<TCRColumnInfo*>(TCRObjectList::Items(Index));
  }
};

// The identifier rules and parses of a database; keeps no state but the
// lexer class, so one object serves any number of callers.
class TSQLInfo : public TObject {
  IB_OBJECT_CLASS(TSQLInfo, TObject)

public:
  explicit TSQLInfo(TSQLParserClass ParserClass) : ParserClass(ParserClass) {}
  static std::unique_ptr<TSQLInfo> Create(TSQLParserClass ParserClass) {
    return std::make_unique<TSQLInfo>(ParserClass);
  }

  // ---- virtual operations ----
  // Called right after a select-list column's name; may read on.
  virtual void ParseColumnNameTail(TSQLParser& Parser, int& Code, std::string& Text) const;
  virtual bool FirstCharQuotesNeed(char Ch, TIdentCase IdCase) const;
  virtual bool NextCharQuotesNeed(char Ch, TIdentCase IdCase) const;
  virtual bool TableAliasAsAllowed() const { return true; }
  virtual bool TablePrefixAllowed() const { return false; }
  // Called after a FROM-list table name (and AS); may read on.
  virtual void ParseTableNameTail(TSQLParser& Parser, int& Code, std::string& Text,
                                  std::string& Name) const;
  virtual char LeftQuote() const { return '"'; }
  virtual char RightQuote() const { return '"'; }
  virtual TIdentCase GetIdentCase() const { return icMixed; }
  virtual bool ParamQuoteAllowed() const { return true; }
  virtual char ParamMark() const { return ':'; }
  virtual bool IsCursorLexem(int Code) const;
  virtual bool SupportsReturning() const { return false; }
  // S between the quotes, every right quote inside doubled; a quoted S as
  // it is.
  virtual std::string Quote(const std::string& S, char LeftQuoteChar, char RightQuoteChar) const;
  // The inside of a quoted S with doubled quotes made single; else S.
  virtual std::string UnQuote(const std::string& S) const;
  // A well-formed quoted identifier: this class's quotes at both ends and
  // every right quote inside doubled.
  virtual bool IsQuoted(const std::string& S) const;
  virtual bool QuotesNeeded(const std::string& S) const;
  // A subclass that overrides the five-argument form brings this one back
  // with a using-declaration.
  std::string NormalizeName(const std::string& S, bool QuoteNames, bool UnQuoteNames) const;
  virtual std::string NormalizeName(const std::string& S, char LeftQuoteChar, char RightQuoteChar,
                                    bool QuoteNames, bool UnQuoteNames) const;
  virtual void SplitObjectName(const std::string& Name, TSQLObjectInfo& Info) const;
  // Adds the tables of the first top-level SELECT's FROM list.
  virtual void ParseTablesInfo(const std::string& SQL, TCRTablesInfo& Tables) const;
  // Appends one entry per column of the first top-level SELECT.
  virtual void ParseColumnsInfo(const std::string& SQL, TCRColumnsInfo& Columns) const;
  virtual std::string NamesFromList(const TStringList& List, bool Normalize = true,
                                    const std::string& Separator = ";") const;
  // Clears List and adds the names of Text, split at "," and ";".
  virtual void NamesToList(const std::string& Text, TStringList& List,
                           bool Normalize = true) const;

  // ---- non-virtual operations ----
  std::string Quote(const std::string& S) const { return Quote(S, LeftQuote(), RightQuote()); }
  std::string QuoteIfNeed(const std::string& S) const { return QuotesNeeded(S) ? Quote(S) : S; }

  TSQLParserClass ParserClass;

private:
  std::unique_ptr<TSQLParser> NewParser(const std::string& SQL) const;
  // Where a dotted name splits into its first part and the rest (the index
  // of the "."), or npos.
  size_t FindSplitPoint(const std::string& S, char LeftQuoteChar, char RightQuoteChar) const;
};

// The process-wide SQL information without a lexer (slot SQLInfo): quotes
// and normalises for code that has no command or connection to ask; its
// parses refuse to run.
extern TSQLInfo* SQLInfo;
void SQLInfoInit();
void SQLInfoFinal() noexcept;
