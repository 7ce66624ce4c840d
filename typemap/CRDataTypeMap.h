// The data type mapping: the conversion record and statuses, the converter
// registry, the database type catalogue, mapping rules, and the shared helpers
// that converters use to store their results. Chief header of the type mapping.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CRTimeStamp.h"
#include "foundation/CRTypes.h"
#include "foundation/DAConsts.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/NameReading.h"
#include "recorddata/StringHeap.h"
#include "runtime/Bcd.h"
#include "runtime/Classes.h"
#include "runtime/DateTime.h"
#include "runtime/Exceptions.h"
#include "runtime/FormatSettings.h"
#include "runtime/Object.h"
#include "runtime/Variant.h"

// ---- Conversion record and statuses ----

enum TConvertStatus : uint8_t {
  csSuccess = 0,
  csBinaryTruncated = 1,
  csStringTruncated = 2,
  csDataTruncated = 3,
  csFractionTruncated = 4,
  csInvalidBinaryValue = 5,
  csInvalidBlobValue = 6,
  csInvalidDataMapping = 7,
  csInvalidValueScale = 8,
  csValueOverflow = 9,
  csValueOutOfRange = 10,
  csInvalidBooleanValue = 11,
  csInvalidGUIDValue = 12,
  csInvalidIntervalValue = 13,
  csInvalidDateTimeValue = 14,
  csInvalidSQLTimeStampValue = 15,
  csInvalidIntegerValue = 16,
  csInvalidNumericValue = 17,
};
inline constexpr int ConvertStatusCount = 18;

// One text per status; each but the first has one "%s" for the source value.
inline constexpr const char* ConvertStatusMessages[ConvertStatusCount] = {
    "",
    SBinaryTooLong,
    SStringTooLong,
    SDataTruncated,
    SFractionTruncated,
    SInvalidBinaryValue,
    SInvalidBlobValue,
    SInvalidDataMapping,
    SInvalidValueScale,
    SValueTooLong,
    SValueOutOfRange,
    SInvalidBooleanValue,
    SInvalidGUIDValue,
    SInvalidIntervalValue,
    SInvalidDateTimeValue,
    SInvalidSQLTimeStampValue,
    SInvalidIntegerValue,
    SInvalidNumericValue,
};

// The argument block of every conversion routine. The caller fills every
// field; a routine writes back only SourceLen and DestLen.
//   Source, Dest: the value in its record form (dtDate, dtTime, dtDateTime in
//     their field-data form); for heap kinds, blobs and variants the address
//     of the slot holding the reference; for dtVarBytes the address of the
//     2-byte length before the bytes.
//   SourceLen: characters (UTF-16 units for wide kinds) or bytes; negative
//     asks a text routine to measure up to the NUL. Written back counted from
//     SourceOffset.
//   DestLen: on entry the capacity counted from the destination's start
//     (the precision for the decimal kinds); text and byte copies write back
//     DestOffset plus what they wrote.
struct TConvertInfo {
  TStringHeap* StringHeap = nullptr;
  const void* Source = nullptr;
  int32_t SourceOffset = 0;
  int32_t SourceLen = 0;
  int32_t SourceScale = 0;
  void* Dest = nullptr;
  int32_t DestOffset = 0;
  int32_t DestLen = 0;
  int32_t DestScale = 0;
  bool IgnoreConvertErrors = false;
  std::string Format;  // date/time format; empty means the settings' own
  const TFormatSettings* FormatSettings = nullptr;
};

// A conversion routine; it reports bad values by its status, never by raising.
using TConvertProcedure = TConvertStatus (*)(TConvertInfo& ConvertInfo);
// Maps a stored length or scale to the presented one.
using TCalcSizeFunc = int32_t (*)(int32_t Value);

// ---- Errors ----

IB_EXCEPTION_CLASS(EDataTypeMappingError, Exception)
IB_EXCEPTION_CLASS(EInvalidMapRuleExpression, EDataTypeMappingError)
IB_EXCEPTION_CLASS(EUnsupportedDataTypeMapping, EDataTypeMappingError)
IB_EXCEPTION_CLASS(EInvalidDBTypeMapping, EDataTypeMappingError)
IB_EXCEPTION_CLASS(EInvalidFieldTypeMapping, EDataTypeMappingError)
IB_EXCEPTION_CLASS(EDataMappingError, EDataTypeMappingError)

