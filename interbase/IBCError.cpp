// Client errors: the lost-connection codes, building an EIBCError from a
// status vector, and the raise helpers.
#include "interbase/IBCError.h"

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
