// What each argument form of "addtypecast" asks of a db object (a recording
// double), and the rules a connection keeps for it against the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "python/Python_Connection.h"
#include "python/Python_TypeCasts.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Exceptions.h"
#include "tests/python/PythonTestSupport.h"
#include "typemap/CRDataTypeMap.h"

namespace {

// Notes every typecast call as "code>type/length" or "name>type/length";
// refuses the column name "REFUSED" as the type mapping would.
class TRecordingDbObject : public TPythonDbObject {
public:
  void AddTypeCast(uint16_t DbType, uint16_t DataType, int32_t Length) override {
    Calls.push_back(Call(std::to_string(DbType), DataType, Length));
  }
  void AddTypeCast(const char* Name, uint16_t DataType, int32_t Length) override {
    if (std::string(Name) == "REFUSED") throw Exception("rule refused");
    Calls.push_back(Call(Name, DataType, Length));
  }
  TPythonTextCodec TypeCastNameCodec() const override { return Codec; }

  std::vector<std::string> Calls;
  // The connection's set, which a column name is written in.
  TPythonTextCodec Codec;

private:
  static std::string Call(const std::string& What, uint16_t DataType, int32_t Length) {
    return What + ">" + std::to_string(DataType) + "/" + std::to_string(Length);
  }
};

// A new reference to the value of an expression that may name the module.
TPyRef EvalWithModule(const std::string& Expression) { return Eval(Expression, TestModule()); }

struct TParseCase {
  const char* Args;  // the positional arguments, as a tuple expression
  std::vector<std::string> Calls;
  const char* Error;  // "class: text", or empty when it succeeds
};

std::ostream& operator<<(std::ostream& Stream, const TParseCase& Case) {
  return Stream << "addtypecast" << Case.Args;
}

// The outcome of one call of the parser: the class and text of its error.
std::string ParseOutcome(TRecordingDbObject& Object, PyObject* Args) {
  TPyRef result(ParseTypeCastArgs(Object, Args));
  std::string text;
  const std::string error = TakeError(&text);
  if (result) {
    EXPECT_EQ(result.Get(), Py_None);
    EXPECT_EQ(error, "");
    return {};
  }
  return error + ": " + text;
}

const char* const InvalidPython = "interbase.ProgrammingError: invalid python type";
const char* const InvalidDatabase = "interbase.ProgrammingError: invalid database type";
const char* const IncorrectArgument = "interbase.ProgrammingError: incorrect argument type";
const char* const IncorrectNumber = "interbase.ProgrammingError: incorrect number of arguments";

class PythonTypeCastParse : public ::testing::TestWithParam<TParseCase> {};

TEST_P(PythonTypeCastParse, MakesTheCallsOfEachForm) {
  ASSERT_NE(TestModule(), nullptr);
  TPyRef args(EvalWithModule(GetParam().Args));
  ASSERT_TRUE(args);
  TRecordingDbObject object;
  EXPECT_EQ(ParseOutcome(object, args.Get()), GetParam().Error);
  EXPECT_EQ(object.Calls, GetParam().Calls);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PythonTypeCastParse,
    ::testing::Values(
        TParseCase{"(412, str)", {"412>1/-1"}, ""},
        TParseCase{"(interbase.STRING, str)", {"412>1/-1", "413>1/-1", "417>1/-1"}, ""},
        TParseCase{"(interbase.ROWID, str)", {}, ""},
        TParseCase{"(type(interbase.STRING)(), str)", {}, ""},
        TParseCase{"((412, 413), 100)", {"412>1/100", "413>1/100"}, ""},
        TParseCase{"([402, 'N'], int)", {"402>10/-1", "N>10/-1"}, ""},
        TParseCase{"('AMOUNT', float)", {"AMOUNT>16/-1"}, ""},
        TParseCase{"({'A': int, 'B': str},)", {"A>10/-1", "B>1/-1"}, ""},
        TParseCase{"({'A': 5, 403: bool}, None)", {"A>1/5", "403>26/-1"}, ""},
        // The targets: the data type each Python type is written in.
        TParseCase{"({'A': bytes, 'B': type(interbase.Binary(b''))},)",
                   {"A>27/-1", "B>27/-1"}, ""},
        TParseCase{"({'D': datetime.date, 'T': datetime.time, 'S': datetime.datetime},)",
                   {"D>21/-1", "T>22/-1", "S>24/-1"}, ""},
        TParseCase{"(412, 1)", {"412>1/1"}, ""},
        TParseCase{"(412, 32765)", {"412>1/32765"}, ""},
        // Refused targets.
        TParseCase{"(412,)", {}, InvalidPython},
        TParseCase{"(412, None)", {}, InvalidPython},
        TParseCase{"(412, 3.5)", {}, InvalidPython},
        TParseCase{"(412, True)", {}, InvalidPython},
        TParseCase{"(412, list)", {}, InvalidPython},
        TParseCase{"(412, type)", {}, InvalidPython},
        TParseCase{"(412, 0)", {}, InvalidPython},
        TParseCase{"(412, 32766)", {}, InvalidPython},
        TParseCase{"(412, 10**6)", {}, InvalidPython},
        TParseCase{"(412, -2**70)", {}, InvalidPython},
        TParseCase{"(1.5,)", {}, InvalidPython},
        TParseCase{"({'A': int, 'B': list},)", {}, InvalidPython},
        // Refused codes: 16 bits, and known to the catalogue.
        TParseCase{"(999, str)", {}, InvalidDatabase},
        TParseCase{"(412 + 65536, str)", {}, InvalidDatabase},
        TParseCase{"(-1, str)", {}, InvalidDatabase},
        TParseCase{"(2**70, str)", {}, InvalidDatabase},
        TParseCase{"({0: str},)", {}, InvalidDatabase},
        // Refused items: every item is read before any rule is asked for.
        TParseCase{"(1.5, str)", {}, IncorrectArgument},
        TParseCase{"(True, str)", {}, IncorrectArgument},
        TParseCase{"(interbase.NaN, str)", {}, IncorrectArgument},
        TParseCase{"((412, 'X', 1.5), str)", {}, IncorrectArgument},
        TParseCase{"({None: str},)", {}, IncorrectArgument},
        TParseCase{"('A\\x00B', str)", {}, IncorrectArgument},
        TParseCase{"((), str)", {}, ""},
        TParseCase{"()", {}, IncorrectNumber},
        TParseCase{"(412, str, 1)", {}, IncorrectNumber},
        // The type mapping's refusal stops the form (a real object's rules
        // take the ones before back: PythonConnectionTypeCast).
        TParseCase{"(('A', 'REFUSED', 'B'), str)", {"A>1/-1"},
                   "interbase.IBCOperationalError: rule refused"}));

// A column name is written in the connection's set, as a column's name is
// held there: an escape as its byte where the set takes any byte; a
// character the set cannot write refuses the name, naming it.
TEST(PythonTypeCastArgs, ANameIsWrittenInTheConnectionsSet) {
  ASSERT_NE(TestModule(), nullptr);
  struct {
    const char* Charset;
    const char* Args;
    std::vector<std::string> Calls;
    const char* Error;
  } const cases[] = {
      {"UTF8", "('Gr\\u00f6\\u00dfe', str)", {"Gr\xc3\xb6\xc3\x9f" "e>1/-1"}, ""},
      {"WIN1252", "('Gr\\u00f6\\u00dfe', str)", {"Gr\xf6\xdf" "e>1/-1"}, ""},
      {"NONE", "('A\\udc80', str)", {"A\x80>1/-1"}, ""},
      {"UTF8", "('\\ud800', str)", {},
       "interbase.IBCOperationalError: in the typecast name '\\ud800', the character"},
      {"WIN1252", "(('A', '\\u0100', 'B'), str)", {},
       "interbase.IBCOperationalError: in the typecast name '\xc4\x80', the character"},
  };
  for (const auto& c : cases) {
    TPyRef args(EvalWithModule(c.Args));
    ASSERT_TRUE(args) << TakeError();
    TRecordingDbObject object;
    object.Codec = PythonTextCodec(c.Charset, false);
    const std::string outcome = ParseOutcome(object, args.Get());
    EXPECT_EQ(outcome.substr(0, std::strlen(c.Error)), c.Error) << c.Charset << " " << c.Args;
    EXPECT_EQ(object.Calls, c.Calls) << c.Charset << " " << c.Args;
  }
}

// A connection open on the process's database through the stand-in.
class PythonConnectionTypeCast : public ::testing::Test {
protected:
  void SetUp() override {
    instance_ = OpenTestConnection();
    ASSERT_TRUE(instance_) << TakeError();
  }