inline constexpr const char* SDuplicateConverter = "List does not allow duplicates";
inline constexpr const char* SConverterCapacityError = "List capacity out of bounds";

// ---- Converter registry ----

// A database length or scale within inclusive bounds; -1 as the value or as
// either bound admits anything on that side.
inline bool DBBoundsAdmit(int32_t Value, int32_t Min, int32_t Max) noexcept {
  return Value == -1 || ((Min == -1 || Min <= Value) && (Max == -1 || Max >= Value));
}

// How a column of a database type is fetched when it is presented as
// DataType: bounds of its database length and scale (-1 open), the type it is
// fetched in, and the routines between the two.
class TFetchConverter : public TObject {
  IB_OBJECT_CLASS(TFetchConverter, TObject)

public:
  TFetchConverter(uint16_t DBType, int32_t DBLengthMin, int32_t DBLengthMax, int32_t DBScaleMin,
                  int32_t DBScaleMax, uint16_t DataType, uint16_t FetchType,
                  TConvertProcedure GetDataConverter, TConvertProcedure PutDataConverter)
      : DBType(DBType), DBLengthMin(DBLengthMin), DBLengthMax(DBLengthMax),
        DBScaleMin(DBScaleMin), DBScaleMax(DBScaleMax), DataType(DataType),
        FetchType(FetchType), GetDataConverter(GetDataConverter),
        PutDataConverter(PutDataConverter) {}

  // The length and scale lie within the bounds; -1 is admitted by any bounds.
  bool Admits(int32_t DBLength, int32_t DBScale) const;

  uint16_t DBType;
  int32_t DBLengthMin;
  int32_t DBLengthMax;
  int32_t DBScaleMin;
  int32_t DBScaleMax;
  uint16_t DataType;
  uint16_t FetchType;
  TConvertProcedure GetDataConverter;
  TConvertProcedure PutDataConverter;
};

// The routines between a stored data type and a presented one: Get reads
// (SourceType into DestType), Put writes back (DestType into SourceType).
class TOnDemandConverter : public TObject {
  IB_OBJECT_CLASS(TOnDemandConverter, TObject)

public:
  TOnDemandConverter(uint16_t SourceType, uint16_t DestType, TConvertProcedure GetDataConverter,
                     TConvertProcedure PutDataConverter, TCalcSizeFunc CalcLength,
                     TCalcSizeFunc CalcScale)
      : SourceType(SourceType), DestType(DestType), CalcLength(CalcLength),
        CalcScale(CalcScale), GetDataConverter(GetDataConverter),
        PutDataConverter(PutDataConverter) {}

  uint16_t SourceType;
  uint16_t DestType;
  TCalcSizeFunc CalcLength;
  TCalcSizeFunc CalcScale;
  TConvertProcedure GetDataConverter;
  TConvertProcedure PutDataConverter;
};

struct TConverterDictionaryItem {
  int32_t Hash = 0;  // 0 marks an empty slot
  TObject* Converter = nullptr;
};
using TConverterDictionaryItemArray = std::vector<TConverterDictionaryItem>;

// An open-addressed table of converters, owning them: a power-of-two slot
// count (at least 4, or no slots at all), linear probing, the stored hash
// compared before the key, rebuilt at twice the size once half full.
class TConverterDictionary : public TObject {
  IB_OBJECT_CLASS(TConverterDictionary, TObject)

public:
  TConverterDictionary() : TConverterDictionary(0) {}
  // Raises "List capacity out of bounds" for a negative capacity.
  explicit TConverterDictionary(int32_t Capacity);
  ~TConverterDictionary() override;
  TConverterDictionary(const TConverterDictionary&) = delete;
  TConverterDictionary& operator=(const TConverterDictionary&) = delete;

  // The stored hash of a key pair: never 0.
  static int32_t HashOf(uint16_t A, uint16_t B) noexcept;

