# Runs tests/python under pytest with the built module first on the path and
# the stand-in client library named. The sanitizer tree preloads the
# sanitizer runtime (the interpreter is not built with it) and suppresses the
# interpreter's own leaks beside Firebird's.
set(pytest_env
  PYTHONPATH=$<TARGET_FILE_DIR:interbase>
  IB_TEST_GDS_PATH=${IB_TEST_GDS_PATH}
  IB_SOURCE_DIR=${IB_SOURCE_DIR}
  PYTHONDONTWRITEBYTECODE=1)
if(IB_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The interpreter links no C++ run time: loaded only later, its exception
  # throw would be unknown to the sanitizer's interceptor, and the first C++
  # exception (the engine throws inside every attach) would stop the process.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
                  OUTPUT_VARIABLE cxx_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(READ ${IB_LSAN_SUPPRESSIONS} firebird_supp)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/lsan.supp python_supp)
  set(pytest_supp ${CMAKE_CURRENT_BINARY_DIR}/python-lsan.supp)
  file(WRITE ${pytest_supp} "${firebird_supp}${python_supp}")
  list(APPEND pytest_env
    LD_PRELOAD=${asan_runtime}:${cxx_runtime}
    LSAN_OPTIONS=suppressions=${pytest_supp}:print_suppressions=0
    PYTHONMALLOC=malloc)
else()
  # The install test builds the module once more, kept here between runs.
  list(APPEND pytest_env IB_TEST_PIP_BUILD_DIR=${CMAKE_BINARY_DIR}/pip-build)
endif()
add_test(NAME pytest
         COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(pytest PROPERTIES ENVIRONMENT "${pytest_env}")

# Each CPython from 3.9 up that the machine has.
include(${CMAKE_CURRENT_LIST_DIR}/interpreters.cmake)
