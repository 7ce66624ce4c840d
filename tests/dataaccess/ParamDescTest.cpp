// Parameter descriptors: null bookkeeping, the index check, batch values,
// blob references, lookup by name and the occurrence records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dataaccess/CRParams.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/support/MessageOf.h"

namespace {

// The class and message expected for any index outside the parameter's entries.
const std::string kRange = "ERangeError: Array index out of range";

TBlob* BlobOf(TParamDesc& Param, int Index) {
  // The dynamic_cast yields nullptr when the entry holds no object or an object that is not a
  // TBlob.
  return dynamic_cast<TBlob*>(Param.GetItemObject(Index));
}

}  // namespace

// A new parameter is null, with one entry.
TEST(ParamDesc, ScalarNullFollowsTheValue) {
  TParamDesc param;
  EXPECT_TRUE(param.GetNull());
  EXPECT_EQ(param.GetArraySize(), 1);
  param.SetValue(7);
  EXPECT_FALSE(param.GetNull());
  param.SetValue(Variant::Null());
  EXPECT_TRUE(param.GetNull());
  param.SetItemValue(0, "x");
  EXPECT_FALSE(param.GetNull());
  param.SetItemValue(0, Variant());
  EXPECT_TRUE(param.GetNull());

  param.SetValue(5);
  param.SetNull(true);
  EXPECT_TRUE(param.GetValue().IsNull());
  param.SetNull(false);
  // SetNull(false) leaves an empty value, which counts as not null.
  EXPECT_TRUE(param.GetValue().IsEmpty());
  EXPECT_FALSE(param.GetNull());
}

TEST(ParamDesc, IndexCheckOnAScalar) {
  TParamDesc param;
  param.SetValue(3);
  // Writing through the entry-0 pointer changes the scalar value, from 3 to 4 here.
  Variant* item = param.GetItemPtr(0);
  *item = Variant(4);
  EXPECT_EQ(param.GetValue().AsInteger(), 4);
  // Index 0 is the only valid index for a scalar. Failed calls leave the value at 4.
  for (int index : {1, -1, 2}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ClassAndMessageOf<Exception>([&] { param.GetItemPtr(index); }), kRange);
    EXPECT_EQ(ClassAndMessageOf<Exception>([&] { param.SetItemValue(index, 1); }), kRange);
  }
  EXPECT_EQ(param.GetValue().AsInteger(), 4);
}

TEST(ParamDesc, BatchEntriesAreSeparate) {
  TParamDesc param;
  // Three entries turn the value into variant rows, and each entry starts null.
  param.SetArraySize(3);
  EXPECT_EQ(param.GetValue().VarType(), varVariantRows);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(param.GetItemNull(i)) << i;
  param.SetItemValue(1, 5);
  EXPECT_TRUE(param.GetItemNull(0));
  EXPECT_FALSE(param.GetItemNull(1));
  EXPECT_TRUE(param.GetItemNull(2));
  EXPECT_EQ(param.GetItemValue(1).AsInteger(), 5);
  EXPECT_EQ(param.GetItemPtr(1), param.GetItemPtr(1));
  EXPECT_NE(param.GetItemPtr(0), param.GetItemPtr(1));
  // Index 3 is past the end for three entries.
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { param.GetItemValue(3); }), kRange);
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { param.SetItemValue(3, 1); }), kRange);

  param.SetItemNull(1, true);
  EXPECT_TRUE(param.GetItemNull(1));

  // A new size starts from empty entries; size 1 is a scalar again.
  param.SetItemValue(2, 9);
  // After SetSize, entry 2 reads null again although it held 9.
  param.SetSize(10);
  EXPECT_TRUE(param.GetItemNull(2));
  // Clear returns the parameter to one entry with a plain value.
  param.Clear();
  EXPECT_EQ(param.GetArraySize(), 1);
  EXPECT_FALSE(param.GetValue().IsVariantRows());
}

