// Calls of stored procedures and functions: the call texts from the
// command's own parameters, the names taken and refused, and the calls the
// catalogue describes through the stand-in client.
#include <gtest/gtest.h>

#include <string>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConsts.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Format.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// A command on a connection that is not attached, in Dialect.
struct LooseCommand {
  explicit LooseCommand(int32_t Dialect) : connection(NewConnection("unused.gdb")) {
    connection->SQLDialect = Dialect;
    // Create returns a base pointer that the static_cast narrows. The command is declared after
    // the connection, so it is destroyed first and never outlives the connection it is bound to.
    command.reset(static_cast<TGDSCommand*>(TGDSCommand::Create()));
    command->SetConnection(connection.get());
  }
  // Bound defaults to true. The tests show that an unbound input is left out of the generated
  // call, just like an output.
  TParamDesc* Add(const std::string& Name, TParamDirection Direction, bool Bound = true) {
    TParamDesc* param = command->AddParam();
    param->SetName(Name);
    param->SetParamType(Direction);
    param->SetBound(Bound);
    return param;
  }
  std::unique_ptr<TGDSConnection> connection;
  std::unique_ptr<TGDSCommand> command;
};

// Of the five parameters only A, B and low are bound inputs, so the call lists those three in the
// order they were added. The output R and the unbound C drop out. The procedure name p is
// upper-cased, while the lower-case parameter name is quoted.
TEST(ProcCallText, BoundInputsOfTheCommandInOrder) {
  LooseCommand c(3);
  c.Add("A", pdInput);
  c.Add("R", pdOutput);
  c.Add("B", pdInput);
  c.Add("C", pdInput, false);
  c.Add("low", pdInput);
  EXPECT_EQ("EXECUTE PROCEDURE P(:A, :B, :\"low\")", c.command->CreateProcCall("p", false, false));
  // The final text replaces each named parameter with a question mark, three here, and the parsed
  // type stays qtUnknown.
  EXPECT_EQ("EXECUTE PROCEDURE P(?, ?, ?)", c.command->GetFinalSQL());
  EXPECT_EQ(qtUnknown, c.command->GetParsedSQLType());
  // A true third argument writes the selectable form, SELECT * FROM, with the same argument list.
  EXPECT_EQ("SELECT * FROM P(:A, :B, :\"low\")", c.command->CreateProcCall("P", false, true));

  // A command with no parameters at all gets no parentheses, in both its text and its final SQL.
  LooseCommand none(3);
  EXPECT_EQ("EXECUTE PROCEDURE P", none.command->CreateProcCall("P", false, false));
  EXPECT_EQ("EXECUTE PROCEDURE P", none.command->GetFinalSQL());
}

// In dialect 3, unquoted names are trimmed and upper-cased, and quoted names are kept as written,
// doubled quotes included. A dotted name keeps its two parts.
TEST(ProcCallText, NamesByDialect) {
  const struct {
    int32_t Dialect;
    const char* Name;
    const char* Written;
  } rows[] = {
      {3, "p", "P"},
      {3, "  Proc_1$ ", "PROC_1$"},
      {3, "\"My Proc\"", "\"My Proc\""},
      {3, "\"a\"\"b\"", "\"a\"\"b\""},
      {3, "pk.q", "PK.Q"},
      {3, "\"Pk\".\"Q\"", "\"Pk\".\"Q\""},
      {1, "p", "P"},
      {1, "pk.q", "PK.Q"},
      {1, "\"p\"", "\"P\""},  // never quoted: upper-cased as it stands
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // A fresh command for each row, so each row's dialect is set on its own connection before the
    // call.
    LooseCommand c(row.Dialect);
    EXPECT_EQ(std::string("EXECUTE PROCEDURE ") + row.Written,
              c.command->CreateProcCall(row.Name, false, false));
  }
}

