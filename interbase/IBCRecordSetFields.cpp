// The record set's fields: the output area described into field
// descriptors, type detection with its default table, text blob character
// sets, relation aliases and the FROM-clause walk.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/CRParser.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCError.h"
#include "interbase/IBCFieldDesc.h"
#include "interbase/IBCParser.h"
#include "interbase/IBCRecordSet.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/MemDataStore.h"
#include "runtime/Exceptions.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

// An integer of an information reply as the client's isc_vax_integer reads
// it: 1 to 4 bytes, little-endian, the last one signed; any other length
// reads 0. Pure arithmetic, read here rather than by a client call for each
// number of each description.
int32_t ReplyInteger(const uint8_t* Bytes, int Length) {
  // Worked example: bytes {0x10, 0x02} give 0x10 + (2 << 8) = 528; {0x00, 0xFF} give -256, since
  // only the last byte is signed.
  if (Length <= 0 || Length > 4) return 0;
  uint32_t value = 0;
  for (int i = 0; i < Length - 1; ++i) value |= uint32_t(Bytes[i]) << (8 * i);
  value += uint32_t(int32_t(int8_t(Bytes[Length - 1]))) << (8 * (Length - 1));
  return int32_t(value);
}

// ParseFromClause asserts with this message when it finds a table entry with no name.
constexpr const char* STableNameEmpty = "TableName cannot be empty";
constexpr int32_t isc_no_blob_desc = 335544396;  // not a blob column

// Marks DB_KEY fields. DescribeField sets this subtype and keeps it against the subtype that
// DetectFieldType returns.
constexpr uint16_t DbKeySubType = 101;

// One kind for the mapping: a text kept in the record or on the heap.
bool SameTypeKind(uint16_t A, uint16_t B) {
  const auto kind = [](uint16_t T) -> uint16_t {
    return T == dtExtString ? dtString : T == dtExtWideString ? dtWideString : T;
  };
  // For example, dtExtString and dtString are the same kind; dtString and dtWideString are not.
  return kind(A) == kind(B);
}

}  // namespace

// ---- the record-set class ----

int32_t TGDSRecordSetDataClass::GetFieldSize(uint16_t DataType, int32_t Length) const {
  // Varying bytes take Length + 3; every other type keeps the base class size.
  if (DataType == dtVarBytes) return Length + 3;
  return TCRRecordSetDataClass::GetFieldSize(DataType, Length);
}

// Only arrays are per-record objects of this class. Time-zone types join the base class's
// shared-object types, from dtTimeTZEx through dtTimeStampTZ inclusive.
bool TGDSRecordSetDataClass::IsObjectDataType(uint16_t DataType) const { return DataType == dtArray; }

bool TGDSRecordSetDataClass::IsSharedObjectDataType(uint16_t DataType) const {
  return TCRRecordSetDataClass::IsSharedObjectDataType(DataType) ||
         (DataType >= dtTimeTZEx && DataType <= dtTimeStampTZ);
}

TFieldDescClass TGDSRecordSetDataClass::GetFieldDescClass() const { return &TIBCFieldDesc::Create; }

TRecordSetClass TGDSRecordSet::StaticClassType() {
  // One class object serves every instance; the function-local static is created once, on first
  // use.
  static const TGDSRecordSetDataClass instance;
  return &instance;
}

TRecordSetClass TGDSRecordSet::ClassType() const { return StaticClassType(); }

// ---- life ----

TGDSRecordSet::TGDSRecordSet() {
  // The core made its rules before this class was in force; ours answer the
  // provider's converters and character sets.
  FMapRules.reset(TGDSCommand::GetMapRulesClass()());
  SetCommand(std::unique_ptr<TCRCommand>(TGDSCommand::Create()));
  FCommand->Component = this;
  // 25 rows per block by default; AllocComplexFieldBuffers sizes the fetch buffer from this.
  FFetchRows = 25;
}

TGDSRecordSet::~TGDSRecordSet() {
  try {
    // A destructor must not throw, so close errors are dropped; the fetch buffer is freed after
    // the close.
    Close();
  } catch (...) {
  }
  FreeComplexFieldBuffers();
}

TGDSCommand* TGDSRecordSet::GDSCommand() const { return static_cast<TGDSCommand*>(FCommand.get()); }

TGDSConnection* TGDSRecordSet::GDSConnection() const { return GDSCommand()->GDSConnection(); }

bool TGDSRecordSet::UseUnicode() const {
  // Without a connection, text is not treated as Unicode.
  return GDSConnection() && GDSConnection()->ConvertsUnicode();
}

void TGDSRecordSet::InternalPrepare() {
  // Set before the base prepare, which ReadRelationAliases relies on to have asked for aliases
  // along with the statement type.
  GDSCommand()->AskRelationAliases = true;
  TCRRecordSet::InternalPrepare();
}

void TGDSRecordSet::InternalUnprepare() {
  // CommandType goes back to ctUnknown even when the base unprepare throws.
  TScopeExit clear([this] { FCommand->CommandType = ctUnknown; });
  TCRRecordSet::InternalUnprepare();
}

