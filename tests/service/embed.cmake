# The process tests run the real program.
add_dependencies(test_service marrowgate)
target_compile_definitions(test_service PRIVATE MARROWGATE_BIN="$<TARGET_FILE:marrowgate>")
