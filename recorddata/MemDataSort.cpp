// Sorting of the record cache: the sort specification (IndexFieldNames) and
// its columns, the record order under them, the quicksort that relinks the
// items, the restore of the fetch order, and the sorted place of a changed
// record.
#include <functional>
#include <memory>

#include "foundation/CLRClasses.h"
#include "foundation/DAConsts.h"
#include "foundation/MemUtils.h"
#include "recorddata/FilterExpression.h"
#include "recorddata/MemData.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

namespace {

using TItemsCompare = std::function<int32_t(PItemHeader, PItemHeader)>;

// Makes B follow A; a nil end makes the other the list's first or last item.
// Item headers are packed: their links are assigned, never bound to references.
void LinkItems(PItemHeader A, PItemHeader B, PItemHeader& First, PItemHeader& Last) {
  if (A)
    A->Next = B;
  else
    First = B;
  if (B)
    B->Prev = A;
  else
    Last = A;
}

// Order of the fetch positions; items added after they were saved (0 or
// less) go last.
int32_t CompareSavedOrder(PItemHeader A, PItemHeader B) {
  const int32_t a = A->SavedOrder, b = B->SavedOrder;
  if (a == b) return 0;
  if (a <= 0) return 1;
  if (b <= 0) return -1;
  return a < b ? -1 : 1;
}

// The quicksort over a doubly linked list: items are relinked, never
// copied, and no list position is ever counted. The pivot of a stretch is
// the item in the middle of the stretch scanned, found by a pointer that
// follows its scan pointer at half speed. Both scans stop at the pivot
// item itself, so an order that is not strict (NaN, date tolerance) still
// ends every scan inside the stretch.
class TListSorter {
public:
  TListSorter(PItemHeader& First, PItemHeader& Last, TItemsCompare Compare)
      : first_(First), last_(Last), compare_(std::move(Compare)) {}

  void Sort() {
    if (first_) QuickSort(first_, last_, first_);
  }

private:
  void Link(PItemHeader A, PItemHeader B) { LinkItems(A, B, first_, last_); }

  // The two items exchange their places in the list.
  void Exchange(PItemHeader A, PItemHeader B) {
    if (B->Next == A) std::swap(A, B);
    if (A->Next == B) {
      PItemHeader before = A->Prev, after = B->Next;
      Link(before, B);
      Link(B, A);
      Link(A, after);
    } else {
      PItemHeader aPrev = A->Prev, aNext = A->Next, bPrev = B->Prev, bNext = B->Next;
      Link(aPrev, B);
      Link(B, aNext);
      Link(bPrev, A);
      Link(A, bNext);
    }
  }

  void QuickSort(PItemHeader L, PItemHeader R, PItemHeader Pivot) {
    for (;;) {
      PItemHeader I = L, J = R, midI = L, midJ = R;
      bool halfI = false, halfJ = false;
      auto stepI = [&] {
        I = I->Next;
        if (halfI) midI = midI->Next;
        halfI = !halfI;
      };
      auto stepJ = [&] {
        J = J->Prev;
        if (halfJ) midJ = midJ->Prev;
        halfJ = !halfJ;
      };
      for (;;) {
        while (I != Pivot && compare_(I, Pivot) < 0) stepI();
        while (J != Pivot && compare_(J, Pivot) > 0) stepJ();
        if (I == J || I == J->Next) break;
        if (compare_(I, J) != 0) {
          Exchange(I, J);
          // The saved positions follow the places, not the items.
          for (PItemHeader* ref : {&L, &R, &midI, &midJ}) {
            if (*ref == I)
              *ref = J;
            else if (*ref == J)
              *ref = I;
          }
          std::swap(I, J);
        }
        if (I != Pivot) stepI();
        if (J != Pivot) stepJ();
      }
      if (J != L) QuickSort(L, J, midI);
      if (I == J && I != R) stepI();
      L = I;
      Pivot = midJ;
      if (L == R) return;
    }
  }

  PItemHeader& first_;
  PItemHeader& last_;
  TItemsCompare compare_;
};

bool IsSeparator(const std::string& Text) { return Text == ";" || Text == ","; }

}  // namespace

void TMemData::InitSortColumn(TSortColumn* Column) {
  Column->DescendingOrder = false;
  Column->SortType = stCaseSensitive;
}

void TMemData::SetIndexFieldNames(const std::string& Value) {
  if (Value == IndexFieldNames) return;
  IndexFieldNames = Value;
  if (Active) {
    ParseIndexFieldNames();
    Sort();
  } else if (Prepared) {
    ParseIndexFieldNames();
  }
}

void TMemData::ClearSortColumns() {
  // A clone borrows its source's columns and buffers.
  if (!SortColumns || IsClone()) return;
  SortColumns->Clear();
  FreeCalcRecBufs();
  // Clones may still name the buffers just freed.
  std::function<void(TData*)> forget = [&forget](TData* Data) {
    if (!Data->Clones) return;
    for (TData* clone : *Data->Clones) {
      if (auto* memData = dynamic_cast<TMemData*>(clone)) {
        memData->CalcRecBuf = nullptr;
        memData->CalcRecBuf2 = nullptr;
      }
      forget(clone);
    }
  };
  forget(this);
}