bool TGDSRecordSet::SetProp(int32_t Prop, const Variant& Value) {
  // The provider's own properties are stored here and return true; prQueryRowsAffected is passed
  // to the command, and anything else goes to the base class.
  switch (Prop) {
    case prFieldsAsString: FFieldsAsString = Value.AsBoolean(); return true;
    case prCloseAfterFetch: FCloseAfterFetch = Value.AsBoolean(); return true;
    case prQueryRowsAffected: return FCommand->SetProp(Prop, Value);
    case prDeferredBlobRead: FDeferredBlobRead = Value.AsBoolean(); return true;
    case prArrayElementFields: FElementFields = Value.AsBoolean(); return true;
    case prDeferredArrayRead: FDeferredArrayRead = Value.AsBoolean(); return true;
    case prBooleanDomainFields: FBooleanDomains = Value.AsBoolean(); return true;
    case prDomainNames: FDomainNames = Value.AsBoolean(); return true;
    default: return TCRRecordSet::SetProp(Prop, Value);
  }
}

bool TGDSRecordSet::GetProp(int32_t Prop, Variant& Value) {
  switch (Prop) {
    case prFieldsAsString: Value = FFieldsAsString; return true;
    case prCloseAfterFetch: Value = FCloseAfterFetch; return true;
    // The cursor name is read from the command each time; it is not stored on the set.
    case prCursorName: Value = std::string(GDSCommand()->CursorName()); return true;
    case prQueryRowsAffected: return FCommand->GetProp(Prop, Value);
    case prDeferredBlobRead: Value = FDeferredBlobRead; return true;
    case prArrayElementFields: Value = FElementFields; return true;
    case prDeferredArrayRead: Value = FDeferredArrayRead; return true;
    case prBooleanDomainFields: Value = FBooleanDomains; return true;
    case prDomainNames: Value = FDomainNames; return true;
    default: return TCRRecordSet::GetProp(Prop, Value);
  }
}

// ---- describing ----

void TGDSRecordSet::InternalInitFieldDescs() {
  TGDSCommand& command = *GDSCommand();
  // An inactive command is prepared just for describing and unprepared afterwards; otherwise its
  // state is restored. Errors while restoring are swallowed.
  const TCursorState saved = command.GetCursorState();
  if (saved == csInactive) command.Prepare();
  command.CheckOpened();
  TScopeExit restore([&] {
    try {
      if (saved == csInactive)
        command.Unprepare();
      else
        command.SetCursorState(saved);
    } catch (...) {
    }
  });

  TGDSConnection& connection = *GDSConnection();
  TGDS& gds = *connection.GDS();
  const TXSQLVARType layout = XSQLVARTypeForVersion(gds.ClientVersion.Version.Scaled);
  // The output area is recreated only when it is missing or its layout no longer matches the
  // client version.
  if (!FOutArea || FOutArea->Layout() != layout)
    FOutArea = std::make_unique<TSQLDA>(&connection, layout);
  // The column-name caches are valid only while describing and are cleared on every exit.
  TScopeExit dropNames([this] {
    FColumnNames.clear();
    FShownNames.clear();
  });
  ReadColumnNames();

  const int16_t dialect = static_cast<int16_t>(connection.SQLDialect);
  FOutArea->DescribeSized([&] {
    command.CheckError(GDSCall(gds, [&] {
      return gds.isc_dsql_describe(command.StatusVector(), command.StatementCell(),
                                   uint16_t(dialect), FOutArea->Area());
    }));
  });

  // Shown names need the described variables, so this comes after describe. DetectFieldType then
  // looks up map rules through ShownName.
  ReadShownNames();

  std::vector<std::string> aliases;
  // Aliases are asked from the server only on Firebird version 2. The vector is resized to the
  // column count, so aliases[i] below is always in range, even when none were read.
  const bool aliasesRead = connection.IsFirebirdVersion(2) && ReadRelationAliases(aliases);
  aliases.resize(size_t(FOutArea->SqlD()));

  FTablesInfo->BeginUpdate();
  {
    // The guard keeps BeginUpdate and EndUpdate paired even when describing a field throws.
    TScopeExit endUpdate([this] { FTablesInfo->EndUpdate(); });
    FTablesInfo->SetCaseSensitive(true);
    // Cleared here; DescribeField sets it again for any wide-string field.
    FHasWideText = false;
    for (int i = 0; i < FOutArea->SqlD(); ++i) {
      // The descriptor stays owned here until Fields takes it, so it is not leaked if
      // DescribeField throws.
      std::unique_ptr<TFieldDesc> owned(CreateFieldDesc());
      auto& field = static_cast<TIBCFieldDesc&>(*owned);
      TSQLVARAccessor& var = *FOutArea->GetVar(i);
      var.FullName = aliases[size_t(i)];
      DescribeField(field, var, i);
      // FieldNo is 1-based and set before the array expansion; IndicatorAt places the null word at
      // (FieldNo-1)*2.
      field.FieldNo = uint16_t(Fields->Count() + 1);
      Fields->Add(owned.release());
      ExpandArrayField(field);
    }
    // Table names and aliases are taken from the SQL text only when the server's alias reply was
    // not used.
    if (!aliasesRead) ParseFromClause();
    if (FDomainNames) ReadDomainNames(false);
    if (FBooleanDomains) ApplyBooleanDomains();
  }
  if (FExtendedFieldsInfo && !IsCatalogue) ReadComputedFields();
}