TEST(ParamDesc, SetValueHandsBatchRowsOver) {
  TParamDesc param;
  auto rows = std::make_shared<TVariantRows>();
  rows->push_back(Variant(1));
  rows->push_back(Variant::Null());
  // The rows are shared, not copied: a later write through rows is visible in entry 1.
  param.SetValue(Variant::VariantRows(rows));
  EXPECT_EQ(param.GetArraySize(), 2);
  EXPECT_FALSE(param.GetNull());
  EXPECT_FALSE(param.GetItemNull(0));
  EXPECT_TRUE(param.GetItemNull(1));
  (*rows)[1] = Variant(2);
  EXPECT_EQ(param.GetItemValue(1).AsInteger(), 2);
}

TEST(ParamDesc, AllocBlobGivesEachWideMemoEntryItsOwnUnicodeBlob) {
  TParamDesc param;
  param.SetDataType(dtWideMemo);
  param.SetArraySize(3);
  // Each of the three entries gets a distinct Unicode blob. Its reference count is 1, and it reads
  // null until written.
  param.AllocBlob();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TBlob* blob = BlobOf(param, i);
    ASSERT_NE(blob, nullptr);
    EXPECT_TRUE(blob->IsUnicode);
    EXPECT_EQ(blob->RefCount(), 1);
    EXPECT_TRUE(param.GetItemNull(i));
  }
  EXPECT_NE(BlobOf(param, 0), BlobOf(param, 1));
  EXPECT_NE(BlobOf(param, 1), BlobOf(param, 2));

  // A second call keeps the blobs; a written blob is not null.
  TBlob* first = BlobOf(param, 0);
  param.AllocBlob();
  EXPECT_EQ(BlobOf(param, 0), first);
  first->SetAsWideString(u"text");
  EXPECT_FALSE(param.GetItemNull(0));
  // Setting the entry null empties its blob rather than dropping it: the same blob's size becomes
  // 0.
  param.SetItemNull(0, true);
  EXPECT_EQ(first->GetSize(), 0u);
}

TEST(ParamDesc, BatchEntriesCountTheirObjects) {
  // Each TSharedRef holds one reference, so a and b start at 1.
  TSharedRef<TBlob> a(new TBlob());
  TSharedRef<TBlob> b(new TBlob());
  {
    TParamDesc param;
    param.SetDataType(dtBlob);
    param.SetArraySize(2);
    param.SetItemObject(0, a.get());
    // Two entries on a give a count of 3. Moving entry 1 to b gives a 2 and b 2. A nullptr entry
    // releases b and reads null.
    param.SetItemObject(1, a.get());
    EXPECT_EQ(a->RefCount(), 3);
    param.SetItemObject(1, b.get());
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(b->RefCount(), 2);
    param.SetItemObject(1, nullptr);
    EXPECT_EQ(b->RefCount(), 1);
    EXPECT_TRUE(param.GetItemValue(1).IsNull());
    // A plain value replacing an object lets the object go.
    param.SetItemValue(0, "plain");
    EXPECT_EQ(a->RefCount(), 1);
    param.SetItemObject(0, b.get());
    EXPECT_EQ(b->RefCount(), 2);
  }
  // Destroying the parameter released its reference to b.
  EXPECT_EQ(b->RefCount(), 1);
}

TEST(ParamDesc, ScalarBlobBelongsToTheParameter) {
  TParamDesc param;
  param.SetDataType(dtMemo);
  param.AllocBlob();
  // A scalar blob is the parameter's own object, returned alike by GetParamObject, GetObject and
  // GetItemObject(0). A dtMemo blob is not Unicode.
  TSharedObject* blob = param.GetParamObject();
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(param.GetObject(), blob);
  EXPECT_EQ(param.GetItemObject(0), blob);
  EXPECT_FALSE(dynamic_cast<TBlob*>(blob)->IsUnicode);

  // Another data type releases the blob and the value no longer points at it.
  param.SetDataType(dtString);
  EXPECT_EQ(param.GetParamObject(), nullptr);
  EXPECT_EQ(param.GetObject(), nullptr);
  EXPECT_TRUE(param.GetNull());

  TSharedRef<TBlob> other(new TBlob());
  param.SetDataType(dtBlob);
  // The parameter takes a reference, raising the count to 2, and is non-null while it holds the
  // blob.
  param.SetItemObject(0, other.get());
  EXPECT_EQ(other->RefCount(), 2);
  EXPECT_EQ(param.GetObject(), other.get());
  EXPECT_FALSE(param.GetNull());
  param.SetItemObject(0, nullptr);
  EXPECT_EQ(other->RefCount(), 1);
  EXPECT_TRUE(param.GetNull());
}

