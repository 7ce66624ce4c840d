// Module information, the documentation texts and the module's format settings.
#include "python/Python_Consts.h"

#include <array>
#include <memory>

#include "runtime/Exceptions.h"
#include "runtime/Text.h"

// The base class gives no module name, database name or version: each of these three calls
// RaiseAbstract instead of producing a value. A module info class must override them before
// GetPackageName, GetModuleDoc and the other getters built on them can be used.
std::string TPythonModuleInfo::GetModuleName() const { RaiseAbstract("GetModuleName", true); }
std::string TPythonModuleInfo::GetDatabaseName() const { RaiseAbstract("GetDatabaseName", true); }
std::string TPythonModuleInfo::GetVersion() const { RaiseAbstract("GetVersion", true); }

// Only the space character is dropped, then the rest is lowercased; tabs and other characters
// stay. For example, a database name "My Data Base" gives the package name "mydatabase".
std::string TPythonModuleInfo::GetPackageName() const {
  std::string name;
  for (char c : GetDatabaseName())
    if (c != ' ') name += c;
  return LowerCase(name);
}

// The path has no leading slash, so GetHomePage appends it directly after PythonHomePageAddress.
std::string TPythonModuleInfo::GetPackagePath() const { return "python/" + GetPackageName(); }
// The title wraps the product name, which wraps GetDatabaseName, so all three follow the
// overridden database name.
std::string TPythonModuleInfo::GetProductName() const { return "Quellset for " + GetDatabaseName(); }
std::string TPythonModuleInfo::GetTitle() const { return "Mirlon " + GetProductName(); }

std::string TPythonModuleInfo::GetHomePage() const {
  return std::string(PythonHomePageAddress) + GetPackagePath();
}

// The parts are joined with CR LF to match the table's texts: the title, the pdModule entry, the
// version, and the home page indented four spaces on its own line. Before PythonConstsInit,
// PythonDocs returns an empty string, which leaves an empty paragraph between the title and the
// version.
std::string TPythonModuleInfo::GetModuleDoc() const {
  const char* crlf = "\r\n";
  return GetTitle() + crlf + crlf + PythonDocs(pdModule) + crlf + crlf + "Version: " +
         GetVersion() + crlf + crlf + "Homepage:" + crlf + "    " + GetHomePage();
}

// The texts with "\n" line breaks; the table holds them with CR LF.
static std::string Placeholder(const char* subject, const char* kind) {
  // Used for entries that have no description yet; the result has no section headings. For
  // example, ("id", "connection attribute") gives "Description of the `id` connection attribute is
  // not available yet."
  return std::string("Description of the `") + subject + "` " + kind + " is not available yet.";
}

// Held with "\n" breaks and copied into the table only by SetInterBaseDocs, which converts it
// there. Until that call, the pdModule entry holds whatever BuildDocTexts left in it.
static const char* const ModuleDocText =
    "Quellset for InterBase is a connectivity solution for accessing\n"
    "InterBase databases from Python applications. It fully implements the Python\n"
    "DB API 2.0 specification. The connector is distributed as a wheel package\n"
    "for Windows, macOS, and Linux.\n"
    "\n"
    "Secure communication\n"
    "\n"
    "    The connector supports the Over-the-Wire (OTW) encryption feature of InterBase\n"
    "    to encrypt data during the transmission process.";

// Same handling as ModuleDocText, but for the pdConnect entry. Its parameter names are the keys a
// connection string accepts, PoolId and DisablePooling among them.
static const char* const ConnectDocText =
    "Creates a new connection to the database.\n"
    "\n"
    "SYNTAX\n"
    "    connect(connection string|connection parameters)\n"
    "\n"
    "ARGUMENTS\n"
    "    connection string\n"
    "        A string literal of form `\"parameter=value;parameter=value\"`\n"
    "    connection parameters\n"
    "        A sequence of named parameters\n"
    "\n"
    "CONNECTION PARAMETERS\n"
    "    Server\n"
    "        The name or IP address of the InterBase server.\n"
    "    Port\n"
    "        The port number. The default value is `3050`.\n"
    "    UserId\n"
    "        The user name.\n"
    "    Password\n"
    "        The password of the user.\n"
    "    Database\n"
    "        The path of the database file on the server.\n"
    "    ClientLibrary\n"
    "        The path of the InterBase client library.\n"
    "    PoolId\n"
    "        The identifier of the connection pool settings to use.\n"
    "    DisablePooling\n"
    "        Turns connection pooling off for this connection. Possible values are\n"
    "        True and False. The default value is `False`.\n"
    "\n"
    "RETURN VALUE\n"
    "    Returns a `connection` object.";