namespace {

// A DB_KEY column is named RDB$DB_KEY, both its name and its actual name.
bool IsDbKeyColumn(int16_t SqlType, const std::string& ActualName) {
  return (SqlType == SQL_VARYING || SqlType == SQL_TEXT) &&
         (ActualName == "DB_KEY" || ActualName == "RDB$DB_KEY");
}

}  // namespace

void TGDSRecordSet::ReadShownNames() {
  FShownNames.clear();
  // With mapping off, or when names are not mapped, the list stays empty and ShownName falls back
  // to each field's Name.
  if (!FMapRules->MappingEnabled || !MapRulesNameFields()) return;
  // The store's own renaming, over the names DescribeField gives: a name a
  // column is also found by (its actual name) is passed over, as the store
  // passes over what its FindField finds (an array element's names, which
  // end in "]", are never a renamed name).
  const int count = FOutArea->SqlD();
  std::vector<std::string> names(size_t(std::max(count, 0)));
  std::vector<std::string> actual(names.size());
  for (int i = 0; i < count; ++i) {
    TSQLVARAccessor& var = *FOutArea->GetVar(i);
    TColumnNames column = ColumnNames(var, i);
    // DB_KEY columns are renamed the same way DescribeField renames them, so both see the same
    // name.
    if (IsDbKeyColumn(var.SqlType(), column.Field)) column.Alias = column.Field = "RDB$DB_KEY";
    names[size_t(i)] = std::move(column.Alias);
    actual[size_t(i)] = std::move(column.Field);
  }
  std::vector<std::string*> slots;
  for (std::string& name : names) slots.push_back(&name);
  std::vector<bool> shared(names.size(), false);
  const std::shared_ptr<const TNameReading> reading = NameReading();
  std::vector<std::string> found;
  for (const std::string& name : actual) found.push_back(reading->Key(name));
  // Names whose key matches any column's actual name are passed over by the renaming; every entry
  // starts as not shared.
  RenameDuplicateNames(slots, shared, *reading, [&found](const std::string& Key) {
    return std::find(found.begin(), found.end(), Key) != found.end();
  });
  FShownNames = std::move(names);
}

const std::string& TGDSRecordSet::ShownName(const TIBCFieldDesc& Field) const {
  const auto at = size_t(Field.ActualFieldNo);
  // Falls back to Field.Name for a negative index or one with no shown name.
  return Field.ActualFieldNo >= 0 && at < FShownNames.size() ? FShownNames[at] : Field.Name;
}

bool TGDSRecordSet::ReadRelationAliases(std::vector<std::string>& Aliases) {
  const auto& items = TGDSCommand::RelationAliasItems;
  TGDSCommand& command = *GDSCommand();
  TGDS& gds = *GDSConnection()->GDS();
  // The prepare asked them with the statement type, when it could.
  // Or they are the same as the last time this text was described alike.
  const std::string_view described(reinterpret_cast<const char*>(FOutArea->Area()),
                                   FOutArea->AreaSize());
  // The size is in and out: the space offered on the way in, and the reply's length on the way
  // out.
  int16_t replySize = 1024;
  // A reply remembered for the same described area bytes is reused, so no server call is made.
  const uint8_t* reply = command.RelationAliasReply(replySize, described);
  if (reply == nullptr) {
    replySize = 1024;
    reply = command.InfoBuffer2();
    command.CheckError(GDSCall(gds, [&] {
      return gds.isc_dsql_sql_info(command.StatusVector(), command.StatementCell(),
                                   int16_t(sizeof items), reinterpret_cast<const char*>(items),
                                   replySize, reinterpret_cast<char*>(command.InfoBuffer2()));
    }));
    // A fresh reply is kept keyed by the described area bytes, for the next describe of the same
    // text.
    command.RememberRelationAliases(described, reply, replySize);
  }
  // A reply that does not start with the expected item bytes returns false, and the caller then
  // parses the FROM clause instead.
  if (reply[0] != 4 || reply[1] != 7) return false;
  const auto word = [&](int At, int Len) { return ReplyInteger(reply + At, Len); };
  int pos = 2;
  // A 2-byte length gives the size of the count, then the count itself; for example, length 2 with
  // bytes {3, 0} means three columns.
  const int countLen = word(pos, 2);
  const int32_t count = word(pos + 2, countLen);
  pos += 2 + countLen;
  // Every column starts with an empty alias; a column with no alias entry keeps it.
  Aliases.assign(size_t(std::max(count, 0)), std::string());
  int current = -1;
  int seen = 0;
  // Stops after count aliases, near the end of the reply, or at a byte of 1.
  while (seen < count && pos + 2 < replySize && reply[pos] != 1) {
    const uint8_t tag = reply[pos++];
    if (tag == 9) {
      const int len = word(pos, 2);
      // This tag's value, less one, selects the column that later alias text goes to.
      current = word(pos + 2, len) - 1;
      pos += 2 + len;
    } else if (tag == 25) {
      const int len = word(pos, 2);
      pos += 2;
      // Text that would run past the reply ends the walk; what was read so far is kept.
      if (len < 0 || pos + len > replySize) break;
      if (current >= 0 && current < count)
        Aliases[size_t(current)] =
            len < 1 ? std::string()
                    : ClientBytesToString(reinterpret_cast<const char*>(reply + pos), size_t(len),
                                          UseUnicode());
      pos += std::max(len, 0);
      ++seen;
    }
  }
  // Returns true even when fewer aliases than columns were found.
  return true;
}

