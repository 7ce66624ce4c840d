# The Firebird 5 test engine: the PyPI package firebird-embedded (client,
# embedded engine, zone data), installed once into the build tree and kept
# there. IB_FIREBIRD5_RUNTIME is its runtime directory, for FIREBIRD and
# LD_LIBRARY_PATH of the tests that run on it.
option(IB_FIREBIRD5_TESTS "Build and run the tests on a Firebird 5 client and engine" ON)
set(IB_FIREBIRD5_PACKAGE "firebird-embedded==5.0.4.4")
set(fb5_target ${PROJECT_BINARY_DIR}/firebird5)
set(fb5_stamp ${fb5_target}/installed-${IB_FIREBIRD5_PACKAGE})
set(IB_FIREBIRD5_RUNTIME ${fb5_target}/firebird/embedded/runtime CACHE INTERNAL
    "The Firebird 5 client and engine for tests")
if(IB_FIREBIRD5_TESTS AND NOT EXISTS ${fb5_stamp})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  message(STATUS "Installing ${IB_FIREBIRD5_PACKAGE} into ${fb5_target}")
  file(REMOVE_RECURSE ${fb5_target})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PIP_ROOT_USER_ACTION=ignore PIP_DISABLE_PIP_VERSION_CHECK=1
            ${Python3_EXECUTABLE} -m pip install --quiet --no-deps --target ${fb5_target}
            ${IB_FIREBIRD5_PACKAGE}
    RESULT_VARIABLE fb5_result)
  if(NOT fb5_result EQUAL 0 OR NOT EXISTS ${IB_FIREBIRD5_RUNTIME}/libfbclient.so.2)
    message(FATAL_ERROR "pip could not install ${IB_FIREBIRD5_PACKAGE}; "
                        "configure with -DIB_FIREBIRD5_TESTS=OFF to build without those tests")
  endif()
  file(TOUCH ${fb5_stamp})
endif()