void TMemData::ParseIndexFieldNames() {
  if (IsClone()) return;
  ClearSortColumns();
  if (Trim(IndexFieldNames).empty()) return;
  CheckIndexFieldNames();
  TBoolParser parser(IndexFieldNames);
  parser.KeepQuotes = true;
  std::string text;
  int code = parser.GetNext(text);
  while (code != LexemeEnd) {
    std::string name;
    if (code == LexemeIdentifier || code == LexemeNumber || code == LexemeString) {
      name = text;
    } else if (code == fcOpenSquare) {
      // The inner lexemes, blanks included, make the name.
      parser.SkipBlanks = false;
      parser.NoStringQuotes = true;
      for (code = parser.GetNext(text); code != fcCloseSquare && code != LexemeEnd;
           code = parser.GetNext(text))
        name += text;
      parser.SkipBlanks = true;
      parser.NoStringQuotes = false;
    } else {
      throw Exception(SInvalidIndexFieldNames);
    }
    TFieldDesc* field = FindField(name);
    if (!field && name.size() > 2 && name.front() == name.back() &&
        (name.front() == '\'' || name.front() == '"'))
      field = FindField(name.substr(1, name.size() - 2));
    if (!field) throw Exception(Format(SFieldNotFound, {name}));
    auto column = std::make_unique<TSortColumn>();
    column->Field = field;
    InitSortColumn(column.get());
    bool order = false, type = false;
    for (code = parser.GetNext(text); code != LexemeEnd && !IsSeparator(text);
         code = parser.GetNext(text)) {
      if (code != LexemeIdentifier) throw Exception(SInvalidIndexFieldNames);
      bool& seen = SameText(text, "DESC") || SameText(text, "ASC") ? order : type;
      if (seen) throw Exception(SInvalidIndexFieldNames);
      if (SameText(text, "DESC") || SameText(text, "ASC"))
        column->DescendingOrder = SameText(text, "DESC");
      else if (SameText(text, "CIS"))
        column->SortType = stCaseInsensitive;
      else if (SameText(text, "CS"))
        column->SortType = stCaseSensitive;
      else if (SameText(text, "BIN"))
        column->SortType = stBinary;
      else
        throw Exception(SInvalidIndexFieldNames);
      seen = true;
    }
    SortColumns->Add(column.release());
    if (code != LexemeEnd) code = parser.GetNext(text);
  }
}

void TMemData::AllocCalcRecBufs() {
  // A clone's scratch buffers are its source's: the source frees them.
  TMemData* owner = this;
  while (auto* source = dynamic_cast<TMemData*>(owner->CloneSource)) owner = source;
  for (void** buf : {&owner->CalcRecBuf, &owner->CalcRecBuf2}) {
    if (*buf) continue;
    *buf = Marshal::AllocHGlobal(RecordSize + CalcRecordSize);
    FillBuffer(*buf, RecordSize + CalcRecordSize, 0);
  }
  CalcRecBuf = owner->CalcRecBuf;
  CalcRecBuf2 = owner->CalcRecBuf2;
}

int32_t TMemData::CompareRecords(void* RecBuf1, void* RecBuf2) {
  bool calculated = false;
  for (int i = 0; i < GetSortColumnCount(); ++i) {
    auto* column = static_cast<TSortColumn*>(SortColumns->Items(i));
    TFieldDesc* field = column->Field;
    void* rec1 = RecBuf1;
    void* rec2 = RecBuf2;
    if (field->FieldDescKind == fdkCalculated) {
      if (!calculated) {
        // Each record's calculated fields are made once per comparison.
        AllocCalcRecBufs();
        for (auto [buf, source] : {std::pair{CalcRecBuf, RecBuf1}, std::pair{CalcRecBuf2, RecBuf2}}) {
          if (OnGetCachedBuffer) {
            OnGetCachedBuffer(buf, source);
          } else {
            // Without the hook they have no values: null.
            CopyBuffer(source, buf, RecordSize);
            for (int f = 0; f < Fields->Count(); ++f)
              if (Fields->GetItem(f)->FieldDescKind == fdkCalculated)
                SetNull(Fields->GetItem(f), buf, true);
          }
        }
        calculated = true;
      }
      rec1 = CalcRecBuf;
      rec2 = CalcRecBuf2;
    }
    const int32_t c = CompareFields(rec1, rec2, field, GetSortOptions(column), false);
    if (c != 0) return column->DescendingOrder ? -c : c;
  }
  return 0;
}

void TMemData::Sort() {
  if ((GetSortColumnCount() == 0 && !OrderSaved) || !FirstItem) return;
  if (GetSortColumnCount() > 0) {
    TListSorter(FirstItem, LastItem, [this](PItemHeader A, PItemHeader B) {
      return CompareRecords(ItemRecord(A), ItemRecord(B));
    }).Sort();
    ReorderItems(nullptr, roFull);
    return;
  }
  TListSorter(FirstItem, LastItem, CompareSavedOrder).Sort();
  // The positions just restored are not saved again.
  OrderSaved = true;
  ReorderItems(nullptr, roFull);
  OrderSaved = false;
}

bool TMemData::MoveToSortedPlace(int32_t Start) {
  PItemHeader item = CurrentItem;
  if (!item || Start == 0) return false;
  void* record = ItemRecord(item);
  PItemHeader place = item;
  if (Start > 0) {
    while (place->Next && CompareRecords(record, ItemRecord(place->Next)) > 0) place = place->Next;
  } else {
    while (place->Prev && CompareRecords(record, ItemRecord(place->Prev)) < 0) place = place->Prev;
  }
  if (place == item) return false;
  // Unlink, then link in after (forward) or before (backward) the place.
  auto link = [this](PItemHeader A, PItemHeader B) { LinkItems(A, B, FirstItem, LastItem); };
  link(item->Prev, item->Next);
  if (Start > 0) {
    PItemHeader after = place->Next;
    link(place, item);
    link(item, after);
  } else {
    PItemHeader before = place->Prev;
    link(before, item);
    link(item, place);
  }
  return true;
}
