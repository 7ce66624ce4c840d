// The sequence reader and builder, and the instance deallocator.
#include <gtest/gtest.h>

#include "python/Python_Classes.h"
#include "tests/python/PythonTestSupport.h"

namespace {

// One row of the reader table. Kind and Count are what TPythonSequence reports for the evaluated
// object, and FirstItem, when non-null, is the expected repr of item 0.
struct ReaderCase {
  const char* Expression;
  TPythonType Kind;
  Py_ssize_t Count;
  const char* FirstItem;  // repr of item 0, or null when there is none
};

// A single scalar (None, 5, 'text') reads as a one-item sequence. bytearray, memoryview and
// object() read as ptUnknown with no items. A MappingProxyType reads as ptDict, and its first item
// is the value 4.
const ReaderCase ReaderCases[] = {
    {"()", ptTuple, 0, nullptr},
    {"[]", ptList, 0, nullptr},
    {"{}", ptDict, 0, nullptr},
    {"None", ptNone, 1, "None"},
    {"5", ptLong, 1, "5"},
    {"'text'", ptUnicode, 1, "'text'"},
    {"(1, 2)", ptTuple, 2, "1"},
    {"[3, 4, 5]", ptList, 3, "3"},
    {"array.array('i', [7, 8])", ptArray, 2, "7"},
    {"(x * 2 for x in range(4))", ptIterator, 4, "0"},
    {"bytearray(b'ab')", ptUnknown, 0, nullptr},
    {"memoryview(b'ab')", ptUnknown, 0, nullptr},
    {"object()", ptUnknown, 0, nullptr},
    // Other containers are read as the list of what they give; a mapping by
    // its names.
    {"__import__('collections').deque([6, 7])", ptIterator, 2, "6"},
    {"{'a': 9, 'b': 8}.values()", ptIterator, 2, "9"},
    {"frozenset([5])", ptIterator, 1, "5"},
    {"__import__('types').MappingProxyType({'a': 4})", ptDict, 1, "4"},
};

// TestModule's result is not checked here; the call only makes sure the module exists before
// expressions are evaluated.
TEST(PythonSequence, ReaderCountsAndItemsByKind) {
  TestModule();
  for (const ReaderCase& c : ReaderCases) {
    SCOPED_TRACE(c.Expression);
    TPyRef object = Eval(c.Expression);
    TPythonSequence seq(object.Get());
    EXPECT_EQ(seq.Kind(), c.Kind);
    EXPECT_EQ(seq.Count(), c.Count);
    if (c.FirstItem) {
      TPyRef repr(PyObject_Repr(seq.GetItem(0)));
      EXPECT_EQ(PyObjectToStr(repr.Get()), c.FirstItem);
    }
  }
}

// Listing the generator after the reader is built gives nothing, yet item 2 is still 3. So the
// reader drains the generator at construction and keeps the items it read.
TEST(PythonSequence, ReaderConsumesAGeneratorAtCreation) {
  TPyRef gen = Eval("(x for x in [1, 2, 3])");
  TPythonSequence seq(gen.Get());
  TPyRef rest(PySequence_List(gen.Get()));
  EXPECT_EQ(PyList_GET_SIZE(rest.Get()), 0);
  EXPECT_EQ(PyLong_AsLong(seq.GetItem(2)), 3);
}

TEST(PythonSequence, DictionaryReaderGivesValuesInOrder) {
  // The keys are of mixed kinds (str, bytes, int, and a str holding a lone surrogate). The values
  // are still expected in insertion order, 1 to 4, and index 4, one past the end, gives null.
  TPyRef dict = Eval("{'b': 1, b'a': 2, 3: 3, '\\udce7': 4}");
  TPythonSequence seq(dict.Get());
  ASSERT_EQ(seq.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PyLong_AsLong(seq.GetItem(i)), i + 1);
  }
  EXPECT_EQ(seq.GetItem(4), nullptr);
}

std::string Repr(PyObject* object) {
  TPyRef repr(PyObject_Repr(object));
  return PyObjectToStr(repr.Get());
}

