# Fake client libraries, one per kind, beside the test program; the tests
# find them in IB_FAKE_CLIENT_DIR as fake_<kind>.so.
foreach(kind BARE FIREBIRD LONG_VERSION V6_10 MASTER_NONE MASTER_RAISES)
  string(TOLOWER ${kind} name)
  add_library(ib_fake_${name} MODULE ${CMAKE_CURRENT_LIST_DIR}/FakeClient.cpp)
  target_compile_definitions(ib_fake_${name} PRIVATE FAKE_${kind})
  set_target_properties(ib_fake_${name} PROPERTIES
    PREFIX "" OUTPUT_NAME fake_${name}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/interbase
    CXX_VISIBILITY_PRESET hidden)
  add_dependencies(test_interbase ib_fake_${name})
endforeach()
target_compile_definitions(test_interbase PRIVATE
  IB_FAKE_CLIENT_DIR="${PROJECT_BINARY_DIR}/tests/interbase")