// One entry in the sectioned form: a summary, SYNTAX, optional ARGUMENTS and
// RETURN VALUE (empty parts are left out).
static std::string Sectioned(const char* summary, const char* syntax, const char* arguments,
                             const char* result) {
  // Each non-empty part adds a heading after a blank line, and an empty part adds nothing. For
  // example, ("Closes the cursor.", "close()", "", "") gives "Closes the cursor.\n\nSYNTAX\n
  // close()".
  std::string text = summary;
  if (*syntax) text += std::string("\n\nSYNTAX\n    ") + syntax;
  // Unlike syntax and result, the arguments get no indentation here: each caller's block already
  // carries its own four- and eight-space indents on every line.
  if (*arguments) text += std::string("\n\nARGUMENTS\n") + arguments;
  if (*result) text += std::string("\n\nRETURN VALUE\n    ") + result;
  return text;
}

// Summary only: with all three other parts empty, Sectioned returns the summary unchanged.
static std::string ExceptionDoc(const char* summary) { return Sectioned(summary, "", "", ""); }

// Fills entries 2 to 86; any entry it does not assign stays an empty string. Entries 80 to 86 are
// the ones the connection pool types read through PoolDoc to ValidateDoc, so renumbering here must
// match that enum.
static std::array<std::string, PythonDocCount> BuildDocTexts() {
  std::array<std::string, PythonDocCount> d;
  // Shared argument blocks, already indented the way Sectioned expects; ymd, ticks and castArgs
  // are each used by more than one entry.
  const char* ymd =
      "    year, month, day\n"
      "        Values of type `int` that specify the year, month, and day.";
  const char* ticks =
      "    ticks\n"
      "        The number of seconds since the epoch (1970-01-01 00:00:00 UTC).";
  d[2] = Sectioned("Creates an object that holds a date value.", "Date(year, month, day)", ymd,
                   "Returns a `datetime.date` object.");
  d[3] = Sectioned("Creates an object that holds a time value.",
                   "Time(hour, minute, second[, tzinfo])",
                   "    hour, minute\n"
                   "        Values of type `int` that specify the hour and minute.\n"
                   "    second\n"
                   "        A value of type `int` or `float` that specifies the second.\n"
                   "    tzinfo\n"
                   "        An optional `datetime.tzinfo` object.",
                   "Returns a `datetime.time` object.");
  d[4] = Sectioned("Creates an object that holds a time stamp value.",
                   "Timestamp(year, month, day[, hour, minute, second, tzinfo])",
                   "    year, month, day, hour, minute\n"
                   "        Values of type `int` that specify the date and time.\n"
                   "    second\n"
                   "        A value of type `int` or `float` that specifies the second.\n"
                   "    tzinfo\n"
                   "        An optional `datetime.tzinfo` object.",
                   "Returns a `datetime.datetime` object.");
  d[5] = Sectioned("Creates an object that holds a date value from the given ticks value.",
                   "DateFromTicks(ticks)", ticks, "Returns a `datetime.date` object.");
  d[6] = Sectioned("Creates an object that holds a time value from the given ticks value.",
                   "TimeFromTicks(ticks)", ticks, "Returns a `datetime.time` object.");
  d[7] = Sectioned("Creates an object that holds a time stamp value from the given ticks value.",
                   "TimestampFromTicks(ticks)", ticks, "Returns a `datetime.datetime` object.");
  d[8] = Sectioned("Creates an object that holds binary data.", "Binary(value)",
                   "    value\n"
                   "        An object that supports the buffer protocol, or a `str`.",
                   "Returns a `binary` object.");
  d[9] = Sectioned("A connection to the database.", "", "", "");
  d[10] = Sectioned("Closes the connection.", "close()", "", "");
  d[11] = Sectioned("Creates a new cursor of the connection.", "cursor()", "",
                    "Returns a `cursor` object.");
  d[12] = Sectioned("Commits the current transaction.", "commit()", "", "");
  d[13] = Sectioned("Rolls the current transaction back.", "rollback()", "", "");
  d[14] = Placeholder("id", "connection attribute");
  d[15] = Placeholder("pooled", "connection attribute");
  d[16] = Placeholder("pool_id", "connection attribute");
  d[17] = Sectioned("The connection string of the connection.", "", "", "");
  d[18] = Placeholder("autocommit", "connection attribute");
  const char* castArgs =
      "    database type | column name\n"
      "        A database type code or type object, or a column name, or a list of them.\n"
      "    python type\n"
      "        The Python type or type object the values are converted to.";
  d[19] = Sectioned("Sets the conversion of fetched values for the connection's cursors.",
                    "addtypecast(database type | column name, python type)", castArgs, "");
  d[20] = Sectioned("Removes every conversion rule of the connection.", "cleartypecast()", "", "");
  d[21] = Placeholder("messages", "connection member");
  d[22] = Placeholder("errorhandler", "connection member");
  d[23] = Sectioned("A cursor of a connection, which executes statements and fetches rows.",
                    "", "", "");
  d[24] = Sectioned("Declares the next statement's parameters, one entry each: a size (an int) "
                    "or a type gives a None value of that parameter its type; no other value "
                    "is changed, whatever the size.",
                    "setinputsizes(sizes)", "", "");
  d[25] = Sectioned("Does nothing; present for the DB API. The size of a column's buffer for "
                    "large values does not need to be set.",
                    "setoutputsizes(size[, column])", "", "");
  d[26] = Sectioned("Prepares and executes a statement.", "execute(query[, parameters])",
                    "    query\n"
                    "        The SQL text; parameters are written as :name.\n"
                    "    parameters\n"
                    "        A sequence or a dict of parameter values.",
                    "");
  d[27] = Sectioned("Executes a statement once for each row of parameter values.",
                    "executemany(query, parameters)",
                    "    query\n"
                    "        The SQL text; parameters are written as :name.\n"
                    "    parameters\n"
                    "        A sequence of rows of parameter values.",
                    "");
  d[28] = Sectioned("Closes the cursor.", "close()", "", "");
  d[29] = Sectioned("Fetches the next row of the result.", "fetchone()", "",
                    "Returns one row, or None when no row is left.");
  d[30] = Sectioned("Fetches the next rows of the result.", "fetchmany([size])",
                    "    size\n"
                    "        The number of rows; `arraysize` when left out.",
                    "Returns a list of rows.");
  d[31] = Sectioned("Fetches all remaining rows of the result.", "fetchall()", "",
                    "Returns a list of rows.");
  d[32] = Sectioned("The number of rows that the last statement fetched or changed.", "", "", "");
  d[33] = Sectioned("The identifier of the last row inserted.", "", "", "");
  d[34] = Sectioned("The number of rows that fetchmany() fetches by default.", "", "", "");
  d[35] = Sectioned("The description of the result's columns.", "", "", "");
  d[36] = Sectioned("The index of the current row in the result.", "", "", "");
  d[37] = Sectioned("Fetches the next row of the result.", "next()", "", "Returns one row.");
  d[38] = Sectioned("Moves the position in the result.", "scroll(value[, mode])",
                    "    value\n"
                    "        The number of rows to move, or the row to move to.\n"
                    "    mode\n"
                    "        \"relative\" (the default) or \"absolute\".",
                    "");
  d[39] = Sectioned("Does nothing; present for the DB API.", "setoutputsize(size[, column])", "",
                    "");
  d[40] = Sectioned("The connection of the cursor.", "", "", "");
  d[41] = Sectioned("Calls a stored procedure.", "callproc(name[, parameters])",
                    "    name\n"
                    "        The name of the stored procedure.\n"
                    "    parameters\n"
                    "        A sequence of parameter values.",
                    "Returns the input values as given, followed by the output values.");
  d[42] = Sectioned("Sets the conversion of fetched values for the cursor.",
                    "addtypecast(database type | column name, python type)", castArgs, "");
  d[43] = Sectioned("Removes every conversion rule of the cursor.", "cleartypecast()", "", "");
  d[44] = Placeholder("messages", "cursor member");
  d[45] = Placeholder("errorhandler", "cursor member");
  d[46] = Sectioned("The type of the rows the cursor returns: tuple, list or dict.", "", "", "");
  d[47] = ExceptionDoc("Exception raised for important warnings.");
  d[48] = ExceptionDoc("Base class of all other error exceptions.");
  d[49] = ExceptionDoc("Exception raised for errors related to the database interface rather "
                       "than the database itself.");
  d[50] = ExceptionDoc("Exception raised for errors related to the database.");
  d[51] = ExceptionDoc("Exception raised for errors due to problems with the processed data.");
  d[52] = ExceptionDoc("Exception raised for errors related to the database's operation.");
  d[53] = ExceptionDoc("Exception raised when the relational integrity of the database is "
                       "affected.");
  d[54] = ExceptionDoc("Exception raised when the database encounters an internal error.");
  d[55] = ExceptionDoc("Exception raised for programming errors.");
  d[56] = ExceptionDoc("Exception raised when a method or database API is not supported.");
  d[57] = Placeholder("xid", "object");
  d[58] = Placeholder("format_id", "xid member");
  d[59] = Placeholder("global_transaction_id", "xid member");
  d[60] = Placeholder("branch_qualifier", "xid member");
  d[61] = Sectioned("An object that holds binary data.", "", "", "");
  d[62] = Placeholder("value", "member");
  d[63] = Placeholder("DateTime", "class");
  d[64] = Placeholder("DateTime.GetQuoted", "method");
  d[65] = Placeholder("DateTime.Adapted", "member");
  d[66] = Placeholder("DateTime.Type", "member");
  d[67] = Sectioned("Describes a column in a rowset returned by the cursor.", "", "", "");
  d[68] = Sectioned("The name of the column.", "", "", "");
  d[69] = Sectioned("The type object of the column's values.", "", "", "");
  d[70] = Sectioned("The display size of the column.", "", "", "");
  d[71] = Sectioned("The internal size of the column.", "", "", "");
  d[72] = Sectioned("The precision of the column.", "", "", "");
  d[73] = Sectioned("The scale of the column.", "", "", "");
  d[74] = Sectioned("Whether the column accepts null values.", "", "", "");
  d[75] = Sectioned("A DB API type object, equal to the database type codes it stands for.", "",
                    "", "");
  d[76] = Placeholder("specific", "type");
  d[77] = Placeholder("NaN", "type");
  d[78] = Placeholder("Infinity", "type");
  d[79] = Placeholder("NegInfinity", "type");
  d[80] = Placeholder("connection_pool", "object");
  d[81] = Placeholder("connection_pool.enabled", "attribute");
  d[82] = Placeholder("connection_pool.id", "attribute");
  d[83] = Placeholder("connection_pool.min_size", "attribute");
  d[84] = Placeholder("connection_pool.max_size", "attribute");
  d[85] = Placeholder("connection_pool.lifetime", "attribute");
  d[86] = Placeholder("connection_pool.validate", "attribute");
  return d;
}

