// Client errors: the lost-connection codes, building an EIBCError from a
// status vector, and the raise helpers.
#include "interbase/IBCError.h"

#include <algorithm>
#include <string_view>

bool EIBCError::IsConnectionLost(int32_t GDSErrorCode) {
  switch (GDSErrorCode) {
    case 335544528:  // shutdown
    case 335544648:  // conn_lost
    case 335544721:  // network_error
    case 335544726:  // net_read_err
    case 335544727:  // net_write_err
    case 335544741:  // lost_db_connection
    case 335544856:  // att_shutdown
      return true;
    default:
      return false;
  }
}

namespace {
constexpr ISC_STATUS isc_arg_end = 0;
constexpr ISC_STATUS isc_arg_string = 2;
constexpr ISC_STATUS isc_arg_cstring = 3;
constexpr ISC_STATUS isc_arg_interpreted = 5;

const char* TextAt(ISC_STATUS Cell) { return reinterpret_cast<const char*>(Cell); }
}  // namespace

TCountedTexts::TCountedTexts(const ISC_STATUS* Status) : status_(Status) {
  // Every kind of argument takes one cell after its kind, a counted text two.
  size_t end = 0;
  bool nulls = false;
  std::string seen;  // the bytes of every argument's text
  for (; Status[end] != isc_arg_end; end += Status[end] == isc_arg_cstring ? 3 : 2) {
    if (Status[end] == isc_arg_cstring) {
      const std::string_view text(TextAt(Status[end + 2]), size_t(Status[end + 1]));
      nulls = nulls || text.find('\0') != std::string_view::npos;
      seen += text;
    } else if (Status[end] == isc_arg_string || Status[end] == isc_arg_interpreted) {
      if (const char* text = TextAt(Status[end + 1])) seen += text;
    }
  }
  if (!nulls) return;
  for (char c = 1; c < 32 && marker_ == 0; ++c)
    if (c != '\t' && c != '\n' && c != '\r' && seen.find(c) == std::string::npos) marker_ = c;
  // Texts holding every control byte are read as the client reads them.
  if (marker_ == 0) return;
  copy_.assign(Status, Status + end + 1);
  texts_.reserve(end);  // the copies stay where the vector points
  for (size_t i = 0; i < end; i += copy_[i] == isc_arg_cstring ? 3 : 2) {
    if (copy_[i] != isc_arg_cstring) continue;
    std::string text(TextAt(copy_[i + 2]), size_t(copy_[i + 1]));
    std::replace(text.begin(), text.end(), '\0', marker_);
    texts_.push_back(std::move(text));
    copy_[i + 2] = reinterpret_cast<ISC_STATUS>(texts_.back().c_str());
  }
}

std::string TCountedTexts::Restore(std::string Line) const {
  if (marker_ != 0) std::replace(Line.begin(), Line.end(), marker_, '\0');
  return Line;
}

EIBCError CreateIBCError(TGDS& GDS, const ISC_STATUS* Status, bool Unicode) {
  const int32_t sqlCode = GDSCall(GDS, [&] { return GDS.isc_sqlcode(Status); });
  int32_t gdsCode = 0;
  std::string msg, sqlMsg, sqlState;
  GDS.GetErrorTexts(sqlCode, Unicode, Status, gdsCode, msg, sqlMsg, sqlState);
  return EIBCError(sqlCode, gdsCode, std::move(msg), std::move(sqlMsg), std::move(sqlState));
}

void RaiseError(const std::string& Msg) { throw Exception(Msg); }

void RaiseIBCError(int32_t SQLCode, int32_t GDSErrorCode, const std::string& Msg,
                   const std::string& SQLMessage, const std::string& SQLState) {
  throw EIBCError(SQLCode, GDSErrorCode, Msg, SQLMessage, SQLState);
}