void TGDSRecordSet::ReadBlobCharset(TIBCFieldDesc& Field, const std::string& Relation) {
  TGDSConnection& connection = *GDSConnection();
  TGDS& gds = *connection.GDS();
  const int64_t client = gds.ClientVersion.Version.Scaled;
  // In this client version range the character set is chosen from the connection's set without
  // asking the server.
  if (client >= 21000 && client < 60000) {
    Field.CharsetID = connection.CharsetId == 4 ? 4 : 3;
  } else {
    // The published version-1 blob descriptor: sub type, character set,
    // segment size, then the two names. Only the character set is read.
    uint8_t desc[70] = {};
    auto* transaction = static_cast<TGDSTransaction*>(GDSCommand()->GetTransaction());
    const std::string relation = ToClientCString(Relation, connection.ConvertsUnicode());
    const std::string column = ToClientCString(Field.ActualName, connection.ConvertsUnicode());
    ISC_STATUS* status = GDSCommand()->StatusVector();
    const ISC_STATUS result = GDSCall(gds, [&] {
      return gds.isc_blob_lookup_desc(status, connection.HandleCell(), transaction->HandleCell(),
                                      reinterpret_cast<const uint8_t*>(relation.c_str()),
                                      reinterpret_cast<const uint8_t*>(column.c_str()), desc,
                                      nullptr);
    });
    // For a column with no blob descriptor the field keeps the CharsetID and CharLength it had.
    if (result != 0 && status[1] == isc_no_blob_desc) return;
    GDSCommand()->CheckError(result);
    int16_t charset = 0;
    // The 16-bit set is copied out of the descriptor, so its alignment does not matter.
    std::memcpy(&charset, desc + 2, sizeof charset);
    Field.CharsetID = uint16_t(charset);
  }
  Field.CharLength = connection.GetCharsetCharLength(Field.CharsetID, Field.ActualName);
}

