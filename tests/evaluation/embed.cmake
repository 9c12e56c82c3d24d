# The evaluation tests run the real program against the downstream stand-in.
add_dependencies(test_evaluation marrowgate downstream-standin)
target_compile_definitions(test_evaluation PRIVATE MARROWGATE_BIN="$<TARGET_FILE:marrowgate>")
# test_support's stand-in helper uses the framework: link it after test_support.
target_link_libraries(test_evaluation PRIVATE framework)
