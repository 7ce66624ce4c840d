// The format routine for message texts.
#include "runtime/Format.h"

#include <vector>

#include "runtime/Exceptions.h"
#include "runtime/Numbers.h"

namespace {

// Raises with the whole format text quoted; the inner Format call has exactly one text argument
// for its one %s, so it never reaches BadFormat itself.
[[noreturn]] void BadFormat(const std::string& fmt) {
  throw EConvertError(Format("Format '%s' invalid or incompatible with argument", {fmt}));
}

// Prepends the least significant digit each round; the do loop still emits one digit for 0, and
// the table covers bases up to 16.
std::string Digits(uint64_t v, unsigned base) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[v % base]);
    v /= base;
  } while (v != 0);
  return out;
}

}  // namespace

std::string Format(const std::string& fmt, std::initializer_list<FormatArg> args) {
  std::vector<const FormatArg*> argv;
  argv.reserve(args.size());
  for (const FormatArg& a : args) argv.push_back(&a);
  size_t next = 0;
  // Hands out the argument at next and advances it; when no argument is left it raises
  // EConvertError naming the format.
  auto take = [&]() -> const FormatArg& {
    if (next >= argv.size())
      throw EConvertError("No argument for format '" + fmt + "'");
    return *argv[next++];
  };
  // A '*' width or precision must take an integer argument; any other kind raises through
  // BadFormat.
  auto takeCount = [&]() -> int {
    const FormatArg& a = take();
    if (a.kind() != FormatArg::Kind::Int && a.kind() != FormatArg::Kind::UInt) BadFormat(fmt);
    return static_cast<int>(a.asInt());
  };

  std::string out;
  out.reserve(fmt.size() + 16);
  size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i >= fmt.size()) BadFormat(fmt);
    if (fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // "%1:s": digits ended by a colon choose the argument.
    size_t digits = i;
    while (digits < fmt.size() && fmt[digits] >= '0' && fmt[digits] <= '9') ++digits;
    // Only digits followed by a colon form an index: "%1:s" sets next to 1, the second argument.
    // Parsing stops once the value exceeds the argument count, and any index not below that count
    // makes the next take raise.
    if (digits > i && digits < fmt.size() && fmt[digits] == ':') {
      size_t index = 0;
      for (; i < digits; ++i) {
        index = index * 10 + static_cast<size_t>(fmt[i] - '0');
        if (index > argv.size()) break;
      }
      i = digits + 1;
      next = index;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = -1;
    if (i < fmt.size() && fmt[i] == '*') {
      width = takeCount();
      ++i;
    } else if (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      width = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = width * 10 + (fmt[i++] - '0');
    }
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      if (i < fmt.size() && fmt[i] == '*') {
        prec = takeCount();
        ++i;
      } else {
        prec = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') prec = prec * 10 + (fmt[i++] - '0');
      }
    }
    // Text that ends after the flags, width or precision, with no conversion letter, raises.
    if (i >= fmt.size()) BadFormat(fmt);
    char conv = fmt[i++];
    const FormatArg& a = take();
    std::string piece;
    switch (conv) {
      case 'd':
      case 'D':
      case 'u':
      case 'U': {
        if (a.kind() != FormatArg::Kind::Int && a.kind() != FormatArg::Kind::UInt) BadFormat(fmt);
        bool neg = false;
        uint64_t mag;
        // Only d and D print a minus sign; the magnitude is taken in unsigned arithmetic, so the
        // most negative 64-bit value does not overflow. Under u, a negative narrow integer prints
        // its 32-bit unsigned value, so -1 gives 4294967295.
        if (a.kind() == FormatArg::Kind::Int && a.asInt() < 0 && (conv == 'd' || conv == 'D')) {
          neg = true;
          mag = 0 - static_cast<uint64_t>(a.asInt());
        } else if (a.kind() == FormatArg::Kind::Int && a.asInt() < 0 && !a.wide()) {
          mag = static_cast<uint32_t>(a.asInt());
        } else {
          mag = a.asUInt();
        }
        piece = Digits(mag, 10);
        // Precision is the least digit count, filled with zeros before the sign goes on: %.3d of
        // -5 gives -005.
        if (prec > 0 && static_cast<int>(piece.size()) < prec) piece.insert(0, prec - piece.size(), '0');
        if (neg) piece.insert(piece.begin(), '-');
        break;
      }
      case 'x':
      case 'X': {
        if (a.kind() != FormatArg::Kind::Int && a.kind() != FormatArg::Kind::UInt) BadFormat(fmt);
        uint64_t v = a.asUInt();
        // Narrow arguments keep only their low 32 bits, so an int -1 prints FFFFFFFF.
        if (!a.wide()) v &= 0xFFFFFFFFu;
        piece = Digits(v, 16);
        if (prec > 0 && static_cast<int>(piece.size()) < prec) piece.insert(0, prec - piece.size(), '0');
        break;
      }
      case 's':
      case 'S': {
        if (a.kind() != FormatArg::Kind::Text) BadFormat(fmt);
        piece = a.asText();
        // Precision cuts text: %.2s of abc gives ab.
        if (prec >= 0 && static_cast<size_t>(prec) < piece.size()) piece.resize(prec);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G': {
        double v;
        if (a.kind() == FormatArg::Kind::Float) v = a.asFloat();
        else if (a.kind() == FormatArg::Kind::Int) v = static_cast<double>(a.asInt());
        else if (a.kind() == FormatArg::Kind::UInt) v = static_cast<double>(a.asUInt());
        else BadFormat(fmt);
        const char lower = static_cast<char>(conv | 0x20);
        // A missing precision means 15 digits for g and 2 for e and f.
        if (lower == 'g' && prec < 0) prec = 15;
        if (prec < 0) prec = 2;
        // The "C" locale's text, whatever the process locale: a message
        // reads the same everywhere. The exponent form is upper case.
        piece = PrintfFloat(v, lower, prec);
        if (lower == 'e')
          for (char& c : piece) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        break;
      }
      default:
        BadFormat(fmt);
    }
    // Width only pads, with blanks on the left unless '-' was given; a longer piece stays whole,
    // so %1d of 42 gives 42.
    if (width > 0 && static_cast<int>(piece.size()) < width) {
      if (left) piece.append(width - piece.size(), ' ');
      else piece.insert(0, width - piece.size(), ' ');
    }
    out += piece;
  }
  return out;
}
