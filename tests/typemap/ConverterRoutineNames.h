// Every conversion routine of TDataConverters by its name, for the tests that
// check which routine the registry holds for a pair.
#pragma once

// X(Name) for each routine.
#define IB_EACH_CONVERTER(X) \
  X(BCDToBCD) X(BCDToBlob) X(BCDToBoolean) X(BCDToBytes) X(BCDToExtBytes) X(BCDToExtString) \
  X(BCDToExtVarBytes) X(BCDToExtWideString) X(BCDToExtended) X(BCDToFMTBCD) X(BCDToFloat) \
  X(BCDToInt16) X(BCDToInt32) X(BCDToInt64) X(BCDToInt8) X(BCDToMemo) X(BCDToSingle) \
  X(BCDToString) X(BCDToUInt16) X(BCDToUInt32) X(BCDToUInt64) X(BCDToUInt8) X(BCDToVarBytes) \
  X(BCDToVariant) X(BCDToWideMemo) X(BCDToWideString) X(BlobToBCD) X(BlobToBoolean) \
  X(BlobToBytes) X(BlobToDate) X(BlobToDateTime) X(BlobToExtBytes) X(BlobToExtVarBytes) \
  X(BlobToExtWideString) X(BlobToExtended) X(BlobToFMTBCD) X(BlobToFloat) X(BlobToInt16) \
  X(BlobToInt32) X(BlobToInt64) X(BlobToInt8) X(BlobToSQLTimeStamp) X(BlobToSQLTimeStampOffset) \
  X(BlobToSingle) X(BlobToTime) X(BlobToUInt16) X(BlobToUInt32) X(BlobToUInt64) X(BlobToUInt8) \
  X(BlobToVarBytes) X(BlobToVariant) X(BlobToWideString) X(BooleanToBCD) X(BooleanToBlob) \
  X(BooleanToBytes) X(BooleanToExtBytes) X(BooleanToExtString) X(BooleanToExtVarBytes) \
  X(BooleanToExtWideString) X(BooleanToExtended) X(BooleanToFMTBCD) X(BooleanToFloat) \
  X(BooleanToInt16) X(BooleanToInt32) X(BooleanToInt64) X(BooleanToInt8) X(BooleanToMemo) \
  X(BooleanToSingle) X(BooleanToString) X(BooleanToUInt16) X(BooleanToUInt32) X(BooleanToUInt64) \
  X(BooleanToUInt8) X(BooleanToVarBytes) X(BooleanToVariant) X(BooleanToWideMemo) \
  X(BooleanToWideString) X(BytesToBCD) X(BytesToBlob) X(BytesToBoolean) X(BytesToBytes) \
  X(BytesToDate) X(BytesToDateTime) X(BytesToExtBytes) X(BytesToExtString) X(BytesToExtVarBytes) \
  X(BytesToExtWideString) X(BytesToExtended) X(BytesToFMTBCD) X(BytesToFloat) X(BytesToGuid) \
  X(BytesToInt16) X(BytesToInt32) X(BytesToInt64) X(BytesToInt8) X(BytesToSQLTimeStamp) \
  X(BytesToSQLTimeStampOffset) X(BytesToSingle) X(BytesToString) X(BytesToTime) X(BytesToUInt16) \
  X(BytesToUInt32) X(BytesToUInt64) X(BytesToUInt8) X(BytesToVarBytes) X(BytesToVariant) \
  X(BytesToWideString) X(CurrencyToBCD) X(DateTimeToBlob) X(DateTimeToBytes) X(DateTimeToDate) \
  X(DateTimeToExtBytes) X(DateTimeToExtString) X(DateTimeToExtVarBytes) \
  X(DateTimeToExtWideString) X(DateTimeToMemo) X(DateTimeToSQLTimeStamp) \
  X(DateTimeToSQLTimeStampOffset) X(DateTimeToString) X(DateTimeToTime) X(DateTimeToVarBytes) \
  X(DateTimeToVariant) X(DateTimeToWideMemo) X(DateTimeToWideString) X(DateToBlob) X(DateToBytes) \
  X(DateToDateTime) X(DateToExtBytes) X(DateToExtString) X(DateToExtVarBytes) \
  X(DateToExtWideString) X(DateToMemo) X(DateToSQLTimeStamp) X(DateToSQLTimeStampOffset) \
  X(DateToString) X(DateToVarBytes) X(DateToVariant) X(DateToWideMemo) X(DateToWideString) \
  X(ExtBytesToBCD) X(ExtBytesToBlob) X(ExtBytesToBoolean) X(ExtBytesToBytes) X(ExtBytesToDate) \
  X(ExtBytesToDateTime) X(ExtBytesToExtBytes) X(ExtBytesToExtString) X(ExtBytesToExtVarBytes) \
  X(ExtBytesToExtWideString) X(ExtBytesToExtended) X(ExtBytesToFMTBCD) X(ExtBytesToFloat) \
  X(ExtBytesToGuid) X(ExtBytesToInt16) X(ExtBytesToInt32) X(ExtBytesToInt64) X(ExtBytesToInt8) \
  X(ExtBytesToSQLTimeStamp) X(ExtBytesToSQLTimeStampOffset) X(ExtBytesToSingle) \
  X(ExtBytesToString) X(ExtBytesToTime) X(ExtBytesToUInt16) X(ExtBytesToUInt32) \
  X(ExtBytesToUInt64) X(ExtBytesToUInt8) X(ExtBytesToVarBytes) X(ExtBytesToVariant) \
  X(ExtBytesToWideString) X(ExtStringToBCD) X(ExtStringToBoolean) X(ExtStringToBytes) \
  X(ExtStringToDate) X(ExtStringToDateTime) X(ExtStringToExtBytes) X(ExtStringToExtString) \
  X(ExtStringToExtVarBytes) X(ExtStringToExtWideString) X(ExtStringToExtended) \
  X(ExtStringToFMTBCD) X(ExtStringToFloat) X(ExtStringToGuid) X(ExtStringToInt16) \
  X(ExtStringToInt32) X(ExtStringToInt64) X(ExtStringToInt8) X(ExtStringToMemo) \
  X(ExtStringToSQLTimeStamp) X(ExtStringToSQLTimeStampOffset) X(ExtStringToSingle) \
  X(ExtStringToString) X(ExtStringToTime) X(ExtStringToUInt16) X(ExtStringToUInt32) \
  X(ExtStringToUInt64) X(ExtStringToUInt8) X(ExtStringToVarBytes) X(ExtStringToVariant) \
  X(ExtStringToWideMemo) X(ExtStringToWideString) X(ExtVarBytesToBCD) X(ExtVarBytesToBlob) \
  X(ExtVarBytesToBoolean) X(ExtVarBytesToBytes) X(ExtVarBytesToDate) X(ExtVarBytesToDateTime) \
  X(ExtVarBytesToExtBytes) X(ExtVarBytesToExtString) X(ExtVarBytesToExtVarBytes) \
  X(ExtVarBytesToExtWideString) X(ExtVarBytesToExtended) X(ExtVarBytesToFMTBCD) \
  X(ExtVarBytesToFloat) X(ExtVarBytesToGuid) X(ExtVarBytesToInt16) X(ExtVarBytesToInt32) \
  X(ExtVarBytesToInt64) X(ExtVarBytesToInt8) X(ExtVarBytesToSQLTimeStamp) \
  X(ExtVarBytesToSQLTimeStampOffset) X(ExtVarBytesToSingle) X(ExtVarBytesToString) \
  X(ExtVarBytesToTime) X(ExtVarBytesToUInt16) X(ExtVarBytesToUInt32) X(ExtVarBytesToUInt64) \
  X(ExtVarBytesToUInt8) X(ExtVarBytesToVarBytes) X(ExtVarBytesToVariant) \
  X(ExtVarBytesToWideString) X(ExtWideStringToBCD) X(ExtWideStringToBlob) \
  X(ExtWideStringToBoolean) X(ExtWideStringToBytes) X(ExtWideStringToDate) \
  X(ExtWideStringToDateTime) X(ExtWideStringToExtBytes) X(ExtWideStringToExtString) \
  X(ExtWideStringToExtVarBytes) X(ExtWideStringToExtWideString) X(ExtWideStringToExtended) \
  X(ExtWideStringToFMTBCD) X(ExtWideStringToFloat) X(ExtWideStringToGuid) X(ExtWideStringToInt16) \
  X(ExtWideStringToInt32) X(ExtWideStringToInt64) X(ExtWideStringToInt8) X(ExtWideStringToMemo) \
  X(ExtWideStringToSQLTimeStamp) X(ExtWideStringToSQLTimeStampOffset) X(ExtWideStringToSingle) \
  X(ExtWideStringToString) X(ExtWideStringToTime) X(ExtWideStringToUInt16) \
  X(ExtWideStringToUInt32) X(ExtWideStringToUInt64) X(ExtWideStringToUInt8) \
  X(ExtWideStringToVarBytes) X(ExtWideStringToVariant) X(ExtWideStringToWideMemo) \
  X(ExtWideStringToWideString) X(ExtendedToBCD) X(ExtendedToBlob) X(ExtendedToBoolean) \
  X(ExtendedToBytes) X(ExtendedToExtBytes) X(ExtendedToExtString) X(ExtendedToExtVarBytes) \
  X(ExtendedToExtWideString) X(ExtendedToFMTBCD) X(ExtendedToFloat) X(ExtendedToInt16) \
  X(ExtendedToInt32) X(ExtendedToInt64) X(ExtendedToInt8) X(ExtendedToMemo) X(ExtendedToSingle) \
  X(ExtendedToString) X(ExtendedToUInt16) X(ExtendedToUInt32) X(ExtendedToUInt64) \
  X(ExtendedToUInt8) X(ExtendedToVarBytes) X(ExtendedToVariant) X(ExtendedToWideMemo) \
  X(ExtendedToWideString) X(FMTBCDToBCD) X(FMTBCDToBlob) X(FMTBCDToBoolean) X(FMTBCDToBytes) \
  X(FMTBCDToExtBytes) X(FMTBCDToExtString) X(FMTBCDToExtVarBytes) X(FMTBCDToExtWideString) \
  X(FMTBCDToExtended) X(FMTBCDToFMTBCD) X(FMTBCDToFloat) X(FMTBCDToInt16) X(FMTBCDToInt32) \
  X(FMTBCDToInt64) X(FMTBCDToInt8) X(FMTBCDToMemo) X(FMTBCDToSingle) X(FMTBCDToString) \
  X(FMTBCDToUInt16) X(FMTBCDToUInt32) X(FMTBCDToUInt64) X(FMTBCDToUInt8) X(FMTBCDToVarBytes) \
  X(FMTBCDToVariant) X(FMTBCDToWideMemo) X(FMTBCDToWideString) X(FloatToBCD) X(FloatToBlob) \
  X(FloatToBoolean) X(FloatToBytes) X(FloatToCurrency) X(FloatToExtBytes) X(FloatToExtString) \
  X(FloatToExtVarBytes) X(FloatToExtWideString) X(FloatToExtended) X(FloatToFMTBCD) \
  X(FloatToInt16) X(FloatToInt32) X(FloatToInt64) X(FloatToInt8) X(FloatToMemo) X(FloatToSingle) \
  X(FloatToString) X(FloatToUInt16) X(FloatToUInt32) X(FloatToUInt64) X(FloatToUInt8) \
  X(FloatToVarBytes) X(FloatToVariant) X(FloatToWideMemo) X(FloatToWideString) X(GuidToBytes) \
  X(GuidToExtBytes) X(GuidToExtString) X(GuidToExtVarBytes) X(GuidToExtWideString) \
  X(GuidToString) X(GuidToVarBytes) X(GuidToWideString) X(Int16ToBCD) X(Int16ToBlob) \
  X(Int16ToBoolean) X(Int16ToBytes) X(Int16ToExtBytes) X(Int16ToExtString) X(Int16ToExtVarBytes) \
  X(Int16ToExtWideString) X(Int16ToExtended) X(Int16ToFMTBCD) X(Int16ToFloat) X(Int16ToInt32) \
  X(Int16ToInt64) X(Int16ToInt8) X(Int16ToMemo) X(Int16ToSingle) X(Int16ToString) \
  X(Int16ToUInt16) X(Int16ToUInt32) X(Int16ToUInt64) X(Int16ToUInt8) X(Int16ToVarBytes) \
  X(Int16ToVariant) X(Int16ToWideMemo) X(Int16ToWideString) X(Int32ToBCD) X(Int32ToBlob) \
  X(Int32ToBoolean) X(Int32ToBytes) X(Int32ToExtBytes) X(Int32ToExtString) X(Int32ToExtVarBytes) \
  X(Int32ToExtWideString) X(Int32ToExtended) X(Int32ToFMTBCD) X(Int32ToFloat) X(Int32ToInt16) \
  X(Int32ToInt64) X(Int32ToInt8) X(Int32ToMemo) X(Int32ToSingle) X(Int32ToString) \
  X(Int32ToUInt16) X(Int32ToUInt32) X(Int32ToUInt64) X(Int32ToUInt8) X(Int32ToVarBytes) \
  X(Int32ToVariant) X(Int32ToWideMemo) X(Int32ToWideString) X(Int64ToBCD) X(Int64ToBlob) \
  X(Int64ToBoolean) X(Int64ToBytes) X(Int64ToExtBytes) X(Int64ToExtString) X(Int64ToExtVarBytes) \
  X(Int64ToExtWideString) X(Int64ToExtended) X(Int64ToFMTBCD) X(Int64ToFloat) X(Int64ToInt16) \
  X(Int64ToInt32) X(Int64ToInt8) X(Int64ToMemo) X(Int64ToSingle) X(Int64ToString) \
  X(Int64ToUInt16) X(Int64ToUInt32) X(Int64ToUInt64) X(Int64ToUInt8) X(Int64ToVarBytes) \
  X(Int64ToVariant) X(Int64ToWideMemo) X(Int64ToWideString) X(Int8ToBCD) X(Int8ToBlob) \
  X(Int8ToBoolean) X(Int8ToBytes) X(Int8ToExtBytes) X(Int8ToExtString) X(Int8ToExtVarBytes) \
  X(Int8ToExtWideString) X(Int8ToExtended) X(Int8ToFMTBCD) X(Int8ToFloat) X(Int8ToInt16) \
  X(Int8ToInt32) X(Int8ToInt64) X(Int8ToMemo) X(Int8ToSingle) X(Int8ToString) X(Int8ToUInt16) \
  X(Int8ToUInt32) X(Int8ToUInt64) X(Int8ToUInt8) X(Int8ToVarBytes) X(Int8ToVariant) \
  X(Int8ToWideMemo) X(Int8ToWideString) X(MemoToBCD) X(MemoToBoolean) X(MemoToDate) \
  X(MemoToDateTime) X(MemoToExtString) X(MemoToExtWideString) X(MemoToExtended) X(MemoToFMTBCD) \
  X(MemoToFloat) X(MemoToInt16) X(MemoToInt32) X(MemoToInt64) X(MemoToInt8) X(MemoToSQLTimeStamp) \
  X(MemoToSQLTimeStampOffset) X(MemoToSingle) X(MemoToString) X(MemoToTime) X(MemoToUInt16) \
  X(MemoToUInt32) X(MemoToUInt64) X(MemoToUInt8) X(MemoToWideMemo) X(MemoToWideString) \
  X(SQLTimeStampOffsetToBlob) X(SQLTimeStampOffsetToBytes) X(SQLTimeStampOffsetToDate) \
  X(SQLTimeStampOffsetToDateTime) X(SQLTimeStampOffsetToExtBytes) \
  X(SQLTimeStampOffsetToExtString) X(SQLTimeStampOffsetToExtVarBytes) \
  X(SQLTimeStampOffsetToExtWideString) X(SQLTimeStampOffsetToMemo) \
  X(SQLTimeStampOffsetToSQLTimeStamp) X(SQLTimeStampOffsetToString) X(SQLTimeStampOffsetToTime) \
  X(SQLTimeStampOffsetToVarBytes) X(SQLTimeStampOffsetToWideMemo) \
  X(SQLTimeStampOffsetToWideString) X(SQLTimeStampToBlob) X(SQLTimeStampToBytes) \
  X(SQLTimeStampToDate) X(SQLTimeStampToDateTime) X(SQLTimeStampToExtBytes) \
  X(SQLTimeStampToExtString) X(SQLTimeStampToExtVarBytes) X(SQLTimeStampToExtWideString) \
  X(SQLTimeStampToMemo) X(SQLTimeStampToSQLTimeStampOffset) X(SQLTimeStampToString) \
  X(SQLTimeStampToTime) X(SQLTimeStampToVarBytes) X(SQLTimeStampToWideMemo) \
  X(SQLTimeStampToWideString) X(SingleToBCD) X(SingleToBlob) X(SingleToBoolean) X(SingleToBytes) \
  X(SingleToExtBytes) X(SingleToExtString) X(SingleToExtVarBytes) X(SingleToExtWideString) \
  X(SingleToExtended) X(SingleToFMTBCD) X(SingleToFloat) X(SingleToInt16) X(SingleToInt32) \
  X(SingleToInt64) X(SingleToInt8) X(SingleToMemo) X(SingleToString) X(SingleToUInt16) \
  X(SingleToUInt32) X(SingleToUInt64) X(SingleToUInt8) X(SingleToVarBytes) X(SingleToVariant) \
  X(SingleToWideMemo) X(SingleToWideString) X(StringToBCD) X(StringToBoolean) X(StringToBytes) \
  X(StringToDate) X(StringToDateTime) X(StringToExtBytes) X(StringToExtString) \
  X(StringToExtVarBytes) X(StringToExtWideString) X(StringToExtended) X(StringToFMTBCD) \
  X(StringToFloat) X(StringToGuid) X(StringToInt16) X(StringToInt32) X(StringToInt64) \
  X(StringToInt8) X(StringToMemo) X(StringToSQLTimeStamp) X(StringToSQLTimeStampOffset) \
  X(StringToSingle) X(StringToString) X(StringToTime) X(StringToUInt16) X(StringToUInt32) \
  X(StringToUInt64) X(StringToUInt8) X(StringToVarBytes) X(StringToVariant) X(StringToWideMemo) \
  X(StringToWideString) X(TimeToBlob) X(TimeToBytes) X(TimeToDateTime) X(TimeToExtBytes) \
  X(TimeToExtString) X(TimeToExtVarBytes) X(TimeToExtWideString) X(TimeToMemo) \
  X(TimeToSQLTimeStamp) X(TimeToSQLTimeStampOffset) X(TimeToString) X(TimeToVarBytes) \
  X(TimeToVariant) X(TimeToWideMemo) X(TimeToWideString) X(UInt16ToBCD) X(UInt16ToBlob) \
  X(UInt16ToBoolean) X(UInt16ToBytes) X(UInt16ToExtBytes) X(UInt16ToExtString) \
  X(UInt16ToExtVarBytes) X(UInt16ToExtWideString) X(UInt16ToExtended) X(UInt16ToFMTBCD) \
  X(UInt16ToFloat) X(UInt16ToInt16) X(UInt16ToInt32) X(UInt16ToInt64) X(UInt16ToInt8) \
  X(UInt16ToMemo) X(UInt16ToSingle) X(UInt16ToString) X(UInt16ToUInt32) X(UInt16ToUInt64) \
  X(UInt16ToUInt8) X(UInt16ToVarBytes) X(UInt16ToVariant) X(UInt16ToWideMemo) \
  X(UInt16ToWideString) X(UInt32ToBCD) X(UInt32ToBlob) X(UInt32ToBoolean) X(UInt32ToBytes) \
  X(UInt32ToExtBytes) X(UInt32ToExtString) X(UInt32ToExtVarBytes) X(UInt32ToExtWideString) \
  X(UInt32ToExtended) X(UInt32ToFMTBCD) X(UInt32ToFloat) X(UInt32ToInt16) X(UInt32ToInt32) \
  X(UInt32ToInt64) X(UInt32ToInt8) X(UInt32ToMemo) X(UInt32ToSingle) X(UInt32ToString) \
  X(UInt32ToUInt16) X(UInt32ToUInt64) X(UInt32ToUInt8) X(UInt32ToVarBytes) X(UInt32ToVariant) \
  X(UInt32ToWideMemo) X(UInt32ToWideString) X(UInt64ToBCD) X(UInt64ToBlob) X(UInt64ToBoolean) \
  X(UInt64ToBytes) X(UInt64ToExtBytes) X(UInt64ToExtString) X(UInt64ToExtVarBytes) \
  X(UInt64ToExtWideString) X(UInt64ToExtended) X(UInt64ToFMTBCD) X(UInt64ToFloat) \
  X(UInt64ToInt16) X(UInt64ToInt32) X(UInt64ToInt64) X(UInt64ToInt8) X(UInt64ToMemo) \
  X(UInt64ToSingle) X(UInt64ToString) X(UInt64ToUInt16) X(UInt64ToUInt32) X(UInt64ToUInt8) \
  X(UInt64ToVarBytes) X(UInt64ToVariant) X(UInt64ToWideMemo) X(UInt64ToWideString) X(UInt8ToBCD) \
  X(UInt8ToBlob) X(UInt8ToBoolean) X(UInt8ToBytes) X(UInt8ToExtBytes) X(UInt8ToExtString) \
  X(UInt8ToExtVarBytes) X(UInt8ToExtWideString) X(UInt8ToExtended) X(UInt8ToFMTBCD) \
  X(UInt8ToFloat) X(UInt8ToInt16) X(UInt8ToInt32) X(UInt8ToInt64) X(UInt8ToInt8) X(UInt8ToMemo) \
  X(UInt8ToSingle) X(UInt8ToString) X(UInt8ToUInt16) X(UInt8ToUInt32) X(UInt8ToUInt64) \
  X(UInt8ToVarBytes) X(UInt8ToVariant) X(UInt8ToWideMemo) X(UInt8ToWideString) X(VarBytesToBCD) \
  X(VarBytesToBlob) X(VarBytesToBoolean) X(VarBytesToBytes) X(VarBytesToDate) \
  X(VarBytesToDateTime) X(VarBytesToExtBytes) X(VarBytesToExtString) X(VarBytesToExtVarBytes) \
  X(VarBytesToExtWideString) X(VarBytesToExtended) X(VarBytesToFMTBCD) X(VarBytesToFloat) \
  X(VarBytesToGuid) X(VarBytesToInt16) X(VarBytesToInt32) X(VarBytesToInt64) X(VarBytesToInt8) \
  X(VarBytesToSQLTimeStamp) X(VarBytesToSQLTimeStampOffset) X(VarBytesToSingle) \
  X(VarBytesToString) X(VarBytesToTime) X(VarBytesToUInt16) X(VarBytesToUInt32) \
  X(VarBytesToUInt64) X(VarBytesToUInt8) X(VarBytesToVarBytes) X(VarBytesToVariant) \
  X(VarBytesToWideString) X(VariantToBCD) X(VariantToBlob) X(VariantToBoolean) X(VariantToBytes) \
  X(VariantToDate) X(VariantToDateTime) X(VariantToExtBytes) X(VariantToExtString) \
  X(VariantToExtVarBytes) X(VariantToExtWideString) X(VariantToExtended) X(VariantToFMTBCD) \
  X(VariantToFloat) X(VariantToInt16) X(VariantToInt32) X(VariantToInt64) X(VariantToInt8) \
  X(VariantToSingle) X(VariantToString) X(VariantToTime) X(VariantToUInt16) X(VariantToUInt32) \
  X(VariantToUInt64) X(VariantToUInt8) X(VariantToVarBytes) X(VariantToWideString) \
  X(WideMemoToBCD) X(WideMemoToBoolean) X(WideMemoToDate) X(WideMemoToDateTime) \
  X(WideMemoToExtString) X(WideMemoToExtWideString) X(WideMemoToExtended) X(WideMemoToFMTBCD) \
  X(WideMemoToFloat) X(WideMemoToInt16) X(WideMemoToInt32) X(WideMemoToInt64) X(WideMemoToInt8) \
  X(WideMemoToSQLTimeStamp) X(WideMemoToSQLTimeStampOffset) X(WideMemoToSingle) \
  X(WideMemoToString) X(WideMemoToTime) X(WideMemoToUInt16) X(WideMemoToUInt32) \
  X(WideMemoToUInt64) X(WideMemoToUInt8) X(WideMemoToWideString) X(WideStringToBCD) \
  X(WideStringToBlob) X(WideStringToBoolean) X(WideStringToBytes) X(WideStringToDate) \
  X(WideStringToDateTime) X(WideStringToExtBytes) X(WideStringToExtString) \
  X(WideStringToExtVarBytes) X(WideStringToExtWideString) X(WideStringToExtended) \
  X(WideStringToFMTBCD) X(WideStringToFloat) X(WideStringToGuid) X(WideStringToInt16) \
  X(WideStringToInt32) X(WideStringToInt64) X(WideStringToInt8) X(WideStringToMemo) \
  X(WideStringToSQLTimeStamp) X(WideStringToSQLTimeStampOffset) X(WideStringToSingle) \
  X(WideStringToString) X(WideStringToTime) X(WideStringToUInt16) X(WideStringToUInt32) \
  X(WideStringToUInt64) X(WideStringToUInt8) X(WideStringToVarBytes) X(WideStringToVariant) \
  X(WideStringToWideMemo) X(WideStringToWideString)