void TGDSRecordSet::DescribeField(TIBCFieldDesc& Field, TSQLVARAccessor& Var, int Index) {
  TGDSConnection& connection = *GDSConnection();
  const TSQLInfo& sqlInfo = NameSQLInfo();
  const TColumnNames names = ColumnNames(Var, Index);
  const std::string& relation = names.Relation;
  const std::string alias = Var.FullName;
  Field.Name = names.Alias;
  Field.ActualName = names.Field;
  Field.ActualFieldNo = Index;
  // A column with no relation, such as an expression, is read-only.
  Field.ReadOnly = relation.empty();
  // Character set, lengths, scale and subtype are reset, so the type cases below start from known
  // values.
  Field.CharsetID = 0;
  Field.CharLength = 1;
  Field.Length = 0;
  Field.Scale = 0;
  Field.SetSubDataType(0);

  if (!relation.empty()) {
    const std::string name = sqlInfo.QuoteIfNeed(relation);
    const std::string quotedAlias = alias.empty() ? alias : sqlInfo.QuoteIfNeed(alias);
    // Columns of the same table and alias share one table entry; a new one is added only for a new
    // pair.
    TCRTableInfo* table = quotedAlias.empty() ? FTablesInfo->FindByName(name)
                                              : FTablesInfo->FindByNameAndAlias(name, quotedAlias);
    if (table == nullptr) {
      table = FTablesInfo->Add();
      table->SetTableName(name);
      table->SetTableAlias(quotedAlias);
    }
    Field.TableInfo = table;
  }

  const int16_t sqlType = Var.SqlType();
  const int16_t nullBit = Var.IsNullable() ? 1 : 0;
  Field.DBType = GetDBType(sqlType, Var.SqlSubType());
  Field.DBLength = Var.SqlLen();
  Field.DBScale = std::abs(Var.SqlScale());
  Field.SQLSubType = Var.SqlSubType();
  bool dbKey = false;
  switch (sqlType) {
    case SQL_VARYING:
    case SQL_TEXT:
      if (IsDbKeyColumn(sqlType, Field.ActualName)) {
        Field.Name = Field.ActualName = "RDB$DB_KEY";
        Field.SetSubDataType(DbKeySubType);
        Field.ReadOnly = true;
        dbKey = true;
      }
      // The character set is the low byte of the variable's subtype.
      Field.CharsetID = uint16_t(Var.SqlSubType() & 0xFF);
      Field.CharLength = connection.GetCharsetCharLength(Field.CharsetID, Field.ActualName);
      // At least 1, so the length products in DescribeField and in GetFetchBufferSize never become
      // zero.
      if (Field.CharLength < 1) Field.CharLength = 1;
      break;
    case SQL_LONG:
    case SQL_SHORT:
    case SQL_INT64:
    case SQL_INT128:
      // An INT128 with subtype below 1 keeps the variable's byte length as DBLength.
      if (sqlType == SQL_INT128 && Var.SqlSubType() < 1) break;
      Field.DBLength = Var.SqlPrecision();
      if (Field.DBLength == 0)
        Field.DBLength = sqlType == SQL_LONG ? 9 : sqlType == SQL_SHORT ? 4 : sqlType == SQL_INT64 ? 18 : 41;
      break;
    case SQL_BLOB:
    case SQL_QUAD:
      if (connection.ConvertsUnicode()) {
        // With Unicode conversion on, the blob's set is asked of the server, which needs a known
        // relation.
        if (!relation.empty()) ReadBlobCharset(Field, relation);
      } else {
        // A text BLOB's own set, as described (its values travel in it on
        // a connection of set NONE).
        Field.CharsetID = Var.TextCharsetId();
      }
      break;
    default: break;
  }

  uint16_t dataType = 0, subType = 0;
  int32_t length = 0, scale = 0;
  DetectFieldType(Field, dbKey, Field.TableInfo != nullptr, dataType, subType, length, scale);
  Field.SetDataType(dataType);
  // A DB_KEY field keeps its marking subtype; every other field takes the detected one.
  if (Field.SubDataType() != DbKeySubType) Field.SetSubDataType(subType);
  const int32_t precision = Var.SqlPrecision();
  // Precision wins; otherwise the length. A length of 65536 or more is stored as uint16_t(-1),
  // that is 65535.
  Field.Length = uint16_t(precision != 0 ? precision : length < 65536 ? length : -1);
  Field.Scale = uint16_t(scale);

  bool textForm = false;
  // In text mode, time-zone, 128-bit and decimal-float columns are asked of the client as fixed
  // text of set sizes, such as 100 characters for a time stamp with zone.
  if (FFieldsAsString || dataType == dtString || dataType == dtWideString) {
    int32_t textLength = 0;
    switch (sqlType) {
      case SQL_TIMESTAMP_TZ_EX:
      case SQL_TIMESTAMP_TZ: textLength = 100; break;
      case SQL_TIME_TZ_EX:
      case SQL_TIME_TZ: textLength = 80; break;
      case SQL_INT128: textLength = 41; break;
      case SQL_DEC16:
      case SQL_DEC34: textLength = 1024; break;
      default: break;
    }
    if (textLength != 0) {
      Field.DBLength = textLength;
      length = textLength;
      Field.Length = uint16_t(textLength);
      // The low bit of the variable's type is its nullable flag, so it is kept on the new type.
      Var.SetSqlType(int16_t(SQL_TEXT | nullBit));
      Var.SetSqlLen(uint16_t(textLength));
      textForm = true;
    }
  }
  if (!textForm) {
    // Other kinds in text mode are also delivered as fixed text of the detected length.
    if (FFieldsAsString && IsTextKind(dataType)) {
      Var.SetSqlType(int16_t(SQL_TEXT | nullBit));
      Var.SetSqlLen(uint16_t(length));
    }
    // The variable's length becomes bytes: CharLength 4 times 10 characters gives 40.
    if (dataType == dtWideString || Field.SubDataType() == dtWideString ||
        Field.SubDataType() == dtFixedWideChar)
      Var.SetSqlLen(uint16_t(Field.CharLength * length));
  }

  // Text longer than 31 goes to the string heap when strings are not inline, and wide text longer
  // than 32765 always does; DB_KEY bytes stay in the record.
  if ((!FInlineStrings && Field.Length > 31) || (dataType == dtWideString && Field.Length > 32765)) {
    if (dataType == dtString)
      dataType = dtExtString;
    else if (dataType == dtWideString)
      dataType = dtExtWideString;
    else if ((dataType == dtBytes || dataType == dtVarBytes) && !dbKey)
      dataType = dtExtVarBytes;
    Field.SetDataType(dataType);
  }

  Field.Size = GetFieldSize(dataType, length);
  // A time stamp with zone kept as dtDateTime takes a 12-byte slot.
  if (dataType == dtDateTime && (sqlType == SQL_TIMESTAMP_TZ_EX || sqlType == SQL_TIMESTAMP_TZ))
    Field.Size = 12;

  const int64_t client = connection.GDS()->ClientVersion.Version.Scaled;
  switch (dataType) {
    case dtFloat:
      // A float field from anything but a FLOAT column is asked of the client as an unscaled
      // 8-byte DOUBLE.
      if (Var.SqlType() != SQL_FLOAT) {
        Var.SetSqlType(int16_t(SQL_DOUBLE | nullBit));
        Var.SetSqlScale(0);
        Var.SetSqlLen(8);
      }
      break;
    // A rule may keep a number as dtSingle or dtExtended, whose record slots
    // are not the column's own form: the client delivers a FLOAT, or a DOUBLE
    // that the fetch widens in place.
    case dtSingle:
      Var.SetSqlType(int16_t(SQL_FLOAT | nullBit));
      Var.SetSqlScale(0);
      Var.SetSqlLen(4);
      break;
    case dtExtended:
      Var.SetSqlType(int16_t(SQL_DOUBLE | nullBit));
      Var.SetSqlScale(0);
      Var.SetSqlLen(8);
      break;
    case dtBCD:
      // BCD fields are asked as 64-bit integers with scale -4.
      Var.SetSqlType(int16_t(SQL_INT64 | nullBit));
      Var.SetSqlScale(-4);
      Var.SetSqlLen(8);
      break;
    case dtBoolean:
      // On clients below GDSVersion70 a boolean is delivered as SHORT, unless the connection is
      // Firebird with client 30000 or higher.
      if (client < GDSVersion70 && !(connection.IsFirebird() && client >= 30000)) {
        Var.SetSqlType(int16_t(SQL_SHORT | nullBit));
        Var.SetSqlLen(2);
      }
      break;
    case dtExtVarBytes: Var.SetSqlType(int16_t(SQL_VARYING | nullBit)); break;
    default: break;
  }

  if (dataType == dtArray) DescribeArrayField(Field, relation);

  // Fixed is read from the final variable type, after all the coercions above, so a text-form
  // field is fixed.
  Field.Fixed = Var.SqlType() == SQL_TEXT;
  // Only table columns that are not nullable and are not DB_KEYs are required.
  Field.Required = !Var.IsNullable() && !relation.empty() && !dbKey;
  if (dataType == dtWideString) FHasWideText = true;
}

