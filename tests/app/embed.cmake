# The probe service that the lifecycle tests start as a child process.
add_executable(lifecycle_probe ${CMAKE_CURRENT_SOURCE_DIR}/app/probe/main.cc)
target_link_libraries(lifecycle_probe PRIVATE framework)
embed_resources(TARGET lifecycle_probe NAME lifecycle_probe FILES
  application.yml=${CMAKE_CURRENT_SOURCE_DIR}/app/probe/application.yml)
add_dependencies(test_app lifecycle_probe)
target_compile_definitions(test_app PRIVATE LIFECYCLE_PROBE="$<TARGET_FILE:lifecycle_probe>")
