# The object-layer tests embed the interpreter the module is built for.
find_package(Python3 REQUIRED COMPONENTS Development.Embed)
target_link_libraries(test_python PRIVATE Python3::Python)
# The connection tests attach through the stand-in client, which also makes
# their databases (so its engine keeps its own lock directory).
target_compile_definitions(test_python PRIVATE IB_TEST_GDS_PATH="$<TARGET_FILE:ib_gds>")
add_dependencies(test_python ib_gds)
# In sanitizer builds the binary carries the interpreter's leak suppressions
# and those of the engine it runs through the stand-in.
if(IB_SANITIZE)
  file(READ ${IB_LSAN_SUPPRESSIONS} firebird_lsan_text)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/python/lsan.supp python_lsan_text)
  string(PREPEND python_lsan_text "${firebird_lsan_text}")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/python-generated/PythonLeakSuppressions.h
       CONTENT "// Generated from tests/support/lsan.supp and tests/python/lsan.supp.\nstatic const char kPythonLeakSuppressions[] = R\"supp(@python_lsan_text@)supp\";\n"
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