  // Calls a method of the instance with arguments evaluated from Args;
  // the error's class and text, or empty.
  std::string CallMethod(const char* Name, const std::string& Args) {
    TPyRef method(PyObject_GetAttrString(instance_.Get(), Name));
    TPyRef args(EvalWithModule(Args));
    TPyRef result(PyObject_Call(method.Get(), args.Get(), nullptr));
    std::string text;
    const std::string error = TakeError(&text);
    return result ? error : error + ": " + text;
  }

  TCRMapRules& Rules() {
    return *NativeConnection(instance_.Get())->InternalConnection()->GetMapRules();
  }

  TPyRef instance_;
};

TEST_F(PythonConnectionTypeCast, RulesKeepTheOrderTheyCameInAndTheFirstWins) {
  EXPECT_EQ(CallMethod("addtypecast", "(interbase.NUMBER, str)"), "");
  EXPECT_EQ(CallMethod("addtypecast", "((403, 'AMOUNT'), 7)"), "");
  ASSERT_EQ(Rules().Count(), 10);
  for (int i = 0; i < 8; ++i) {
    const TCRMapRule* rule = Rules().GetItem(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(rule->DBType, 401 + i);
    EXPECT_EQ(rule->FieldName, "");
    EXPECT_EQ(rule->FieldType, dtString);
    EXPECT_EQ(rule->FieldLength, -1);
    EXPECT_EQ(rule->FieldScale, -1);
    EXPECT_EQ(rule->DBLengthMin, -1);
    EXPECT_EQ(rule->DBLengthMax, -1);
    EXPECT_EQ(rule->DBScaleMin, -1);
    EXPECT_EQ(rule->DBScaleMax, -1);
    EXPECT_TRUE(rule->IgnoreErrors);
    EXPECT_EQ(rule->Format, "");
  }
  const TCRMapRule* named = Rules().GetItem(9);
  EXPECT_EQ(named->FieldName, "AMOUNT");
  EXPECT_EQ(named->DBType, 0);
  EXPECT_EQ(named->FieldLength, 7);
  // 403 came twice: the rule added first applies.
  const TCRMapRule* integer = Rules().DetectDBTypeMapRule(403, 4, 0);
  ASSERT_NE(integer, nullptr);
  EXPECT_EQ(integer->FieldLength, -1);
  EXPECT_EQ(Rules().DetectFieldNameMapRule("amount", 406, 8, 0), named);
}

// A refused call adds no rule, whether the parser or the type mapping
// refuses it; the rules made before stay.
TEST_F(PythonConnectionTypeCast, ARefusedCallAddsNoRule) {
  EXPECT_EQ(CallMethod("addtypecast", "(403, datetime.date)"), "");
  EXPECT_EQ(CallMethod("addtypecast", "((412, 'X', 1.5), datetime.date)"), IncorrectArgument);
  // A column rule needs a name: the type mapping refuses the empty one.
  EXPECT_EQ(CallMethod("addtypecast", "((412, 'X', ''), str)"),
            "interbase.IBCOperationalError: Database type is not defined");
  ASSERT_EQ(Rules().Count(), 1);
  EXPECT_EQ(Rules().GetItem(0)->DBType, 403);
  EXPECT_EQ(Rules().GetItem(0)->FieldType, dtDate);
  EXPECT_EQ(CallMethod("cleartypecast", "()"), "");
  EXPECT_EQ(Rules().Count(), 0);
  EXPECT_EQ(NativeConnection(instance_.Get())->TypeCastBase, 0);
  EXPECT_EQ(CallMethod("addtypecast", "(412, str)"), "");
  EXPECT_EQ(Rules().Count(), 1);
}

}  // namespace