  int32_t Count() const noexcept { return FCount; }
  int32_t GrowThreshold() const noexcept { return FGrowThreshold; }
  // The number of slots.
  int32_t Capacity() const noexcept { return static_cast<int32_t>(Items.size()); }
  // Room for at least three quarters full with n entries; raises "List
  // capacity out of bounds" below Count; 0 clears.
  void SetCapacity(int32_t n);
  // Frees every entry and drops the slots.
  void Clear() noexcept;
  virtual void Rehash(int32_t NewCapacity);

  TConverterDictionaryItemArray Items;

protected:
  // Stores an entry that the caller has checked; grows first when due. On a
  // duplicate it raises and the caller keeps the entry.
  template <typename Match>
  void AddEntry(int32_t Hash, TObject* Entry, Match IsSameKey);
  // The slot holding a match, or the complement of the empty slot that ends
  // the probe; 0x80000000 without slots.
  template <typename Match>
  int32_t Find(int32_t Hash, Match IsMatch) const;

  int32_t FCount = 0;
  int32_t FGrowThreshold = 0;
};

class TFetchConverterDictionary : public TConverterDictionary {
  IB_OBJECT_CLASS(TFetchConverterDictionary, TConverterDictionary)

public:
  using TConverterDictionary::TConverterDictionary;

  // Takes the entry; raises "List does not allow duplicates" for a key
  // (type pair and all four bounds) already present, and then the caller
  // still owns the entry.
  void Add(TFetchConverter* Converter);
  // The first entry of the pair that admits the length and scale, or nil.
  TFetchConverter* Get(uint16_t DBType, int32_t DBLength, int32_t DBScale, uint16_t DataType) const;
};

class TOnDemandConverterDictionary : public TConverterDictionary {
  IB_OBJECT_CLASS(TOnDemandConverterDictionary, TConverterDictionary)

public:
  using TConverterDictionary::TConverterDictionary;

  // As TFetchConverterDictionary::Add, keyed by the type pair.
  void Add(TOnDemandConverter* Converter);
  TOnDemandConverter* Get(uint16_t SourceType, uint16_t DestType) const;
};

// The registry of a provider: fetch converters by (database type, data
// type) with bounds, and on-demand converters by (source, target) data type.
// A pair is never replaced: registering it again raises and the first stays.
class TConverterManager : public TObject {
  IB_OBJECT_CLASS(TConverterManager, TObject)

public:
  // Starts with the built-in pairs (typemap/CRConverterTable.h) registered.
  TConverterManager();
  ~TConverterManager() override = default;
  TConverterManager(const TConverterManager&) = delete;
  TConverterManager& operator=(const TConverterManager&) = delete;

  void AddFetchConverter(uint16_t DBType, uint16_t DataType);
  void AddFetchConverter(uint16_t DBType, uint16_t DataType, uint16_t FetchType,
                         TConvertProcedure GetDataConverter, TConvertProcedure PutDataConverter);
  void AddFetchConverter(uint16_t DBType, int32_t DBLengthMin, int32_t DBLengthMax,
                         int32_t DBScaleMin, int32_t DBScaleMax, uint16_t DataType);
  void AddFetchConverter(uint16_t DBType, int32_t DBLengthMin, int32_t DBLengthMax,
                         int32_t DBScaleMin, int32_t DBScaleMax, uint16_t DataType,
                         uint16_t FetchType, TConvertProcedure GetDataConverter,
                         TConvertProcedure PutDataConverter);
  void AddOnDemandConverter(uint16_t SourceType, uint16_t DestType,
                            TConvertProcedure GetDataConverter,
                            TConvertProcedure PutDataConverter, TCalcSizeFunc CalcLength,
                            TCalcSizeFunc CalcScale);

  TFetchConverter* GetFetchConverter(uint16_t DBType, int32_t DBLength, int32_t DBScale,
                                     uint16_t DataType) const;
  TOnDemandConverter* GetOnDemandConverter(uint16_t SourceType, uint16_t DestType) const;

