# The probe service that the console tests start with a pipe nobody reads as its output.
add_executable(log_probe ${CMAKE_CURRENT_SOURCE_DIR}/log/probe/main.cc)
target_link_libraries(log_probe PRIVATE framework)
embed_resources(TARGET log_probe NAME log_probe FILES
  application.yml=${CMAKE_CURRENT_SOURCE_DIR}/log/probe/application.yml)
add_dependencies(test_log log_probe)
target_compile_definitions(test_log PRIVATE LOG_PROBE="$<TARGET_FILE:log_probe>")