TEST(ProcCallText, ANameHoldingSQLIsRefused) {
  // Each of these names carries statement text, a comment, a third name part, an empty or
  // unbalanced quote, a leading digit or an inner blank, and each must be refused in both
  // dialects.
  const char* names[] = {"P; DELETE FROM T", "P(1)",  "P --",  "\"P\" x", "\"P\"; DELETE FROM T",
                         "A.B.C",            "",      "1P",    "P.",     ".P",
                         "\"\"",             "\"P",   "P Q",   "P/*x*/", "P\nQ"};
  for (int dialect : {1, 3}) {
    for (const char* name : names) {
      SCOPED_TRACE(std::to_string(dialect) + ": " + name);
      LooseCommand c(dialect);
      // A known text is set first so the last check can prove that a refused call leaves the
      // command's SQL untouched.
      c.command->SetSQL("SELECT 1 FROM RDB$DATABASE");
      EXPECT_EQ(Format(SInvalidProcName, {name}),
                MessageOf<Exception>([&] { c.command->CreateProcCall(name, false, false); }));
      // The refusal carries the name, for a caller that shows it its own way.
      try {
        // This call is refused with both flags set, so the name check does not depend on the
        // catalogue or on the select form.
        c.command->CreateProcCall(name, true, true);
        ADD_FAILURE() << "not refused";
      } catch (const EInvalidName& refused) {
        EXPECT_EQ(refused.Name, name);
        EXPECT_EQ(refused.Message, Format(SInvalidProcName, {name}));
        // ShownAs formats the same message around another text, for callers that show the name in
        // their own way.
        EXPECT_EQ(refused.ShownAs("shown"), Format(SInvalidProcName, {"shown"}));
      }
      EXPECT_EQ("SELECT 1 FROM RDB$DATABASE", c.command->GetSQL());
    }
  }
}

// Calls described from the catalogue of a Firebird 3 database.
class ProcCall : public testing::Test {
protected:
  // Runs once for the suite. The procedures, functions and package are committed through a
  // separate Session, so every test's own attachment finds them in the catalogue.
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("provider_proc_call");
    Session s;
    s.Attach(path_);
    s.Start();
    // P has two inputs and one output, P0 only an output, "Mixed" a quoted name and parameter, F
    // and F0 are functions, and PK.Q is a packaged procedure.
    s.Exec("CREATE PROCEDURE P (A INTEGER, B VARCHAR(10)) RETURNS (S INTEGER) AS BEGIN S = A; SUSPEND; END");
    s.Exec("CREATE PROCEDURE P0 RETURNS (S INTEGER) AS BEGIN S = 1; SUSPEND; END");
    s.Exec("CREATE PROCEDURE \"Mixed\" (\"x\" INTEGER) AS BEGIN END");
    s.Exec("CREATE FUNCTION F (X INTEGER) RETURNS INTEGER AS BEGIN RETURN X + 1; END");
    s.Exec("CREATE FUNCTION F0 RETURNS INTEGER AS BEGIN RETURN 7; END");
    s.Exec("CREATE PACKAGE PK AS BEGIN PROCEDURE Q (Z INTEGER); END");
    s.Exec("CREATE PACKAGE BODY PK AS BEGIN PROCEDURE Q (Z INTEGER) AS BEGIN END END");
    s.Commit();
  }

  // Each test gets a new attached connection with its internal transaction started; TearDown rolls
  // it back, so nothing a test does persists.
  void SetUp() override {
    connection_ = NewConnection(path_);
    connection_->Connect(std::string());
    InternalTransaction(*connection_).StartTransaction();
    command_.reset(static_cast<TGDSCommand*>(connection_->CreateCommand().release()));
  }
  void TearDown() override {
    // The command is released first, while its connection and transaction still exist, and only
    // then is the transaction rolled back.
    command_.reset();
    InternalTransaction(*connection_).Rollback();
  }

  // The names and directions of the command's parameters.
  std::string ParamList() const {
    // Parameters other than inputs are marked with a trailing '?'. For example, inputs A and B
    // with output S give "A,B,S?".
    std::string list;
    for (int i = 0; i < command_->GetParams()->Count(); ++i) {
      TParamDesc* param = command_->GetParams()->GetItem(i);
      list += (list.empty() ? "" : ",") + param->GetName() +
              (param->GetParamType() == pdInput ? "" : "?");
    }
    return list;
  }

  static inline std::string path_;
  std::unique_ptr<TGDSConnection> connection_;
  std::unique_ptr<TGDSCommand> command_;
};