  // Default formats of mapping rules with a date, time or date-time target.
  virtual std::string GetDateFormat() const { return ""; }
  virtual std::string GetTimeFormat() const { return ""; }
  virtual std::string GetDateTimeFormat() const { return ""; }
  // The provider number (a multiple of 100); 0 here.
  virtual int32_t GetDBProvider() const { return 0; }

  std::unique_ptr<TFetchConverterDictionary> FetchConverters;
  std::unique_ptr<TOnDemandConverterDictionary> OnDemandConverters;
};

// Size functions of on-demand converters.
class TSizeConverters {
public:
  static int32_t CopySize(int32_t Value) { return Value; }
  static int32_t DoubleSize(int32_t Value) { return Value * 2; }
  // Applied to lengths only, which are never negative.
  static int32_t HalfSize(int32_t Value) {
    return static_cast<int32_t>(static_cast<uint32_t>(Value) / 2);
  }
  static int32_t ZeroSize(int32_t) { return 0; }
  static int32_t GuidTextSize(int32_t) { return 38; }
};

// ---- Database type catalogue ----

class TDBTypeInfo : public TObject {
  IB_OBJECT_CLASS(TDBTypeInfo, TObject)

public:
  TDBTypeInfo(uint16_t DBType, std::string Name, bool HasLength, bool HasScale)
      : DBType(DBType), Name(std::move(Name)), HasLength(HasLength), HasScale(HasScale) {}

  const uint16_t DBType;
  const std::string Name;
  const bool HasLength;  // a rule may bound the database length
  const bool HasScale;   // a rule may bound the database scale
};

// The database types of every provider; a provider's codes lie in its own
// hundred above its provider number.
class TDBTypeInfos : public TObject {
  IB_OBJECT_CLASS(TDBTypeInfos, TObject)

public:
  TDBTypeInfos() = default;

  int Count() const noexcept { return FTypeInfos.Count(); }
  TDBTypeInfo* Items(int Index) const { return static_cast<TDBTypeInfo*>(FTypeInfos.Items(Index)); }
  // A code already present keeps its first registration.
  void Add(uint16_t DBType, const std::string& Name, bool HasLength, bool HasScale);
  TDBTypeInfo* FindTypeInfo(uint16_t DBType) const;
  // The error (an EInvalidDBTypeMapping) for a rule's database part, not
  // raised, or nil when valid.
  std::exception_ptr CheckDBTypeInfo(uint16_t DBType, int32_t DBLengthMin, int32_t DBLengthMax,
                                     int32_t DBScaleMin, int32_t DBScaleMax,
                                     bool MustBeDefined) const;

private:
  TCRObjectList FTypeInfos;
};

// The process-wide catalogue; exists between CRDataTypeMapInit and CRDataTypeMapFinal.
extern TDBTypeInfos* DBTypeInfos;

// The type mapping's own format settings: the parsers given a format rewrite
// them and leave them so.
TFormatSettings& DataTypeMapFormatSettings();
// Those settings as start-up copied them. A parse with a format starts its
// fields from here, so that what it reads never hangs on an earlier parse.
const TFormatSettings& DataTypeMapStartupFormatSettings();

// Start-up: an empty catalogue, and the format settings copied from the
// process-wide ones as they stand (the module has set them by then).
void CRDataTypeMapInit();
void CRDataTypeMapFinal();

// ---- Mapping rules ----

// Which fields a rule applies to: by name, or by database type within
// bounds of length and scale (-1 open).
class TMapRule : public TCollectionItem {
  IB_OBJECT_CLASS(TMapRule, TCollectionItem)

public:
  // Joins the end of Collection (when given).
  explicit TMapRule(TCollection* Collection) : TCollectionItem(Collection) {}

  std::string FieldName;
  uint16_t DBType = 0;
  int32_t DBLengthMin = -1;
  int32_t DBLengthMax = -1;
  int32_t DBScaleMin = -1;
  int32_t DBScaleMax = -1;
  int32_t FieldLength = -1;
  int32_t FieldScale = -1;
  std::string Format;
  bool IgnoreErrors = false;

protected:
  // Copies into another TMapRule; any other destination stays as it is.
  void AssignTo(TPersistent* Dest) const override;
};

