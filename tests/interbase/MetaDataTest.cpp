// The provider's metadata against the engine through the stand-in client: each
// kind's columns and rows on a small schema, every restriction, the forms for
// older servers, and restriction values that must stay literals.
#include <gtest/gtest.h>

#include <map>

#include "dataaccess/CRMetaData.h"
#include "interbase/IBCMetaData.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/StoreRows.h"

namespace {

// The database is built once per suite. Each test then gets a fresh connection with its internal
// transaction started, and that transaction is rolled back afterwards.
class MetaData : public testing::Test {
protected:
  // The schema is kept small so that the tests can expect exact rows for it. It has two related
  // tables, a descending index, a view, a standalone procedure and function, a package holding one
  // of each, a role, a generator and two comments.
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("provider_metadata");
    Session s;
    s.Attach(path_);
    s.Start();
    // DEPT yields each kind of constraint the Constraints test counts: a primary key, a unique
    // constraint, the named check, and the NOT NULL on ID. FLAG's DEFAULT 0 shows up as
    // DEFAULT_VALUE "0".
    s.Exec(
        "CREATE TABLE DEPT (ID INTEGER NOT NULL, NAME VARCHAR(30), FLAG INTEGER DEFAULT 0, "
        "CONSTRAINT PK_DEPT PRIMARY KEY (ID), CONSTRAINT UQ_DEPT_NAME UNIQUE (NAME), "
        "CONSTRAINT CK_FLAG CHECK (FLAG >= 0))");
    s.Exec(
        "CREATE TABLE EMP (ID INTEGER NOT NULL, DEPT_ID INTEGER, CONSTRAINT PK_EMP PRIMARY KEY "
        "(ID), CONSTRAINT FK_EMP_DEPT FOREIGN KEY (DEPT_ID) REFERENCES DEPT (ID))");
    // This index is on the column the foreign key already indexes, which gives EMP three indexes.
    s.Exec("CREATE DESCENDING INDEX IX_EMP_DESC ON EMP (DEPT_ID)");
    s.Exec("CREATE VIEW V_EMP AS SELECT ID FROM EMP");
    s.Exec(
        "CREATE PROCEDURE ADD_ONE (A INTEGER) RETURNS (B INTEGER) AS BEGIN B = A + 1; "
        "SUSPEND; END");
    s.Exec("CREATE FUNCTION TWICE (X INTEGER) RETURNS INTEGER AS BEGIN RETURN X * 2; END");
    s.Exec(
        "CREATE PACKAGE PK AS BEGIN PROCEDURE PP (Q INTEGER); FUNCTION PF (R INTEGER) RETURNS "
        "INTEGER; END");
    // The body must repeat the header's signatures for PP and PF, or the package cannot be
    // created.
    s.Exec(
        "CREATE PACKAGE BODY PK AS BEGIN PROCEDURE PP (Q INTEGER) AS BEGIN END FUNCTION PF (R "
        "INTEGER) RETURNS INTEGER AS BEGIN RETURN R; END END");
    s.Exec("CREATE ROLE AUDITOR");
    s.Exec("CREATE GENERATOR GEN_EMP");
    s.Exec("COMMENT ON TABLE DEPT IS 'Departments'");
    s.Exec("COMMENT ON COLUMN DEPT.FLAG IS 'Active when 1'");
    // The commit makes the schema visible to the per-test connections, which attach separately.
    s.Commit();
  }

  void SetUp() override { Attach(); }
  // The metadata object is released before the rollback. The guard is needed because Attach calls
  // this before any connection exists.
  void TearDown() override {
    metaData_.reset();
    if (connection_ && InternalTransaction(*connection_).GetInTransaction())
      InternalTransaction(*connection_).Rollback();
  }
  // A fresh attachment, so that the server switch in force is the one read.
  void Attach() {
    // Clearing first lets a test re-attach after changing IB_GDS_SERVER without carrying over the
    // old metadata object or transaction.
    TearDown();
    connection_ = NewConnection(path_);
    connection_->Connect(std::string());
    // Every Query runs in this internal transaction, which TearDown rolls back.
    InternalTransaction(*connection_).StartTransaction();
    // The connection supplies the factory, so the metadata class is the provider's own rather than
    // one the test picks.
    metaData_.reset(connection_->GetMetaDataClass()());
  }