void TGDSRecordSet::DetectFieldType(TIBCFieldDesc& Field, bool IsDbKey, bool HasTable,
                                    uint16_t& DataType, uint16_t& SubType, int32_t& Length,
                                    int32_t& Scale) {
  TGDSConnection& connection = *GDSConnection();
  TGDSCommand& command = *GDSCommand();
  // Every choice below comes from this one snapshot of the command's settings.
  const TDescribeSettings settings = command.DescribeSettings();
  const bool cmdFMTBCD = settings.CommandFMTBCD;
  const bool precisionLengths = settings.NumericAsBCD;
  const uint16_t T = Field.DBType;
  const int32_t L = Field.DBLength;
  const int32_t S = Field.DBScale;

  uint16_t dt = 0, sub = 0;
  int32_t len = 0, textLen = 0;
  // Integer lengths are digits with NumericAsBCD and display widths without it; textLen adds one.
  auto integer = [&](uint16_t Type) {
    dt = Type;
    len = Type == dtInt16 ? (precisionLengths ? 4 : 5)
          : Type == dtInt32 ? (precisionLengths ? 9 : 10)
                            : (precisionLengths ? 18 : 20);
    textLen = len + 1;
  };
  // Wide numbers become FMTBCD of length 41 when the connection asks for it, and float otherwise.
  auto wideNumber = [&] {
    dt = settings.ConnectionFMTBCD ? dtFMTBCD : dtFloat;
    len = settings.ConnectionFMTBCD ? 41 : 8;
    textLen = L;
  };
  bool isInteger = false;
  // A rule's fetch converter decides the type; the default table does otherwise.
  const TFetchConverter* mapped = GetMapFetchConverter(ShownName(Field), T, L, S, Field.CharsetID);
  if (mapped) {
    dt = mapped->FetchType;
    sub = mapped->DBType;
    len = L;
    textLen = L;
  } else switch (T) {
    case ibcInt128:
    case ibcDecFloat16:
    case ibcDecFloat34: wideNumber(); break;
    case ibcBoolean: dt = dtBoolean; textLen = 1; break;
    case ibcSmallint: integer(dtInt16); isInteger = true; break;
    case ibcInteger: integer(dtInt32); isInteger = true; break;
    case ibcBigint: integer(dtInt64); isInteger = true; break;
    case ibcDecimal:
    case ibcNumeric:
      // 19 digits and more come as 128-bit integers, which no 64-bit slot holds.
      if (L >= 19) {
        wideNumber();
        break;
      }
      // Precision picks the integer size: 4 gives dtInt16, 9 gives dtInt32, 15 gives dtInt64.
      integer(L < 5 ? dtInt16 : L < 10 ? dtInt32 : dtInt64);
      isInteger = true;
      break;
    case ibcFloat: dt = dtFloat; sub = dtSingle; textLen = 17; break;
    case ibcDouble: dt = dtFloat; sub = dtFloat; textLen = 17; break;
    case ibcDate: dt = dtDate; textLen = 11; break;
    case ibcTime: dt = dtTime; textLen = 13; break;
    case ibcTimestamp: dt = dtDateTime; textLen = 25; break;
    case ibcChar:
    case ibcVarchar:
      dt = IsDbKey ? dtBytes : settings.UseUnicode ? dtWideString : dtString;
      textLen = L;
      break;
    case ibcBinary: dt = dtBytes; textLen = L; break;
    case ibcVarbinary: dt = IsDbKey ? dtBytes : dtVarBytes; textLen = L; break;
    case ibcBlob: dt = dtBlob; textLen = L; break;
    case ibcText:
      if (!settings.EnableMemos)
        dt = dtBlob;
      else if (!settings.UseUnicode)
        dt = dtMemo;
      else if (Field.CharsetID == 0 || Field.CharsetID == 3 || Field.CharsetID == 4 ||
               (settings.ClientVersion > GDSVersion70 && settings.CharsetId == 59))
        dt = dtWideMemo;
      else
        dt = dtMemo;
      textLen = L;
      break;
    case ibcArray: dt = dtArray; textLen = L; break;
    case ibcTimeTZ: dt = settings.TimeZoneObjects ? dtTimeTZ : dtTime; sub = dtTimeTZ; textLen = L; break;
    case ibcTimeStampTZ:
      dt = settings.TimeZoneObjects ? dtTimeStampTZ : dtDateTime;
      sub = dtTimeStampTZ;
      textLen = L;
      break;
    case ibcTimeTZEx: dt = settings.TimeZoneObjects ? dtTimeTZEx : dtTime; sub = dtTimeTZEx; textLen = L; break;
    case ibcTimeStampTZEx:
      dt = settings.TimeZoneObjects ? dtTimeStampTZEx : dtDateTime;
      sub = dtTimeStampTZEx;
      textLen = L;
      break;
    default: RaiseError(SDataTypeNotSupported);
  }
  // An unmapped time-zone object type gets no subtype.
  if (!mapped && dt >= dtTimeTZEx && dt <= dtTimeStampTZ) sub = 0;
  // For example, NUMERIC(9,2) with BCD enabled and NumericAsBCD gives len 9 and scale 2, so dtBCD
  // with textLen 10. At NUMERIC(18,4), len 18 fails the check, so it becomes FMTBCD when the
  // dialect is not 1 and the connection asks for it, or when the command does; otherwise float.
  if (isInteger && (S != 0 || (precisionLengths && (T == ibcDecimal || T == ibcNumeric)))) {
    if (S < 5 && settings.EnableBCD && (!precisionLengths || len < 15)) {
      dt = dtBCD;
      textLen = len + 1;
    } else if ((settings.SQLDialect != 1 && settings.ConnectionFMTBCD) || cmdFMTBCD) {
      dt = dtFMTBCD;
    } else {
      dt = dtFloat;
    }
  }
  // Blobs and arrays carry no length of their own.
  if (IsBlobKind(dt) || dt == dtArray) len = 0;

  // In text mode the detected type moves to the subtype; byte types stay narrow strings.
  if (!mapped && FFieldsAsString && !IsBlobKind(dt) && dt != dtArray) {
    sub = dt;
    dt = settings.UseUnicode && dt != dtBytes && dt != dtVarBytes ? dtWideString : dtString;
  }
  // Without FLongStrings, text of 256 or more becomes a memo that remembers its string kind.
  if (!mapped && !FLongStrings && textLen >= 256) {
    if (dt == dtString) {
      dt = dtMemo;
      sub = dtString;
    } else if (dt == dtWideString) {
      dt = dtWideMemo;
      sub = dtWideString;
    }
  }
  // The byte length becomes characters: 40 bytes with CharLength 4 give 10.
  if ((dt == dtWideString || sub == dtWideString || sub == dtFixedWideChar) &&
      (HasTable || connection.IsFirebird()))
    textLen /= std::max<int32_t>(Field.CharLength, 1);

  DataType = dt;
  SubType = sub;
  // Text, bytes and text memos report their text length; everything else reports len.
  Length = IsTextOrBytesKind(dt) || (IsBlobKind(dt) && (sub == dtString || sub == dtWideString)) ? textLen : len;
  Scale = S;
}

