# Every CPython from 3.9 up that the machine has (under pyenv or on the path)
# builds the module, imports it, connects, inserts and fetches: the CTest
# tests cpython_<version>. The interpreter of this tree runs the module the
# tree built; another one gets python/ compiled for it over this tree's
# libraries (tests/python/interpreters/). An absent version is skipped with
# a message. The sanitizer tree leaves this to the normal one: its libraries
# need the sanitizer runtime in the interpreter.
if(NOT IB_SANITIZE)
  set(try_interpreter ${CMAKE_CURRENT_LIST_DIR}/interpreters/try_interpreter.py)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${try_interpreter} --list
                  OUTPUT_VARIABLE found_versions OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" found_versions "${found_versions}")
  set(cpython_versions 3.9 3.10 3.11 3.12 3.13 ${found_versions})
  list(REMOVE_DUPLICATES cpython_versions)

  # The tree's layer libraries as imported targets, each linking the one below.
  set(layers_text "set(IB_SOURCE_DIR \"${IB_SOURCE_DIR}\")\nset(IB_TOP_LAYER ${IB_TOP_LAYER})\n")
  set(below "Threads::Threads;${CMAKE_DL_LIBS}")
  foreach(layer IN LISTS IB_LAYERS)
    if(TARGET ib_${layer} AND NOT layer STREQUAL "python")
      string(APPEND layers_text
        "add_library(ib_${layer} STATIC IMPORTED)\n"
        "set_target_properties(ib_${layer} PROPERTIES\n"
        "  IMPORTED_LOCATION \"$<TARGET_FILE:ib_${layer}>\"\n"
        "  INTERFACE_INCLUDE_DIRECTORIES \"${IB_SOURCE_DIR}\"\n"
        "  INTERFACE_LINK_LIBRARIES \"${below}\")\n")
      set(below ib_${layer})
    endif()
  endforeach()
  set(layers_file ${CMAKE_BINARY_DIR}/interpreters/layers.cmake)
  file(GENERATE OUTPUT ${layers_file} CONTENT "${layers_text}")

  foreach(version IN LISTS cpython_versions)
    add_test(NAME cpython_${version}
             COMMAND ${Python3_EXECUTABLE} ${try_interpreter} ${version}
                     --tree-module $<TARGET_FILE_DIR:interbase>
                     --work ${CMAKE_BINARY_DIR}/interpreters/${version}
                     --layers ${layers_file}
                     --generator ${CMAKE_GENERATOR}
                     --compiler ${CMAKE_CXX_COMPILER}
                     "--launcher=${CMAKE_CXX_COMPILER_LAUNCHER}")
    set_tests_properties(cpython_${version} PROPERTIES
      ENVIRONMENT "IB_TEST_GDS_PATH=${IB_TEST_GDS_PATH};PYTHONPYCACHEPREFIX=${CMAKE_BINARY_DIR}/pycache;PYTHONDONTWRITEBYTECODE=;IB_WERROR=${IB_WERROR}"
      SKIP_RETURN_CODE 77 PROCESSORS 2
      # Each compiles python/ once more: started early in CTest's first run.
      COST 50)
  endforeach()
endif()