class TCRMapRule : public TMapRule {
  IB_OBJECT_CLASS(TCRMapRule, TMapRule)

public:
  explicit TCRMapRule(TCollection* Collection) : TMapRule(Collection) {}
  static TCRMapRule* Create(TCollection* Collection) { return new TCRMapRule(Collection); }

  void CopyTo(TCRMapRule* Dest) const;

  uint16_t FieldType = 0;  // the data type the field is presented in

protected:
  void AssignTo(TPersistent* Dest) const override;
};

// Rule classes as values: their virtual constructors.
using TMapRuleClass = TMapRule* (*)(TCollection* Collection);
using TCRMapRuleClass = TCRMapRule* (*)(TCollection* Collection);

class TMapRules : public TCollection {
  IB_OBJECT_CLASS(TMapRules, TCollection)

public:
  TMapRules() = default;
};

class TCRMapRules;
using TCRMapRulesClass = TCRMapRules* (*)();

// The ordered rules of a connection or a record set; the first match in
// collection order wins.
class TCRMapRules : public TMapRules {
  IB_OBJECT_CLASS(TCRMapRules, TMapRules)

public:
  TCRMapRules() = default;
  static TCRMapRules* Create() { return new TCRMapRules(); }

  // The rule class; a provider's collection answers its own.
  virtual TCRMapRuleClass GetMapRuleClass() const { return &TCRMapRule::Create; }
  // The provider's registry; raises the must-be-overridden error here.
  virtual TConverterManager* GetConverterManager() const;

  TCRMapRule* GetItem(int Index) const { return static_cast<TCRMapRule*>(Items(Index)); }

  // The new rule, added at the end once complete; nil when the database part
  // is invalid and IgnoreInvalidRules is set (raises otherwise).
  TCRMapRule* AddRule(const std::string& FieldName, uint16_t DBType, int32_t DBLengthMin,
                      int32_t DBLengthMax, int32_t DBScaleMin, int32_t DBScaleMax,
                      uint16_t FieldType, int32_t FieldLength, int32_t FieldScale,
                      bool IgnoreErrors, const std::string& Format);
  // A rule's name and the field's are the same by Names's equality (both
  // in the set Names reads; the base: UTF-8), whatever the process locale;
  // a rule with a database type applies only when that type and the bounds
  // admit the field.
  TCRMapRule* DetectFieldNameMapRule(
      const std::string& FieldName, uint16_t DBType, int32_t DBLength, int32_t DBScale,
      const TNameReading& Names = *TNameReading::Utf8Names()) const;
  // The first rule with a database type that admits the field.
  TCRMapRule* DetectDBTypeMapRule(uint16_t DBType, int32_t DBLength, int32_t DBScale) const;
  static bool RuleMatches(const TMapRule* Rule, uint16_t DBType, int32_t DBLength,
                          int32_t DBScale);
  // Format when given, else the registry's default for a date/time target.
  std::string DefaultFormat(const TCRMapRule* Rule, const std::string& Format) const;

  bool MappingEnabled = true;
  bool IgnoreInvalidRules = false;

protected:
  TCollectionItem* CreateItem() override { return GetMapRuleClass()(this); }
};

// ---- Converters and their helpers ----

// Class-level operations only: the conversion routines and the helpers that
// store their results under the length protocol of TConvertInfo. Helpers
// never raise for bad data; they return a status.
class TDataConverters : public TObject {
  IB_OBJECT_CLASS(TDataConverters, TObject)

public:
  // -- Text, bytes and blobs --
  //
  // Length protocol of the copies: a negative SourceLen (text only) is
  // measured from Source itself up to the NUL; SourceLen leaves as the units
  // from SourceOffset on; DestLen enters as the destination's capacity from
  // its start (the NUL not counted) and leaves as DestOffset plus the units
  // written. A value that does not fit is cut to the room with
  // IgnoreConvertErrors; without it nothing is written, but SourceLen and
  // DestLen (reduced to the room) keep their adjusted values.

