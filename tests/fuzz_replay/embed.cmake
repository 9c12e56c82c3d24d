# Included by tests/CMakeLists.txt after test_fuzz_replay is made: fennelport's
# target is replayed too when fennelport is part of the build.
if(TARGET fennelport_core)
  target_link_libraries(test_fuzz_replay PRIVATE fennelport_core)
  target_compile_definitions(test_fuzz_replay PRIVATE FUZZ_WITH_FENNELPORT=1)
endif()
