// The data-access core: property ids and shared enumerations, the provider
// classes (connection, transaction, command and its parameters, record set),
// failover, shared values, the alerter, loader and metadata bases, SQL
// information, and the unit routines.
// Chief header of the data-access layer.
#pragma once

#include <cstdint>
#include <string>

#include "dataaccess/CRAlerter.h"
#include "dataaccess/CRCommand.h"
#include "dataaccess/CRConnection.h"
#include "dataaccess/CRLoader.h"
#include "dataaccess/CRMetaData.h"
#include "dataaccess/CRParams.h"
#include "dataaccess/CRProps.h"
#include "dataaccess/CRRecordSet.h"
#include "dataaccess/CRSQLGenerator.h"
#include "dataaccess/CRSQLInfo.h"
#include "dataaccess/CRSharedObject.h"
#include "dataaccess/CRTransaction.h"
#include "dataaccess/CRVio.h"

// The table name of the descriptor's table entry; empty when it has none.
std::string GetFieldDescTableName(const TCRFieldDesc* FieldDesc);

// From the 1-based position Pos, the text up to the next ';' (or the end)
// without leading and trailing characters of code 32 or below; Pos moves
// past the ';' (or one past the end).
std::string ExtractNextToken(const std::string& S, int32_t& Pos);