  // 8-bit text into a record buffer, followed by a NUL.
  static TConvertStatus CopyAnsiChars(const char* Source, int32_t SourceOffset,
                                      int32_t& SourceLen, char* Dest, int32_t DestOffset,
                                      int32_t& DestLen, bool IgnoreConvertErrors);
  // UTF-16 text into a record buffer, followed by a NUL unit.
  static TConvertStatus CopyWideChars(const char16_t* Source, int32_t SourceOffset,
                                      int32_t& SourceLen, char16_t* Dest, int32_t DestOffset,
                                      int32_t& DestLen, bool IgnoreConvertErrors);
  // Text into a new heap chunk (Dest: the chunk reference, may be nil) that
  // keeps the first DestOffset units of the old one, which is given back.
  // DestOffset must lie within the old chunk.
  static TConvertStatus CopyAnsiCharsToHeap(TStringHeap* StringHeap, const char* Source,
                                            int32_t SourceOffset, int32_t& SourceLen,
                                            void*& Dest, int32_t DestOffset, int32_t& DestLen,
                                            bool IgnoreConvertErrors);
  static TConvertStatus CopyWideCharsToHeap(TStringHeap* StringHeap, const char16_t* Source,
                                            int32_t SourceOffset, int32_t& SourceLen,
                                            void*& Dest, int32_t DestOffset, int32_t& DestLen,
                                            bool IgnoreConvertErrors);
  // Bytes into a new heap chunk with one spare byte; SourceLen is never measured.
  static TConvertStatus CopyBytesToHeap(TStringHeap* StringHeap, const void* Source,
                                        int32_t SourceOffset, int32_t& SourceLen, void*& Dest,
                                        int32_t DestOffset, int32_t& DestLen,
                                        bool IgnoreConvertErrors);
  // Bytes into a new heap chunk led by a 16-bit length word.
  static TConvertStatus CopyVarBytesToHeap(TStringHeap* StringHeap, const void* Source,
                                           int32_t SourceOffset, int32_t& SourceLen,
                                           void*& Dest, int32_t DestOffset, int32_t& DestLen,
                                           bool IgnoreConvertErrors);
  // Bytes into the blob at DestOffset (0 replaces the content); a DestLen of
  // 0 or less means no limit. The blob must exist.
  static TConvertStatus PutBlob(const void* Source, int32_t SourceOffset, int32_t& SourceLen,
                                TBlob* Blob, int32_t DestOffset, int32_t& DestLen,
                                bool IgnoreConvertErrors);
  // The blob's text from SourceOffset on, at most DestLen - DestOffset units
  // (-1: all). A cut gives csStringTruncated whatever the caller ignores.
  // SourceLen leaves as the units after SourceOffset, SourceOffset as 0.
  // The blob must exist and not be Unicode.
  static TConvertStatus GetBlobAnsiText(TBlob* Blob, int32_t& SourceOffset, int32_t& SourceLen,
                                        int32_t DestOffset, int32_t DestLen, std::string& Result);
  // UTF-16 units of the blob's bytes; RequireUnicode checks the blob's kind.
  static TConvertStatus GetBlobWideText(TBlob* Blob, int32_t& SourceOffset, int32_t& SourceLen,
                                        int32_t DestOffset, int32_t DestLen,
                                        std::u16string& Result, bool RequireUnicode);
  // The 8-bit text read with three bytes a character allowed, as UTF-16;
  // SourceLen leaves as the UTF-16 length.
  static TConvertStatus GetBlobAnsiTextAsWide(TBlob* Blob, int32_t& SourceOffset,
                                              int32_t& SourceLen, int32_t DestOffset,
                                              int32_t DestLen, std::u16string& Result);
  // The UTF-16 text as 8-bit text; SourceLen leaves as its length in bytes.
  static TConvertStatus GetBlobWideTextAsAnsi(TBlob* Blob, int32_t& SourceOffset,
                                              int32_t& SourceLen, int32_t DestOffset,
                                              int32_t DestLen, std::string& Result,
                                              bool RequireUnicode);
  // GUID text, trimmed and braced, as the 38-character stored text; an
  // invalid text becomes the zero GUID with IgnoreConvertErrors.
  static TConvertStatus PutGuidText(const std::string& Text, int32_t& SourceLen, char* Dest,
                                    int32_t& DestLen, bool IgnoreConvertErrors);
  // The 16 bytes of GUID text, in text order. A destination below 16 bytes
  // gives csBinaryTruncated (zero-filled with IgnoreConvertErrors).
  static TConvertStatus GuidTextToBytes(const char* Text, int32_t TextLen, uint8_t* Dest,
                                        int32_t DestLen, bool IgnoreConvertErrors);
  // The raw bytes of a variant's value (inside V; valid while V is unchanged).
  static TConvertStatus GetVariantBuffer(const Variant& V, const void*& Data, int32_t& Size);

