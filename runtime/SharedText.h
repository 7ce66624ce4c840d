// A text several holders keep as one buffer: a statement's bytes, made once
// from the caller's str, are what the cursor remembers, what its command
// keeps as its text (and as the text sent, when its scan changes nothing)
// and what the command's memos compare against. A text of megabytes is then
// held once however many of them keep it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

// Never changed once made; a copy shares the buffer.
class TSharedText {
public:
  TSharedText() = default;
  // Takes the text's buffer as it is (no copy of its bytes).
  explicit TSharedText(std::string Text)
      : text_(std::make_shared<const std::string>(std::move(Text))) {}

  // The empty text when none is held.
  const std::string& Str() const noexcept { return text_ ? *text_ : EmptyText(); }
  std::string_view View() const noexcept { return Str(); }
  bool Empty() const noexcept { return Str().empty(); }
  void Clear() noexcept { text_.reset(); }

  // Whether both hold one buffer (two empty texts do).
  bool SharesBuffer(const TSharedText& Other) const noexcept { return text_ == Other.text_; }
  // The same bytes: one buffer (at no cost however long), or equal ones.
  friend bool operator==(const TSharedText& A, const TSharedText& B) noexcept {
    return A.text_ == B.text_ || A.Str() == B.Str();
  }
  friend bool operator!=(const TSharedText& A, const TSharedText& B) noexcept { return !(A == B); }

private:
  static const std::string& EmptyText() noexcept {
    static const std::string empty;
    return empty;
  }

  std::shared_ptr<const std::string> text_;
};