  // Each "NAME=value" line becomes one restriction entry. For example, {"TABLE_NAME=DEPT"}
  // restricts Tables to DEPT.
  TData* Query(const std::string& Kind, const std::vector<std::string>& Lines = {}) {
    TStringList restrictions;
    for (const std::string& line : Lines) restrictions.Add(line);
    return metaData_->QueryMetaData(connection_.get(), connection_->GetInternalTransaction(),
                                    Kind, &restrictions);
  }
  // The rows, each reduced to the named columns.
  static TTextRows Columns(TData* Data, const TFieldNames& Names) {
    // Each wanted name is mapped to its index in the field list. For the Tables field list,
    // {"TABLE_NAME", "TABLE_TYPE"} gives {2, 3}.
    const TFieldNames all = StoreFieldNames(Data);
    std::vector<size_t> at;
    for (const std::string& name : Names) {
      const auto it = std::find(all.begin(), all.end(), name);
      EXPECT_NE(it, all.end()) << name;
      // A missing name fails through EXPECT and falls back to column 0, so the rows can still be
      // built and compared.
      at.push_back(it == all.end() ? 0 : size_t(it - all.begin()));
    }
    TTextRows out;
    // Values arrive as text, with a null shown as "<null>", as the expected rows below rely on.
    for (const auto& row : StoreRows(Data)) {
      std::vector<std::string> picked;
      for (size_t i : at) picked.push_back(row[i]);
      out.push_back(picked);
    }
    return out;
  }

  static inline std::string path_;
  std::unique_ptr<TGDSConnection> connection_;
  std::unique_ptr<TCRMetaData> metaData_;
};

TEST_F(MetaData, KindsAndTheirRestrictionNames) {
  // Kinds come back sorted by name, twelve in all.
  EXPECT_EQ(StoreRows(Query("MetaDataKinds")),
            (TTextRows{{"Columns"}, {"ConstraintColumns"}, {"Constraints"}, {"Generators"},
                   {"IndexColumns"}, {"Indexes"}, {"MetaDataKinds"}, {"ProcedureParameters"},
                   {"Procedures"}, {"Restrictions"}, {"Roles"}, {"Tables"}}));
  // METAINFO_NAME matches regardless of case ("Roles", "generators"), and the row gives the kind
  // in lower case beside its restriction name.
  EXPECT_EQ(StoreRows(Query("Restrictions", {"METAINFO_NAME=Roles"})),
            (TTextRows{{"roles", "ROLE_NAME"}}));
  EXPECT_EQ(StoreRows(Query("Restrictions", {"METAINFO_NAME=generators"})),
            (TTextRows{{"generators", "GENERATOR_NAME"}}));
}