// Inserts a CR before every LF, even one already preceded by a CR, so each text must pass through
// this only once. For example, "a\nb" becomes "a\r\nb". The reserve adds one byte per 32
// characters (320 become 330); text with more breaks than that just grows the string.
static std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Made at unit start and freed at unit stop (plain pointers: nothing here may
// depend on the order of static destruction).
using TDocTexts = std::array<std::string, PythonDocCount>;
// Both are null outside the span between PythonConstsInit and PythonConstsFinal. PythonDocs and
// PythonFormatSettings check for that and fall back.
static TDocTexts* docTexts = nullptr;
static TFormatSettings* formatSettings = nullptr;

// Returns a static empty string when the table is absent or Entry is out of range, so callers
// never need a null check. A returned reference stays bound to the same string until
// PythonConstsFinal deletes the table. SetInterBaseDocs reassigns two entries in place, so a
// character pointer taken from those entries earlier may not survive that call.
const std::string& PythonDocs(int Entry) {
  static const std::string none;
  if (!docTexts || Entry < 0 || Entry >= PythonDocCount) return none;
  return (*docTexts)[Entry];
}

// Does nothing before PythonConstsInit or after PythonConstsFinal. It converts the two texts
// itself because the conversion pass in PythonConstsInit has already run by the time this is
// called.
void SetInterBaseDocs() {
  if (!docTexts) return;
  (*docTexts)[pdModule] = WithCrLf(ModuleDocText);
  (*docTexts)[pdConnect] = WithCrLf(ConnectDocText);
}

// Every style other than psQMark maps to "named".
const char* ParamStyleNames(TParamStyle Style) noexcept {
  return Style == psQMark ? "qmark" : "named";
}

// Both objects are built in unique_ptrs first, so if building either one throws, nothing leaks and
// the globals stay null. They are released into the globals only at the end. The process-wide
// default format settings are overwritten with the module's version before that release.
void PythonConstsInit() {
  auto texts = std::make_unique<TDocTexts>(BuildDocTexts());
  for (std::string& text : *texts) text = WithCrLf(text);
  auto settings = std::make_unique<TFormatSettings>(WithModuleFormatSettings(DefaultFormatSettings()));
  DefaultFormatSettings() = *settings;
  docTexts = texts.release();
  formatSettings = settings.release();
}

// Nulls the pointers after deleting, so later PythonDocs calls return an empty string and
// PythonFormatSettings falls back to the default. The default itself is not restored and keeps the
// values PythonConstsInit gave it.
void PythonConstsFinal() noexcept {
  delete docTexts;
  docTexts = nullptr;
  delete formatSettings;
  formatSettings = nullptr;
}

// While initialized, returns the copy taken in PythonConstsInit, so later changes to the
// process-wide default do not reach it. Otherwise it returns the default itself.
const TFormatSettings& PythonFormatSettings() {
  return formatSettings ? *formatSettings : DefaultFormatSettings();
}
