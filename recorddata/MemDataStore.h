// The naming of a row's columns, shared by every road that gives rows: a
// result's fields (the record store renames them at its open) and the values
// a statement hands back in its output message (RETURNING, EXECUTE
// PROCEDURE), so that a row's names, its description and a dictionary row's
// keys are the same whichever road the row came by.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "recorddata/NameReading.h"

// Renames the columns whose names are shared, in place. Names points to
// the columns' names in column order; Shared holds, per column, whether its
// name is shared (one marked before stays marked and is numbered as one),
// and is set for each name found shared. Of the columns sharing a name
// (the same by Reading's equality: their characters folded alike), the
// first keeps it and the others take it with "_1", "_2", ... after it; an
// empty name takes "_0", "_1", .... A suffixed name already taken (a
// column's name as renamed so far, or another name Taken answers for by its
// key, such as one the row is also looked up by) is passed over for the
// next number. Each name is read once, and each suffixed name once.
void RenameDuplicateNames(const std::vector<std::string*>& Names, std::vector<bool>& Shared,
                          const TNameReading& Reading,
                          const std::function<bool(const std::string& Key)>& Taken = nullptr);