TEST_F(MetaData, Tables) {
  TData* all = Query("Tables");
  EXPECT_EQ(StoreFieldNames(all),
            (TFieldNames{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE", "DESCRIPTION"}));
  const TTextRows everything = Columns(all, {"TABLE_NAME", "TABLE_TYPE"});
  // With no restriction the list includes the server's own tables, typed "SYSTEM TABLE".
  EXPECT_NE(std::find(everything.begin(), everything.end(),
                      std::vector<std::string>{"RDB$RELATIONS", "SYSTEM TABLE"}),
            everything.end());
  struct Case {
    std::vector<std::string> Restrictions;
    TTextRows Expected;
  };
  // SCOPE=local drops system tables but keeps the view. TABLE_TYPE is trimmed and case-blind ("
  // table "), and may list several types separated by commas. A lower-case name matches the
  // upper-case table. A system table restricted to "TABLE, VIEW" yields nothing.
  const Case cases[] = {
      {{"SCOPE=local"}, {{"DEPT", "TABLE"}, {"EMP", "TABLE"}, {"V_EMP", "VIEW"}}},
      {{"TABLE_TYPE=VIEW"}, {{"V_EMP", "VIEW"}}},
      {{"TABLE_TYPE= table "}, {{"DEPT", "TABLE"}, {"EMP", "TABLE"}}},
      {{"TABLE_NAME=emp"}, {{"EMP", "TABLE"}}},
      {{"TABLE_NAME=DEPT", "SCOPE=LOCAL"}, {{"DEPT", "TABLE"}}},
      {{"TABLE_NAME=RDB$ROLES", "TABLE_TYPE=SYSTEM TABLE"}, {{"RDB$ROLES", "SYSTEM TABLE"}}},
      {{"TABLE_NAME=RDB$ROLES", "TABLE_TYPE=TABLE, VIEW"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Restrictions.back());
    EXPECT_EQ(Columns(Query("Tables", c.Restrictions), {"TABLE_NAME", "TABLE_TYPE"}), c.Expected);
  }
  // DESCRIPTION carries the COMMENT ON TABLE text from setup.
  EXPECT_EQ(Columns(Query("Tables", {"TABLE_NAME=DEPT"}), {"DESCRIPTION"}),
            (TTextRows{{"Departments"}}));
}

TEST_F(MetaData, Columns) {
  TData* dept = Query("Columns", {"TABLE_NAME=DEPT"});
  EXPECT_EQ(StoreFieldNames(dept),
            (TFieldNames{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "POSITION",
                    "DATA_TYPE", "DATA_SUBTYPE", "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE",
                    "NULLABLE", "DEFAULT_VALUE", "DESCRIPTION"}));
  // POSITION counts from 0. The INTEGER columns report 8 and the VARCHAR column 37. ID's NOT NULL
  // gives NULLABLE 0. FLAG carries both its default and its column comment.
  EXPECT_EQ(Columns(dept, {"COLUMN_NAME", "POSITION", "DATA_TYPE", "NULLABLE", "DEFAULT_VALUE",
                           "DESCRIPTION"}),
            (TTextRows{{"ID", "0", "8", "0", "<null>", "<null>"},
                   {"NAME", "1", "37", "1", "<null>", "<null>"},
                   {"FLAG", "2", "8", "1", "0", "Active when 1"}}));
  // The lower-case column name matches, and DATA_LENGTH is the declared VARCHAR(30).
  EXPECT_EQ(Columns(Query("Columns", {"TABLE_NAME=DEPT", "COLUMN_NAME=name"}),
                    {"TABLE_NAME", "COLUMN_NAME", "DATA_LENGTH"}),
            (TTextRows{{"DEPT", "NAME", "30"}}));
}

TEST_F(MetaData, ProceduresFunctionsAndPackages) {
  TData* all = Query("Procedures");
  EXPECT_EQ(StoreFieldNames(all),
            (TFieldNames{"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_PACKAGE",
                    "PROCEDURE_NAME", "PROCEDURE_TYPE", "IN_PARAMETERS", "OUT_PARAMETERS"}));
  const TFieldNames shown = {"PROCEDURE_PACKAGE", "PROCEDURE_NAME", "PROCEDURE_TYPE",
                        "IN_PARAMETERS", "OUT_PARAMETERS"};
  const TTextRows ours = {{"PK", "PF", "FUNCTION", "1", "1"},
                      {"PK", "PP", "PROCEDURE", "1", "0"}};
  const TTextRows rows = Columns(all, shown);
  // Membership is checked rather than the whole list, so other routines on the server do not fail
  // the test. Standalone routines have a null PROCEDURE_PACKAGE.
  for (const auto& row : TTextRows{{"<null>", "ADD_ONE", "PROCEDURE", "1", "1"},
                               {"<null>", "TWICE", "FUNCTION", "1", "1"}, ours[0], ours[1]})
    EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row[1];
  struct Case {
    std::vector<std::string> Restrictions;
    TTextRows Expected;
  };
  // PROCEDURE_TYPE excludes TWICE when set to PROCEDURE. A package restriction returns just PK's
  // two routines, and a lower-case type list matches the same way.
  const Case cases[] = {
      {{"PROCEDURE_NAME=add_one"}, {{"<null>", "ADD_ONE", "PROCEDURE", "1", "1"}}},
      {{"PROCEDURE_NAME=TWICE", "PROCEDURE_TYPE=FUNCTION"},
       {{"<null>", "TWICE", "FUNCTION", "1", "1"}}},
      {{"PROCEDURE_NAME=TWICE", "PROCEDURE_TYPE=PROCEDURE"}, {}},
      {{"PROCEDURE_PACKAGE=PK"}, ours},
      {{"PROCEDURE_PACKAGE=PK", "PROCEDURE_TYPE=procedure, function"}, ours},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Restrictions.back());
    EXPECT_EQ(Columns(Query("Procedures", c.Restrictions), shown), c.Expected);
  }
}

TEST_F(MetaData, ProcedureParameters) {
  TData* addOne = Query("ProcedureParameters", {"PROCEDURE_NAME=ADD_ONE"});
  EXPECT_EQ(StoreFieldNames(addOne),
            (TFieldNames{"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_PACKAGE",
                    "PROCEDURE_NAME", "PARAMETER_NAME", "POSITION", "DIRECTION", "DATA_TYPE",
                    "DATA_SUBTYPE", "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE"}));
  const TFieldNames shown = {"PROCEDURE_PACKAGE", "PROCEDURE_NAME", "PARAMETER_NAME", "POSITION",
                        "DIRECTION", "DATA_TYPE"};
  // IN and OUT parameters are numbered separately, so A and B both sit at position 0.
  EXPECT_EQ(Columns(addOne, shown), (TTextRows{{"<null>", "ADD_ONE", "A", "0", "IN", "8"},
                                           {"<null>", "ADD_ONE", "B", "0", "OUT", "8"}}));
  struct Case {
    std::vector<std::string> Restrictions;
    TTextRows Expected;
  };
  // The restriction is named PARAM_NAME although the column is PARAMETER_NAME. A function's return
  // value appears as an OUT parameter "Result" at position 1, with X at 2. PARAM_NAME=X with
  // FUNCTION searches every routine and finds only TWICE.
  const Case cases[] = {
      {{"PROCEDURE_NAME=ADD_ONE", "PARAM_NAME=b"}, {{"<null>", "ADD_ONE", "B", "0", "OUT", "8"}}},
      {{"PROCEDURE_NAME=TWICE", "PROCEDURE_TYPE=FUNCTION"},
       {{"<null>", "TWICE", "X", "2", "IN", "8"}, {"<null>", "TWICE", "Result", "1", "OUT", "8"}}},
      {{"PARAM_NAME=X", "PROCEDURE_TYPE=FUNCTION"}, {{"<null>", "TWICE", "X", "2", "IN", "8"}}},
      {{"PROCEDURE_NAME=ADD_ONE", "PROCEDURE_TYPE=FUNCTION"}, {}},
      {{"PROCEDURE_PACKAGE=PK", "PARAM_NAME=Q"}, {{"PK", "PP", "Q", "0", "IN", "8"}}},
  };
  for (const Case& c : cases) {
    // Several cases share their first or last restriction, so both are traced.
    SCOPED_TRACE(c.Restrictions.front() + " " + c.Restrictions.back());
    EXPECT_EQ(Columns(Query("ProcedureParameters", c.Restrictions), shown), c.Expected);
  }
}

TEST_F(MetaData, IndexesAndTheirColumns) {
  TData* emp = Query("Indexes", {"TABLE_NAME=EMP"});
  EXPECT_EQ(StoreFieldNames(emp),
            (TFieldNames{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG",
                    "INDEX_SCHEMA", "INDEX_NAME", "UNIQUE", "SORT_ORDER"}));
  const TTextRows empRows = Columns(emp, {"INDEX_NAME", "UNIQUE", "SORT_ORDER"});
  EXPECT_EQ(empRows.size(), 3u);  // the primary key's, the foreign key's, the descending one
  // The lower-case index name matches. The descending index is not unique and reports DESC.
  EXPECT_EQ(Columns(Query("Indexes", {"TABLE_NAME=EMP", "INDEX_NAME=ix_emp_desc"}),
                    {"TABLE_NAME", "INDEX_NAME", "UNIQUE", "SORT_ORDER"}),
            (TTextRows{{"EMP", "IX_EMP_DESC", "0", "DESC"}}));

  TData* columns = Query("IndexColumns", {"INDEX_NAME=IX_EMP_DESC"});
  EXPECT_EQ(StoreFieldNames(columns),
            (TFieldNames{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG",
                    "INDEX_SCHEMA", "INDEX_NAME", "COLUMN_NAME", "COLUMN_POSITION",
                    "SORT_ORDER"}));
  const TFieldNames shown = {"TABLE_NAME", "INDEX_NAME", "COLUMN_NAME", "COLUMN_POSITION",
                        "SORT_ORDER"};
  EXPECT_EQ(Columns(columns, shown), (TTextRows{{"EMP", "IX_EMP_DESC", "DEPT_ID", "0", "DESC"}}));
  // UNIQUE=1 leaves only the primary key's index, and UNIQUE=0 leaves the other two.
  EXPECT_EQ(Columns(Query("IndexColumns", {"TABLE_NAME=EMP", "UNIQUE=1"}), shown),
            (TTextRows{{"EMP", "PK_EMP", "ID", "0", "ASC"}}));
  EXPECT_EQ(Columns(Query("IndexColumns", {"TABLE_NAME=EMP", "UNIQUE=0"}), shown).size(), 2u);
  // Only "0" and "1" restrict.
  EXPECT_EQ(Columns(Query("IndexColumns", {"TABLE_NAME=EMP", "UNIQUE=yes"}), shown).size(), 3u);
}

TEST_F(MetaData, ConstraintsAndTheirColumns) {
  // A comma list in CONSTRAINT_TYPE selects both kinds. Each constraint reports an index named
  // like itself.
  TData* dept = Query("Constraints", {"TABLE_NAME=DEPT", "CONSTRAINT_TYPE=PRIMARY KEY, UNIQUE"});
  EXPECT_EQ(StoreFieldNames(dept),
            (TFieldNames{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME",
                    "CONSTRAINT_TYPE", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"}));
  const TFieldNames shown = {"TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE", "INDEX_NAME"};
  EXPECT_EQ(Columns(dept, shown), (TTextRows{{"DEPT", "PK_DEPT", "PRIMARY KEY", "PK_DEPT"},
                                         {"DEPT", "UQ_DEPT_NAME", "UNIQUE", "UQ_DEPT_NAME"}}));
  const TFieldNames typeOnly = {"CONSTRAINT_NAME", "CONSTRAINT_TYPE"};
  // The server's own CHECK is reported as UNKNOWN; its NOT NULL as CHECK.
  EXPECT_EQ(Columns(Query("Constraints", {"TABLE_NAME=DEPT", "CONSTRAINT_TYPE=UNKNOWN"}),
                    typeOnly),
            (TTextRows{{"CK_FLAG", "UNKNOWN"}}));
  // The NOT NULL constraint carries a server-made name, so only the count and the reported type
  // are checked.
  const TTextRows checks =
      Columns(Query("Constraints", {"TABLE_NAME=DEPT", "CONSTRAINT_TYPE=check"}), typeOnly);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0][1], "CHECK");
  // Without a table restriction, the lower-case constraint name still finds the foreign key on
  // EMP.
  EXPECT_EQ(Columns(Query("Constraints", {"CONSTRAINT_NAME=fk_emp_dept",
                                          "CONSTRAINT_TYPE=FOREIGN KEY"}),
                    shown),
            (TTextRows{{"EMP", "FK_EMP_DEPT", "FOREIGN KEY", "FK_EMP_DEPT"}}));
  // Listing all five types gives DEPT's four: the primary key, the unique constraint, CK_FLAG as
  // UNKNOWN and the NOT NULL as CHECK.
  EXPECT_EQ(Columns(Query("Constraints", {"TABLE_NAME=DEPT",
                                          "CONSTRAINT_TYPE=CHECK, PRIMARY KEY, UNIQUE, FOREIGN "
                                          "KEY, UNKNOWN"}),
                    typeOnly)
                .size(),
            4u);

  TData* columns = Query("ConstraintColumns", {"TABLE_NAME=EMP"});
  EXPECT_EQ(StoreFieldNames(columns), (TFieldNames{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                                         "CONSTRAINT_NAME", "COLUMN_NAME", "COLUMN_POSITION"}));
  const TFieldNames cols = {"TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME", "COLUMN_POSITION"};
  // Constraint columns count from 1, unlike index columns, which start at 0.
  EXPECT_EQ(Columns(Query("ConstraintColumns", {"TABLE_NAME=EMP", "CONSTRAINT_NAME=FK_EMP_DEPT"}),
                    cols),
            (TTextRows{{"EMP", "FK_EMP_DEPT", "DEPT_ID", "1"}}));
  // A column restriction alone searches all tables; NAME appears only in DEPT's unique constraint.
  EXPECT_EQ(Columns(Query("ConstraintColumns", {"COLUMN_NAME=name"}), cols),
            (TTextRows{{"DEPT", "UQ_DEPT_NAME", "NAME", "1"}}));
}

TEST_F(MetaData, RolesAndGeneratorsAreTheOpenQuery) {
  TData* roles = Query("Roles", {"ROLE_NAME=auditor"});
  EXPECT_EQ(StoreFieldNames(roles), (TFieldNames{"ROLE_NAME"}));
  EXPECT_EQ(StoreRows(roles), (TTextRows{{"AUDITOR"}}));
  // SCOPE=local leaves out the server's generators, so only GEN_EMP remains.
  TData* generators = Query("Generators", {"SCOPE=local"});
  EXPECT_EQ(StoreFieldNames(generators), (TFieldNames{"GENERATOR_NAME"}));
  EXPECT_EQ(StoreRows(generators), (TTextRows{{"GEN_EMP"}}));
  EXPECT_EQ(StoreRows(Query("Generators", {"GENERATOR_NAME=gen_emp"})), (TTextRows{{"GEN_EMP"}}));
  EXPECT_GT(StoreRows(Query("Generators")).size(), 1u);  // the server's own too
}

TEST_F(MetaData, OlderServersGetProceduresWithoutPackages) {
  // The switch is read at attach, so Attach must follow it.
  ScopedEnv server("IB_GDS_SERVER", "interbase");
  Attach();
  TData* procedures = Query("Procedures", {"PROCEDURE_NAME=ADD_ONE"});
  // This form has no PROCEDURE_PACKAGE column, and its catalog and schema come back null.
  EXPECT_EQ(StoreFieldNames(procedures),
            (TFieldNames{"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PROCEDURE_TYPE",
                    "IN_PARAMETERS", "OUT_PARAMETERS"}));
  EXPECT_EQ(StoreRows(procedures), (TTextRows{{"<null>", "<null>", "ADD_ONE", "PROCEDURE", "1", "1"}}));
  TData* parameters = Query("ProcedureParameters", {"PROCEDURE_NAME=ADD_ONE", "PARAM_NAME=A"});
  EXPECT_EQ(StoreFieldNames(parameters),
            (TFieldNames{"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME",
                    "POSITION", "DIRECTION", "DATA_TYPE", "DATA_SUBTYPE", "DATA_LENGTH",
                    "DATA_PRECISION", "DATA_SCALE"}));
  EXPECT_EQ(Columns(parameters, {"PROCEDURE_NAME", "PARAMETER_NAME", "DIRECTION"}),
            (TTextRows{{"ADD_ONE", "A", "IN"}}));
}

// Every restriction of every kind with values that would change the
// statement if they reached it as SQL: each runs and matches nothing.
TEST_F(MetaData, RestrictionValuesStayLiterals) {
  // Each kind is paired with every restriction that takes a name.
  const std::map<std::string, TFieldNames> kinds = {
      {"Tables", {"TABLE_NAME"}},
      {"Columns", {"TABLE_NAME", "COLUMN_NAME"}},
      {"Procedures", {"PROCEDURE_NAME", "PROCEDURE_PACKAGE"}},
      {"ProcedureParameters", {"PROCEDURE_NAME", "PARAM_NAME", "PROCEDURE_PACKAGE"}},
      {"Indexes", {"TABLE_NAME", "INDEX_NAME"}},
      {"IndexColumns", {"TABLE_NAME", "INDEX_NAME"}},
      {"Constraints", {"TABLE_NAME", "CONSTRAINT_NAME"}},
      {"ConstraintColumns", {"TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME"}},
      {"Roles", {"ROLE_NAME"}},
      {"Generators", {"GENERATOR_NAME"}},
  };
  // Each server form builds its own statements, so both are run.
  for (const char* server : {"firebird", "interbase"}) {
    ScopedEnv presented("IB_GDS_SERVER", server);
    Attach();
    for (const auto& [kind, names] : kinds)
      for (const std::string& name : names) {
        // Older servers have no packages: the restriction is not read.
        if (name == "PROCEDURE_PACKAGE" && std::string(server) == "interbase") continue;
        // One value holds a lone quote and the other would make an always-true condition if
        // spliced in. A run that does not throw and matches nothing shows each value was compared
        // as a literal name.
        for (const char* value : {"O'Brien", "x' OR '1'='1"}) {
          SCOPED_TRACE(std::string(server) + " " + kind + " " + name + "=" + value);
          TData* result = nullptr;
          ASSERT_NO_THROW(result = Query(kind, {name + "=" + value}));
          EXPECT_TRUE(StoreRows(result).empty());
        }
      }
  }
}

}  // namespace
