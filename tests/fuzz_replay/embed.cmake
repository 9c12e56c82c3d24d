# Included by tests/CMakeLists.txt after test_fuzz_replay is made.
target_link_libraries(test_fuzz_replay PRIVATE fennelport_core)
