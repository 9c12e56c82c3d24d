# embed_resources(TARGET <lib> NAME <registry> FILES <virtual-path>=<file> ...)
# Puts the files' bytes in the binary (.incbin) and registers them under their
# virtual paths, so a program finds its packaged files from any working folder.
function(embed_resources)
  cmake_parse_arguments(E "" "TARGET;NAME" "FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${E_NAME}.cpp)
  set(asm "")
  set(table "")
  set(deps "")
  set(i 0)
  foreach(entry IN LISTS E_FILES)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} vpath)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${entry}" ${start} -1 file)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND deps "${file}")
    set(sym "embedded_${E_NAME}_${i}")
    string(APPEND asm "    \".section .rodata.${sym},\\\"a\\\"\\n\"\n")
    string(APPEND asm "    \".balign 16\\n.global ${sym}_begin\\n${sym}_begin:\\n\"\n")
    string(APPEND asm "    \".incbin \\\"${file}\\\"\\n\"\n")
    string(APPEND asm "    \".global ${sym}_end\\n${sym}_end:\\n.byte 0\\n.previous\\n\"\n")
    string(APPEND table "extern \"C\" const char ${sym}_begin[];\nextern \"C\" const char ${sym}_end[];\n")
    string(APPEND entries "    {\"${vpath}\", std::string_view(${sym}_begin, static_cast<std::size_t>(${sym}_end - ${sym}_begin))},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  set(content "// Generated: packaged files of ${E_NAME}.\n#include \"framework/resources.hpp\"\n\n__asm__(\n${asm});\n\n${table}\nnamespace {\nconst framework::resources::Registration registration{{\n${entries}}};\n}\n")
  file(GENERATE OUTPUT ${out} CONTENT "${content}")
  target_sources(${E_TARGET} PRIVATE ${out})
  set_property(SOURCE ${out} APPEND PROPERTY OBJECT_DEPENDS ${deps})
endfunction()

# embed_swagger_ui(TARGET <executable>)
# Packages the API page's assets from the swagger-ui-dist npm package
# (third_party/swagger-ui-dist, installed by scripts/setup.sh) under
# "swagger-ui/". The page itself and its initializer are made at run time.
# Embed into the executable: a registration inside a static library would be
# dropped by the linker.
function(embed_swagger_ui)
  cmake_parse_arguments(S "" "TARGET" "" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/third_party/swagger-ui-dist)
  set(assets swagger-ui.css index.css favicon-32x32.png favicon-16x16.png
    swagger-ui-bundle.js swagger-ui-standalone-preset.js oauth2-redirect.html)
  set(files "")
  foreach(asset IN LISTS assets)
    # A program without them would answer /swagger-ui with a broken page: refuse to build it.
    if(NOT EXISTS ${dir}/${asset})
      message(FATAL_ERROR "The API page's assets are missing (${dir}/${asset} not found), needed by ${S_TARGET}. "
        "Run scripts/setup.sh to install them, then configure again.")
    endif()
    list(APPEND files "swagger-ui/${asset}=${dir}/${asset}")
  endforeach()
  string(MAKE_C_IDENTIFIER "swagger_ui_${S_TARGET}" name)
  embed_resources(TARGET ${S_TARGET} NAME ${name} FILES ${files})
endfunction()
