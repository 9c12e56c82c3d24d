# The probe service that the console tests start with a pipe nobody reads as its output.
add_executable(log_probe ${CMAKE_CURRENT_SOURCE_DIR}/log/probe/main.cc)
target_link_libraries(log_probe PRIVATE framework)
embed_resources(TARGET log_probe NAME log_probe FILES
  application.yml=${CMAKE_CURRENT_SOURCE_DIR}/log/probe/application.yml)
add_dependencies(test_log log_probe)
target_compile_definitions(test_log PRIVATE LOG_PROBE="$<TARGET_FILE:log_probe>")
# A program that logs lines and ends, for the tests of what reaches a pipe.
add_executable(log_lines_probe ${CMAKE_CURRENT_SOURCE_DIR}/log/lines_probe/main.cc)
target_link_libraries(log_lines_probe PRIVATE framework)
add_dependencies(test_log log_lines_probe)
target_compile_definitions(test_log PRIVATE LOG_LINES_PROBE="$<TARGET_FILE:log_lines_probe>")
