# Runs tests/python under pytest with the built module first on the path and
# the stand-in client library named. The sanitizer tree preloads the
# sanitizer runtime (the interpreter is not built with it) and suppresses the
# interpreter's own leaks beside Firebird's. Compiled Python (with pytest's
# rewritten asserts, which it makes for Hypothesis' modules too) is kept under
# the build tree, not in the sources: compiling it again in every test process
# cost about a second each, several under the sanitizers. An environment that
# asks for no compiled Python (PYTHONDONTWRITEBYTECODE, set on some machines)
# is overruled here: with the prefix set, nothing compiled beside the sources
# is read either, and every process would compile pytest and Hypothesis anew.
# IB_TEST_TREE names the tree (normal, sanitizers): the times of a slow file's
# tests measured in it deal the file's shares (conftest.py).
set(pytest_env
  PYTHONPATH=$<TARGET_FILE_DIR:interbase>
  IB_TEST_GDS_PATH=${IB_TEST_GDS_PATH}
  IB_SOURCE_DIR=${IB_SOURCE_DIR}
  PYTHONPYCACHEPREFIX=${CMAKE_BINARY_DIR}/pycache
  PYTHONDONTWRITEBYTECODE=)
if(IB_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(asan_runtime ${sanitizer_runtime_dir}/libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  # The interpreter links no C++ run time: loaded only later, its exception
  # throw would be unknown to the sanitizer's interceptor, and the first C++
  # exception (the engine throws inside every attach) would stop the process.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
                  OUTPUT_VARIABLE cxx_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(READ ${IB_LSAN_SUPPRESSIONS} firebird_supp)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/lsan.supp python_supp)
  set(pytest_supp ${CMAKE_CURRENT_BINARY_DIR}/python-lsan.supp)
  file(WRITE ${pytest_supp} "${firebird_supp}${python_supp}")
  # The suppressions name the interpreter's allocator functions: an
  # interpreter without a symbol table (Debian's own is stripped) leaves its
  # exit-time allocations unnamed, and the Python tests then run without leak
  # checks (the layer tests and an interpreter with symbols still make them).
  execute_process(COMMAND ${Python3_EXECUTABLE} -c [=[
import os, sys, sysconfig
v = sysconfig.get_config_var
print(os.path.realpath(sys.executable))
if v("Py_ENABLE_SHARED"):
    print(os.path.join(v("LIBDIR"), v("INSTSONAME")))]=]
    OUTPUT_VARIABLE python_code_files OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" python_code_files "${python_code_files}")
  set(python_leak_checks "")
  foreach(file IN LISTS python_code_files)
    execute_process(COMMAND readelf -S --wide ${file} OUTPUT_VARIABLE sections ERROR_QUIET)
    if(NOT sections MATCHES "[.]symtab")
      message(NOTICE "${file} has no symbol table: the Python tests run without leak checks")
      set(python_leak_checks ":detect_leaks=0")
    endif()
  endforeach()
  list(APPEND pytest_env
    LD_PRELOAD=${asan_runtime}:${cxx_runtime}
    LSAN_OPTIONS=suppressions=${pytest_supp}:print_suppressions=0${python_leak_checks}
    PYTHONMALLOC=malloc
    IB_TEST_TREE=sanitizers)
  if(python_leak_checks AND TEST python)
    set_tests_properties(python PROPERTIES ENVIRONMENT "LSAN_OPTIONS=detect_leaks=0")
  endif()
else()
  # The install test builds the module once more, kept here between runs.
  list(APPEND pytest_env IB_TEST_PIP_BUILD_DIR=${CMAKE_BINARY_DIR}/pip-build IB_TEST_TREE=normal)
endif()
# One CTest test per test file, pytest_<name> for tests/python/test_<name>.py,
# so CTest runs the files side by side. The glob is checked again at every
# build: a new test file joins without an edit here. pytest captures at the
# level of sys.stdout and sys.stderr only: what the process itself writes
# (a sanitizer's report before it stops the process) reaches CTest's log.
file(GLOB pytest_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
# What CTest's first run (it has no measured times yet) starts first: the
# files that take longest, each with the number of CTest tests it is dealt
# into (pytest_<name>_<i>, each running a share of its tests dealt by their
# measured times, so that the shares take about as long, see conftest.py and
# share_times.json: a long file would else end the run alone), the
# processors each of those keeps busy (its own worker pool) and each one's
# cost. Later runs order by the times CTest measured.
set(pytest_slow
  build 1 4 100
  fork_bound 2 1 35
  exit_bound 1 1 40
  python_boundary 2 1 60
  fault_walk 1 4 30
  text_property 3 1 32
  autocommit_walk 1 4 25
  input_sizes 1 1 25
  charset_codes 4 1 25
  charset_characters 4 1 25
  charset_escapes 4 1 20
  param_kept_room 3 1 20
  every_road 2 1 20
  long_text_blobs 2 1 20
  charset_roads 1 1 20
  leak_loops 1 1 20
  turn_closes 1 1 20
  block_road 2 1 15)
foreach(file IN LISTS pytest_files)
  get_filename_component(stem ${file} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${stem})
  set(env "${pytest_env}")
  if(IB_SANITIZE AND name STREQUAL "text_property")
    # Run under Hypothesis, the interpreter ends with the module still held
    # and no longer reachable, and the leak check reports the module's own
    # objects (a fixed few, however many examples run). Its memory errors are
    # still caught; the every-road tests check the same roads for leaks.
    list(TRANSFORM env REPLACE "^(LSAN_OPTIONS=.*)$" "\\1:detect_leaks=0")
  endif()
  set(shares 1)
  set(properties "")
  list(FIND pytest_slow ${name} at)
  if(at GREATER_EQUAL 0)
    foreach(field shares processors cost)
      math(EXPR at "${at} + 1")
      list(GET pytest_slow ${at} ${field})
    endforeach()
    set(properties PROCESSORS ${processors} COST ${cost})
  endif()
  if(shares EQUAL 1)
    add_test(NAME pytest_${name}
             COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider --capture=sys ${file})
    set_tests_properties(pytest_${name} PROPERTIES ENVIRONMENT "${env}" ${properties})
  else()
    foreach(share RANGE 1 ${shares})
      add_test(NAME pytest_${name}_${share}
               COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider --capture=sys ${file})
      set_tests_properties(pytest_${name}_${share} PROPERTIES
                           ENVIRONMENT "${env};IB_TEST_SHARD=${share}/${shares}" ${properties})
    endforeach()
  endif()
endforeach()

# Each CPython from 3.9 up that the machine has.
include(${CMAKE_CURRENT_LIST_DIR}/interpreters.cmake)
