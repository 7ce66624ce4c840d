# The stand-in client and test databases; fake client libraries.
target_link_libraries(test_interbase PRIVATE ib_testdb)
include(${CMAKE_CURRENT_LIST_DIR}/fakeclients/FakeClients.cmake)
