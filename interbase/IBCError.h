// The provider's client error (EIBCError) built from a failed status vector,
// and the provider's two plain raise helpers.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/CRTypes.h"
#include "interbase/IBCCall.h"

// A failed client call: ErrorCode is the SQL code, the message the client's
// lines joined by one carriage return.
class EIBCError : public ECRError {
public:
  EIBCError(int32_t SQLCode, int32_t GDSErrorCode, std::string Msg, std::string SQLMessage,
            std::string SQLState)
      : ECRError(SQLCode, std::move(Msg)),
        GDSErrorCode(GDSErrorCode),
        SQLMessage(std::move(SQLMessage)),
        SQLState(std::move(SQLState)) {}
  const char* ClassName() const noexcept override { return "EIBCError"; }

  // The client codes that mean the connection is gone (the failover test).
  static bool IsConnectionLost(int32_t GDSErrorCode);

  int32_t GDSErrorCode;
  std::string SQLMessage;
  std::string SQLState;
};

// The error of a failed status vector, with the SQL code the client gives it
// (the first steps of every owner's error path; the owner keeps ErrorCode as
// its last error code). Unicode: the client's texts are UTF-8.
EIBCError CreateIBCError(TGDS& GDS, const ISC_STATUS* Status, bool Unicode);

// Every provider message that is not a client error is raised as a plain
// exception.
[[noreturn]] void RaiseError(const std::string& Msg);
[[noreturn]] void RaiseIBCError(int32_t SQLCode, int32_t GDSErrorCode, const std::string& Msg,
                                const std::string& SQLMessage, const std::string& SQLState);