TEST(ParamDesc, ItemObjectOfAPlainValueFailsTheCheck) {
  TParamDesc param;
  param.SetArraySize(2);
  param.SetItemValue(0, 1);
  // A null entry gives nullptr, but an entry holding a plain value fails an assertion.
  EXPECT_EQ(param.GetItemObject(1), nullptr);
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { param.GetItemObject(0); }).rfind(
                "EAssertionFailed: Assertion failed (MemData", 0),
            0u);
}

TEST(ParamDesc, AssignCopiesTheDescriptionNotTheValue) {
  TParamDesc source;
  source.SetName("P");
  source.SetDataType(dtInt32);
  source.SetParamType(pdInputOutput);
  source.SetSize(4);
  source.SetBound(false);
  source.SetConvertEOL(true);
  source.SetGeneratorFlag(true);
  source.SetValue(1);

  TParamDesc target;
  target.SetValue("kept");
  // Name, type, direction, size, bound, end-of-line and generator flags are copied, but the target
  // keeps its own value, "kept".
  target.Assign(&source);
  EXPECT_EQ(target.GetName(), "P");
  EXPECT_EQ(target.GetDataType(), dtInt32);
  EXPECT_EQ(target.GetParamType(), pdInputOutput);
  EXPECT_EQ(target.GetSize(), 4);
  EXPECT_FALSE(target.GetBound());
  EXPECT_TRUE(target.GetConvertEOL());
  EXPECT_TRUE(target.GetGeneratorFlag());
  EXPECT_EQ(target.GetValue().AsString(), "kept");
}

TEST(ParamDescs, IndexOfFoldsOnlyAToZ) {
  TParamDescs params;
  for (const char* name : {"Name", "stra\xC3\x9F" "e", "\xC3\xA4x"}) {
    auto* param = new TParamDesc();
    param->SetName(name);
    params.Add(param);
  }
  // A nullptr entry in the list does not stop the searches below.
  params.Add(nullptr);
  EXPECT_EQ(params.IndexOf("NAME"), 0);
  // Only ASCII letters fold: the non-ASCII bytes match because both names use the same bytes.
  EXPECT_EQ(params.IndexOf("STRA\xC3\x9F" "E"), 1);
  // A name whose non-ASCII letter differs only in case is not found.
  EXPECT_EQ(params.IndexOf("\xC3\x84X"), -1);
  EXPECT_EQ(params.IndexOf("missing"), -1);
  EXPECT_EQ(params.FindParam("name"), params.GetItem(0));
  EXPECT_EQ(params.FindParam("missing"), nullptr);
  EXPECT_EQ(params.ParamByName("nAmE"), params.GetItem(0));
  // FindParam returns nullptr for a missing name, whereas ParamByName fails an assertion.
  EXPECT_EQ(MessageOf<Exception>([&] { params.ParamByName("missing"); }).rfind(
                "Assertion failed (CRAccess", 0),
            0u);
}

TEST(DAParamsInfo, AssignCopiesEveryField) {
  TDAParamsInfo infos;
  TParamDesc param;
  auto* source = static_cast<TDAParamInfo*>(infos.Add());
  source->Old = true;
  source->ParamName = "A";
  source->ParamType = pdOutput;
  source->ParamRef = &param;
  source->StartPosition = 3;
  source->EndPosition = 4;
  infos.Add();
  // SetItem copies source's fields into item 1. ParamRef is copied as the same pointer.
  infos.SetItem(1, source);
  const TDAParamInfo* copy = infos.GetItem(1);
  EXPECT_TRUE(copy->Old);
  EXPECT_EQ(copy->ParamName, "A");
  EXPECT_EQ(copy->ParamType, pdOutput);
  EXPECT_EQ(copy->ParamRef, &param);
  EXPECT_EQ(copy->StartPosition, 3);
  EXPECT_EQ(copy->EndPosition, 4);
}