TEST_F(ProcCall, InputsFromTheCatalogue) {
  // With the second argument true, the inputs come from the catalogue, so 'p' is written as P with
  // A and B. The output S is not in the call but does appear among the parameters.
  EXPECT_EQ("EXECUTE PROCEDURE P(:A, :B)", command_->CreateProcCall("p", true, false));
  EXPECT_EQ("EXECUTE PROCEDURE P(:A, :B)", command_->GetSQL());
  EXPECT_EQ("EXECUTE PROCEDURE P(?, ?)", command_->GetFinalSQL());
  // The prepare gave the inputs the server's types and added the output.
  EXPECT_EQ("A,B,S?", ParamList());
  EXPECT_EQ(dtInt32, command_->GetParams()->GetItem(0)->GetDataType());
  EXPECT_EQ(dtString, command_->GetParams()->GetItem(1)->GetDataType());
  EXPECT_EQ(qtUnknown, command_->GetParsedSQLType());
  // The call leaves the command unprepared, with DescribeOnPrepare false.
  EXPECT_FALSE(command_->GetPrepared());
  EXPECT_FALSE(command_->DescribeOnPrepare);

  EXPECT_EQ("SELECT * FROM P(:A, :B)", command_->CreateProcCall("P", true, true));
  EXPECT_EQ("SELECT * FROM P0", command_->CreateProcCall("P0", true, true));
  // After the select form for P0 the command holds no parameters, not even an output.
  EXPECT_EQ("", ParamList());
  EXPECT_EQ("EXECUTE PROCEDURE P0", command_->CreateProcCall("P0", true, false));
  EXPECT_EQ("EXECUTE PROCEDURE P0", command_->GetFinalSQL());
}

TEST_F(ProcCall, QuotedAndPackagedNames) {
  // The quoted name keeps its case, and the lower-case catalogue parameter x is quoted in the
  // call.
  EXPECT_EQ("EXECUTE PROCEDURE \"Mixed\"(:\"x\")", command_->CreateProcCall("\"Mixed\"", true, false));
  EXPECT_EQ("x", ParamList());
  EXPECT_EQ("EXECUTE PROCEDURE PK.Q(:Z)", command_->CreateProcCall("pk.q", true, false));
  EXPECT_EQ("Z", ParamList());
}

TEST_F(ProcCall, FunctionsAreSelectedFromTheDatabaseRow) {
  // A function is read as one value from the one-row RDB$DATABASE. F0, with no arguments, still
  // gets empty parentheses, unlike P0.
  EXPECT_EQ("SELECT F(:X) FROM RDB$DATABASE", command_->CreateProcCall("F", true, false));
  EXPECT_EQ("SELECT F(?) FROM RDB$DATABASE", command_->GetFinalSQL());
  EXPECT_EQ("X", ParamList());
  EXPECT_EQ("SELECT F0() FROM RDB$DATABASE", command_->CreateProcCall("F0", true, false));
  EXPECT_EQ("", ParamList());
}

TEST_F(ProcCall, AnUnknownProcedureFailsAtPrepare) {
  // DescribeOnPrepare is cleared beforehand. The failing prepare must leave the attempted call as
  // the SQL, the flag still false and the command unprepared.
  command_->DescribeOnPrepare = false;
  EXPECT_THROW(command_->CreateProcCall("NO_SUCH_PROC", true, false), EIBCError);
  EXPECT_EQ("EXECUTE PROCEDURE NO_SUCH_PROC", command_->GetSQL());
  EXPECT_EQ(qtUnknown, command_->GetParsedSQLType());
  EXPECT_FALSE(command_->DescribeOnPrepare);
  EXPECT_FALSE(command_->GetPrepared());
}

}  // namespace
