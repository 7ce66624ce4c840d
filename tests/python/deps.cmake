# The object-layer tests embed the interpreter the module is built for.
find_package(Python3 REQUIRED COMPONENTS Development.Embed)
target_link_libraries(test_python PRIVATE Python3::Python)
# In sanitizer builds the binary carries the interpreter's leak suppressions.
if(IB_SANITIZE)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/python/lsan.supp python_lsan_text)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/python-generated/PythonLeakSuppressions.h
       CONTENT "// Generated from tests/python/lsan.supp.\nstatic const char kPythonLeakSuppressions[] = R\"supp(@python_lsan_text@)supp\";\n"
       @ONLY)
  target_include_directories(test_python PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/python-generated)
  target_compile_definitions(test_python PRIVATE IB_HAVE_PYTHON_LEAK_SUPPRESSIONS)
endif()
