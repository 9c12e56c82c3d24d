# The front service's components, and the real program for the process tests.
target_link_libraries(test_front PRIVATE fennelport_core)
add_dependencies(test_front fennelport)
target_compile_definitions(test_front PRIVATE FENNELPORT_BIN="$<TARGET_FILE:fennelport>")
