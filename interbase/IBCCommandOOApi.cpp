// The command's side of the Firebird object interface: the statement's
// interface after a prepare, its output metadata and its plan.
#include <cstring>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCEncodings.h"

void TGDSCommand::GetStatementInterface() {
  TGDS& gds = *FGDSConnection->GDS();
  // Returns early on clients whose object interface is older than version 4, leaving
  // FStatementIntf as it was.
  if (gds.OOApiVersion() < ooVer4) return;
  IStatement* statement = nullptr;
  const ISC_STATUS result = GDSCall(gds, [&] {
    return gds.OOApi()->GetStatementInterface(FStatusVector.data(), FStatementCell.get(),
                                              statement);
  });
  // The interface is stored before the status is checked, so a failing call still replaces any
  // earlier one with whatever it left, null if nothing.
  FStatementIntf.reset(statement);
  CheckError(result);
}

void TGDSCommand::ReleaseInterfaces() {
  // The output metadata goes first, before the statement interface it was read from.
  FOutputMetadata.reset();
  FStatementIntf.reset();
}

void TGDSCommand::CheckOOStatus() {
  TOOApi* api = FGDSConnection ? FGDSConnection->GDS()->OOApi() : nullptr;
  if (api && api->CheckStatus()) OOApiErrorPath()(api->GetErrors());
}

IMessageMetadata* TGDSCommand::GetOutputMetadata() {
  // Read once and cached until ReleaseInterfaces; null while no statement interface is held.
  if (!FOutputMetadata && FStatementIntf) {
    FOutputMetadata.reset(FGDSConnection->GDS()->OOApi()->GetOutputMetadata(FStatementIntf.get()));
    CheckOOStatus();
  }
  return FOutputMetadata.get();
}

std::string TGDSCommand::GetStatementPlan(bool Detailed) {
  IStatement* statement = FStatementIntf.get();
  if (!statement) return {};
  TGDS& gds = *FGDSConnection->GDS();
  IStatus* status = gds.OOApi()->GetStatus();
  const char* plan =
      GDSCall(gds, [&] { return statement->cloopVTable->getPlan(statement, status, Detailed); });
  CheckOOStatus();
  // A statement without a plan (DDL, for one) answers none.
  if (!plan) return {};
  return ClientBytesToString(plan, std::strlen(plan), FGDSConnection->ConvertsUnicode());
}
