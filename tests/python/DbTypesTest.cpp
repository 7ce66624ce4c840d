// What Python code cannot reach of the type objects and special numbers: the
// unpublished specific type, the kinds of the module's objects, and the time
// converters that the first import registers.
#include <gtest/gtest.h>

#include "interbase/IBCDataTypeMap.h"
#include "python/Python_DataTypeMap.h"
#include "python/Python_DbTypes.h"
#include "tests/python/PythonTestSupport.h"

namespace {

TEST(PythonDbTypes, SpecificTypeIsReadyButCannotBeCalled) {
  ASSERT_NE(TestModule(), nullptr);
  TPythonObjectType* specific = ModuleTypeInstance()->TypeClass(TPythonTypeSlot::Specific);
  ASSERT_NE(specific, nullptr);
  PyTypeObject* type = specific->TypeObject();
  EXPECT_STREQ(type->tp_name, "interbase.specific");
  EXPECT_EQ(type->tp_basicsize, 408);
  TPyRef instance(PyObject_CallObject(reinterpret_cast<PyObject*>(type), nullptr));
  EXPECT_FALSE(instance);
  EXPECT_EQ(TakeError(), "TypeError");
}

TEST(PythonDbTypes, KindsOfTheModulesObjects) {
  PyObject* module = TestModule();
  ASSERT_NE(module, nullptr);
  const struct {
    const char* Attribute;
    TPythonType Kind;
  } cases[] = {
      {"STRING", ptDbType}, {"SPECIFIC", ptDbType}, {"NaN", ptNaN}, {"Infinity", ptInfinity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Attribute);
    TPyRef object(PyObject_GetAttrString(module, c.Attribute));
    ASSERT_TRUE(object);
    EXPECT_EQ(static_cast<int>(GetPythonKind(object.Get())), static_cast<int>(c.Kind));
  }
  TPyRef infinity(PyObject_GetAttrString(module, "Infinity"));
  TPyRef negative(PyNumber_Negative(infinity.Get()));
  EXPECT_EQ(negative.Get(), ModuleInstance()->NegInfinityObject());
  EXPECT_EQ(GetPythonKind(negative.Get()), ptNegInfinity);
}

TEST(PythonDbTypes, FirstImportRegistersTimeConvertersOnce) {
  ASSERT_NE(TestModule(), nullptr);
  const TOnDemandConverter* converter =
      IBCConverterManager->GetOnDemandConverter(dtPyTime, dtString);
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(converter->GetDataConverter, TPythonDataConverters::PyTimeToString);
  EXPECT_NE(IBCConverterManager->GetOnDemandConverter(dtWideString, dtPyTimeStamp), nullptr);
  // A later first import (after one that failed) finds them there.
  EXPECT_NO_THROW(RegisterPythonConverters());
}

}  // namespace
