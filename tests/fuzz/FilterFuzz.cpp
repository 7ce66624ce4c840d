// Fuzzes the filter-expression parser and its evaluation: any text parses or
// is refused with the project's error, and a parsed filter runs over a few
// records (nulls among them) without anything worse than that error.
#include <memory>
#include <string>

#include "recorddata/MemData.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/recorddata/StoreFixture.h"

namespace {

std::unique_ptr<TestStore> NewStore() {
  auto store = std::make_unique<TestStore>(std::vector<TestColumn>{{"Name", dtString, 20},
                                                                   {"Qty", dtInt32},
                                                                   {"Price", dtFloat},
                                                                   {"Flag", dtBoolean},
                                                                   {"Unit Price", dtFloat},
                                                                   {"Date", dtDateTime}});
  store->Open();
  const Variant rows[][5] = {
      {Variant("apple"), Variant(3), Variant(1.5), Variant(true), Variant(0.0)},
      {Variant(""), Variant(0), Variant(-2.25), Variant(false), Variant(1e300)},
      {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()},
  };
  for (const auto& row : rows) {
    RecBuf buf(*store);
    for (int i = 0; i < 5; ++i) store->PutFieldAsVariant(store->Field(i), buf, row[i]);
    store->AppendRecord(buf);
  }
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  StartFuzzUnits();
  if (Size > 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  std::unique_ptr<TestStore> store = NewStore();
  try {
    store->SetFilterText(text);
  } catch (const Exception&) {
    return 0;
  }
  try {
    RecBuf buf(*store, false);
    store->SetToBegin();
    for (store->GetNextRecord(buf); !store->Eof(); store->GetNextRecord(buf)) {
    }
  } catch (const Exception&) {
  }
  return 0;
}