// ---- map rules ----

TCRMapRule* TGDSRecordSet::DetectMapRule(const std::string& FieldName, uint16_t DBType,
                                         int32_t DBLength, int32_t DBScale,
                                         int32_t CharsetId) const {
  TCRMapRules* connectionRules = ConnectionMapRules();
  const std::shared_ptr<const TNameReading> names = NameReading();
  // The first rule found wins: the set's name rules, then the connection's, then the set's type
  // rules, then the connection's.
  TCRMapRule* rule =
      FMapRules->DetectFieldNameMapRule(FieldName, DBType, DBLength, DBScale, *names);
  if (!rule && connectionRules)
    rule = connectionRules->DetectFieldNameMapRule(FieldName, DBType, DBLength, DBScale, *names);
  if (!rule) rule = TIBCMapRules::FindDBTypeRule(FMapRules.get(), DBType, DBLength, DBScale, CharsetId);
  if (!rule && connectionRules)
    rule = TIBCMapRules::FindDBTypeRule(connectionRules, DBType, DBLength, DBScale, CharsetId);
  return rule;
}

TFetchConverter* TGDSRecordSet::GetMapFetchConverter(const std::string& FieldName,
                                                     uint16_t DBType, int32_t DBLength,
                                                     int32_t DBScale, int32_t CharsetId) const {
  // With mapping off, or no rule found, DetectFieldType uses its default table.
  if (!FMapRules->MappingEnabled) return nullptr;
  TCRMapRule* rule = DetectMapRule(FieldName, DBType, DBLength, DBScale, CharsetId);
  if (!rule) return nullptr;
  return FMapRules->GetConverterManager()->GetFetchConverter(DBType, DBLength, DBScale,
                                                             rule->FieldType);
}

