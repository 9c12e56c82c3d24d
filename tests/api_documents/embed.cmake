# The marrowgate tests run the real program; fennelport's documents are
# packaged into the test program itself and served through the framework's
# document routes, as fennelport's program packages them.
add_dependencies(test_api_documents marrowgate)
target_compile_definitions(test_api_documents PRIVATE MARROWGATE_BIN="$<TARGET_FILE:marrowgate>")
file(GLOB_RECURSE FENNELPORT_DOCUMENTS RELATIVE ${CMAKE_SOURCE_DIR}/config/fennelport CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/config/fennelport/openapi/*
  ${CMAKE_SOURCE_DIR}/config/fennelport/META-INF/*)
set(FENNELPORT_DOCUMENTS_EMBED "")
foreach(f IN LISTS FENNELPORT_DOCUMENTS)
  list(APPEND FENNELPORT_DOCUMENTS_EMBED "${f}=${CMAKE_SOURCE_DIR}/config/fennelport/${f}")
endforeach()
embed_resources(TARGET test_api_documents NAME fennelport_documents FILES ${FENNELPORT_DOCUMENTS_EMBED})