  // -- Numbers, dates and times --

  // The first 255 characters read as a decimal with the process-wide
  // separator; never raises.
  static bool TryStrToBcd(const std::string& Text, TBcd& Value);
  // A dtBCD value (times 10000) as text, trailing fraction zeros dropped.
  static std::string BcdValueToStr(int64_t Value);
  // A decimal as a dtBCD value, checked against four places, the 64-bit
  // range and the scale units of Scale 0 to 3.
  static TConvertStatus FmtBcdToBcdValue(const TBcd& Value, int64_t& Dest, int32_t Precision,
                                         int32_t Scale, bool IgnoreConvertErrors);
  // Value fitted to a precision and scale (nothing to fit when both are 0 or less).
  static TConvertStatus FitFmtBcd(TBcd& Dest, int32_t Precision, int32_t Scale,
                                  bool IgnoreConvertErrors, TBcd Value);
  // The format shortened to a field width by one cut at its end.
  static std::string CutDateTimeFormat(const std::string& Format, int32_t MaxLen);
  // Parsers of trimmed text: with a format through DataTypeMapFormatSettings
  // (rewritten for it), without one through the process-wide settings.
  static bool TryParseDate(const std::string& Text, const std::string& Format, TDateTime& Value);
  static bool TryParseTime(const std::string& Text, const std::string& Format, TDateTime& Value);
  static bool TryParseDateTime(const std::string& Text, const std::string& Format,
                               TDateTime& Value);
  // Dest: the day number (1899-12-30 is 693594); a time part gives csDataTruncated.
  static TConvertStatus ParseDate(const std::string& Text, const std::string& Format,
                                  int32_t& Dest, bool IgnoreConvertErrors);
  // Dest: milliseconds of the day.
  static TConvertStatus ParseTime(const std::string& Text, const std::string& Format,
                                  int32_t& Dest, bool IgnoreConvertErrors);
  // With a format Fractions counts millionths; without one, milliseconds.
  // Fraction digits that are not a number raise EConvertError.
  static bool ParseSQLTimeStamp(const std::string& Text, const std::string& Format,
                                TSQLTimeStamp& Value);
  // Splits the digits after the last decimal separator that follows a blank
  // (and no blank or time separator after it), padded to six digits; more
  // digits are read as they stand.
  static void ExtractFractions(const std::string& Text, const TFormatSettings& Settings,
                               std::string& TextWithoutFraction, uint32_t& Fractions);
  // The time stamp as text; FractionDigits of its six-digit fraction follow.
  static TConvertStatus FormatSQLTimeStamp(const TSQLTimeStamp& Value, int32_t FractionDigits,
                                           std::string& Result, const std::string& Format,
                                           const TFormatSettings& Settings);
  // An impossible date or time becomes 1899-12-30 00:00:00.
  static TConvertStatus ValidateSQLTimeStamp(TSQLTimeStamp& Value);

  // -- Converters, by source family --
#include "typemap/CRDataTypeMapInt.inc"
#include "typemap/CRDataTypeMapFloat.inc"
#include "typemap/CRDataTypeMapDecimal.inc"
#include "typemap/CRDataTypeMapDateTime.inc"
#include "typemap/CRDataTypeMapTimeStamp.inc"
#include "typemap/CRDataTypeMapText.inc"
#include "typemap/CRDataTypeMapBlob.inc"
#include "typemap/CRDataTypeMapBytes.inc"
#include "typemap/CRDataTypeMapVariant.inc"
};