TOnDemandConverter* TGDSRecordSet::GetFieldMapping(TCRFieldDesc* Field, TCRMapRule*& Rule) {
  auto& field = static_cast<TIBCFieldDesc&>(*Field);
  Rule = DetectMapRule(field.Name, field.DBType, field.DBLength, field.DBScale, field.CharsetID);
  if (!Rule) return nullptr;
  const auto* ibcRule = dynamic_cast<const TIBCMapRule*>(Rule);
  // A rule that only restates the field's own kind with a set character set, and a matching length
  // and scale, is dropped: Rule becomes null and no converter is made.
  if (SameTypeKind(field.DataType(), Rule->FieldType) && ibcRule && ibcRule->CharsetId != -1 &&
      (Rule->FieldLength == -1 || Rule->FieldLength == field.DBLength) &&
      (Rule->FieldScale == -1 || Rule->FieldScale == field.DBScale)) {
    Rule = nullptr;
    return nullptr;
  }
  return StoredFieldConverter(field.DataType(), Rule->FieldType);
}

// ---- the FROM-clause walk ----

void TGDSRecordSet::ParseFromClause() {
  const TSQLInfo& sqlInfo = NameSQLInfo();
  // The command keeps its text unchanged while the walk reads it.
  TIBCParser parser(TLexerText::Borrowed(FCommand->GetFinalSQL()));
  // Blanks are kept, since a blank is what separates a table name from its alias.
  parser.SkipBlanks = false;
  parser.SkipComments = true;
  std::string text;
  // The walk starts at the first SELECT, past a leading WITH, then at its FROM; anything else ends
  // it.
  int code = parser.ToAnyLexem({lxWITH, lxSELECT});
  if (code == lxWITH) code = parser.ToLexem(lxSELECT, true);
  if (code != lxSELECT) return;
  if (parser.ToLexem(lxFROM, true) != lxFROM) return;

  auto skipBlanks = [&] {
    do code = parser.GetNext(text);
    while (code == LexemeBlank);
  };
  for (;;) {
    skipBlanks();
    if (code == LexemeEnd) return;
    std::string name;
    // A name gathers lexemes until a blank, a parenthesis, a comma or the end, so a name made of
    // several lexemes stays whole.
    while (code != LexemeEnd && code != LexemeBlank && text != "(" && text != ")" && text != ",") {
      name += text;
      code = parser.GetNext(text);
    }
    std::string alias;
    // After a blank comes an optional AS, then an identifier that becomes the alias.
    if (code == LexemeBlank) {
      skipBlanks();
      if (code == lxAS) skipBlanks();
      if (code == LexemeIdentifier) {
        alias = text;
        skipBlanks();
      }
      // Any lexeme but a comma is pushed back, so the clause search below still sees it.
      if (text != ",") parser.Back();
    }
    IB_ASSERT_MSG(!name.empty(), STableNameEmpty, "IBCClasses");
    name = sqlInfo.NormalizeName(name, false, false);
    // The table is found by name and alias, then by its unquoted name, and added when neither
    // finds it.
    TCRTableInfo* table = alias.empty() ? FTablesInfo->FindByName(name)
                                        : FTablesInfo->FindByNameAndAlias(name, sqlInfo.NormalizeName(alias, false, false));
    if (table == nullptr) table = FTablesInfo->FindByName(sqlInfo.UnQuote(name));
    if (table == nullptr) table = FTablesInfo->Add();
    table->SetTableName(name);
    // The alias is cleared first, so an entry found again without an alias loses the old one.
    table->SetTableAlias("");
    if (!alias.empty()) table->SetTableAlias(sqlInfo.NormalizeName(alias, false, false));
    // After a comma the next table follows at once.
    if (text == ",") continue;
    code = parser.ToAnyLexem({lxJOIN, lxWHERE, lxHAVING, lxGROUP, lxORDER, lxUNION, 12});
    // After JOIN the loop reads the joined table; after WHERE, GROUP, HAVING or ORDER it skips to
    // a UNION and then to that part's FROM.
    if (code == lxGROUP || code == lxHAVING || code == lxORDER || code == lxWHERE)
      code = parser.ToLexem(lxUNION, true);
    if (code == lxUNION) code = parser.ToLexem(lxFROM, true);
    if (code == LexemeEnd || code == 0) return;
  }
}
