# The secrets test runs both real programs.
# Its support code (the stand-in client) uses the framework.
target_link_libraries(test_secrets PRIVATE framework)
add_dependencies(test_secrets marrowgate fennelport)
target_compile_definitions(test_secrets PRIVATE MARROWGATE_BIN="$<TARGET_FILE:marrowgate>"
  FENNELPORT_BIN="$<TARGET_FILE:fennelport>")
