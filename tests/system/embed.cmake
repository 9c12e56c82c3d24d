# The whole system: the real fennelport in front of the real marrowgate.
target_link_libraries(test_system PRIVATE framework)
add_dependencies(test_system marrowgate fennelport)
target_compile_definitions(test_system PRIVATE MARROWGATE_BIN="$<TARGET_FILE:marrowgate>"
  FENNELPORT_BIN="$<TARGET_FILE:fennelport>")
