// What the connection-string fuzz targets share: an owner that is a plain
// property store behind a builder of a given class, and reading a text that
// the builder may refuse.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dataaccess/CRConnectionString.h"
#include "tests/fuzz/FuzzSupport.h"

// The owner: a plain property store, reached by the builder only through its
// two handlers.
struct TPropertyOwner {
  explicit TPropertyOwner(TConnectionStringBuilderClass BuilderClass)
      : Builder(BuilderClass(
            [this](int32_t Prop) {
              auto it = Values.find(Prop);
              return it == Values.end() ? Variant::Null() : it->second;
            },
            [this](int32_t Prop, const Variant& Value) { Values[Prop] = Value; })) {}

  std::map<int32_t, Variant> Values;
  std::unique_ptr<TConnectionStringBuilder> Builder;
};

// Whether a value the owner holds came in quotes (it is kept as it is).
inline bool KeepsQuotes(const TPropertyOwner& owner) {
  for (const auto& [prop, value] : owner.Values)
    if (value.IsStr() && TConnectionStringBuilder::IsQuotedValue(value.AsString())) return true;
  return false;
}

// A text is read, or refused by the builder or by the lexer's unknown symbol.
inline bool Read(TConnectionStringBuilder& builder, const std::string& text,
                 std::string_view input) {
  try {
    builder.SetConnectionString(text);
    return true;
  } catch (const EConnectionStringError&) {
  } catch (const Exception& e) {
    if (e.Message.rfind("Parser: The unknown symbol $", 0) != 0)
      FuzzFail("unexpected error " + e.Message, input);
  }
  return false;
}

// What a read text composes to reads back to itself, unless a value came in
// quotes (kept as it is, it reads back without them). TOwner: an owner of
// the builder the text was read by.
template <class TOwner>
void CheckReadsBack(const TOwner& Owner, const std::string& Composed, std::string_view Input) {
  if (KeepsQuotes(Owner)) return;
  TOwner other;
  if (!Read(*other.Builder, Composed, Input))
    FuzzFail("composed text refused: " + Composed, Input);
  if (other.Builder->GetConnectionString() != Composed)
    FuzzFail("composed text reads back differently: " + Composed, Input);
}
