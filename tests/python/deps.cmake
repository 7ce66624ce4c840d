# The object-layer tests embed the interpreter the module is built for.
find_package(Python3 REQUIRED COMPONENTS Development.Embed)
target_link_libraries(test_python PRIVATE Python3::Python)
# The connection tests attach through the stand-in client to test databases.
target_link_libraries(test_python PRIVATE ib_testdb)
# In sanitizer builds the binary carries the interpreter's leak suppressions.
if(IB_SANITIZE)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/python/lsan.supp python_lsan_text)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/python-generated/PythonLeakSuppressions.h
       CONTENT "// Generated from tests/python/lsan.supp.\nstatic const char kPythonLeakSuppressions[] = R\"supp(@python_lsan_text@)supp\";\n"
       @ONLY)
  target_include_directories(test_python PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/python-generated)
  target_compile_definitions(test_python PRIVATE IB_HAVE_PYTHON_LEAK_SUPPRESSIONS)
endif()

# The time converters keep off the interpreter: their tests are a program of
# their own that links no libpython.
file(GLOB python_converter_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/converters/*.cpp)
add_executable(test_python_converters ${python_converter_tests})
target_link_libraries(test_python_converters PRIVATE ib_python_converters GTest::gtest_main)
add_test(NAME python_converters COMMAND test_python_converters)