TEST(PythonSequence, BuilderShapes) {
  // CreateNew(kind, count, width): a tuple gets count Nones, a list asked for 0 items still holds
  // one None, and a dict starts empty whatever the count.
  EXPECT_EQ(Repr(TPythonSequence::CreateNew(ptTuple, 3, 0)->Object()), "(None, None, None)");
  EXPECT_EQ(Repr(TPythonSequence::CreateNew(ptList, 0, 0)->Object()), "[None]");
  EXPECT_EQ(Repr(TPythonSequence::CreateNew(ptDict, 2, 0)->Object()), "{}");
  // A width of 2 makes each of the 3 rows a 2-tuple. SetItem(1, 0, …) fills row 1, column 0.
  auto rows = TPythonSequence::CreateNew(ptTuple, 3, 2);
  rows->SetItem(1, 0, PyLong_FromLong(42));
  EXPECT_EQ(Repr(rows->Object()), "((None, None), (42, None), (None, None))");
}

TEST(PythonSequence, BuilderAddsAndNames) {
  auto list = TPythonSequence::CreateNew(ptList, 1, 0);
  // Add appends after the items made at creation: a list created with count 1 becomes [None, 1].
  list->Add(PyLong_FromLong(1));
  EXPECT_EQ(Repr(list->Object()), "[None, 1]");
  auto dict = TPythonSequence::CreateNew(ptDict, 1, 0);
  dict->SetNamedItem("x", PyLong_FromLong(2));
  EXPECT_EQ(Repr(dict->Object()), "{'x': 2}");
}

TEST(PythonSequence, BuilderRefusesOtherKindsAndFullContainers) {
  try {
    // ptBytes is not a kind the builder makes, so CreateNew throws with the message checked below.
    TPythonSequence::CreateNew(ptBytes, 1, 0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "unsupported seqence type");
  }
  auto tuple = TPythonSequence::CreateNew(ptTuple, 1, 0);
  // A tuple made with count 1 takes this one Add; the next Add is refused.
  tuple->Add(PyLong_FromLong(1));
  try {
    tuple->Add(PyLong_FromLong(2));  // past the end
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "cannot add an item to the tuple");
  }
  PyErr_Clear();
}

// A type whose native object calls into the interpreter while it is freed.
class TNoisyObject : public TPythonObject {
public:
  // While the object is freed, its destructor raises an AttributeError and clears it. Any error
  // pending before deallocation would be lost unless the deallocator keeps it aside.
  ~TNoisyObject() override {
    TPyRef missing(PyObject_GetAttrString(Py_None, "no_such_attribute"));
    PyErr_Clear();
  }
};

class TNoisyType : public TPythonObjectType {
public:
  TNoisyType() : TPythonObjectType(nullptr) {}
  TPythonObject* CreateObject() override { return new TNoisyObject(); }
  // The slots are filled before the base InitType readies the type. DeallocPythonInstance, the
  // deallocator under test, handles instances sized as TPythonInstance.
  bool InitType(PyObject* Argument) override {
    PyTypeObject* t = TypeObject();
    t->tp_name = KeepCString("interbase_test.noisy");
    t->tp_basicsize = sizeof(TPythonInstance);
    t->tp_flags = Py_TPFLAGS_DEFAULT;
    t->tp_dealloc = DeallocPythonInstance;
    return TPythonObjectType::InitType(Argument);
  }
};

TEST(PythonObjectLayer, DeallocationKeepsThePendingError) {
  // The type object lives on: the interpreter keeps references to readied types.
  static TNoisyType* type = new TNoisyType();
  // Ready() skips a second InitType when the test runs again in the same process.
  ASSERT_TRUE(type->Ready() || type->InitType(nullptr));
  TPythonObject* native = type->NewObject();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(Py_TYPE(native->PythonObject()), type->TypeObject());
  // The error is set before the reference drops, so it is pending while the destructor runs.
  PyErr_SetString(PyExc_ValueError, "pending");
  Py_DECREF(native->PythonObject());
  std::string text;
  // The ValueError set before the free must still be the pending error after the destructor raised
  // and cleared its own.
  EXPECT_EQ(TakeError(&text), "ValueError");
  EXPECT_EQ(text, "pending");
}

}  // namespace
