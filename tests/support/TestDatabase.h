// Database files for tests, made through Firebird's embedded engine: each test
// process gets its own scratch directory with its own lock and temporary
// directories, so that processes running side by side never meet.
#pragma once

#include <string>

// The process's scratch directory (created on first use, removed when the
// process ends). Points FIREBIRD_LOCK and FIREBIRD_TMP into it before any
// engine starts. Empty when it cannot be made.
std::string TestDirectory();

// Creates "<scratch>/<name>.gdb" (SQL dialect `dialect`; default character
// set `charset`, none when empty) and detaches. Throws std::runtime_error
// with Firebird's message when that fails, for example when the file exists.
std::string CreateTestDatabase(const std::string& name, const std::string& charset = "",
                               int dialect = 3);

// The process's own database "<scratch>/test.gdb", created on first use.
std::string SharedTestDatabase();

#ifdef IB_TEST_GDS_PATH
// The stand-in client library as built ("libgds.so").
inline const char* TestClientLibraryPath() { return IB_TEST_GDS_PATH; }
#endif
