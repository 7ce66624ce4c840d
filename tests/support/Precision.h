// The declared precision of exact numerics (NUMERIC and DECIMAL columns),
// which an InterBase server reports in a version-2 descriptor area and the
// engine behind the stand-in does not. It is read from the catalogue
// (RDB$FIELDS) by table and column name, once per attachment and column:
// every describe after that is answered from what was read, so that a
// prepare costs what Firebird's own prepare costs.
//
// What was read is forgotten whenever the catalogue may have changed under
// it through this library: after any statement run by
// isc_dsql_execute_immediate or isc_dsql_exec_immed2 (whose kind the
// stand-in does not ask), after the execution of a prepared DDL statement,
// and when a transaction that executed one ends; an attachment's readings
// also go when it is attached, detached, dropped or lost.
#pragma once

#include "tests/support/FirebirdApi.h"
#include "tests/support/InterBaseApi.h"

// After a describe of a statement's columns into a version-2 area: each
// exact-numeric variable of a table column gets the column's declared
// precision, 0 for any other variable and where none is known. (The engine
// names no column for a parameter, so parameters keep 0.)
void FillPrecision(FbHandle stmt, IbXSQLDA* area);

// After a successful prepare: remembers whether the statement is DDL.
void NoteStatementKind(FbHandle stmt);
// After a statement is dropped.
void ForgetStatementKind(FbHandle stmt);
// After a successful execution of a prepared statement in transaction tr.
void StatementExecuted(FbHandle stmt, FbHandle tr);
// After a successful isc_dsql_execute_immediate or isc_dsql_exec_immed2.
void ImmediateStatementRan();
// After a successful commit or rollback (retaining or not) of tr.
void TransactionFinished(FbHandle tr);
// After an attach, detach, drop or loss of db.
void ForgetPrecisions(FbHandle db);
