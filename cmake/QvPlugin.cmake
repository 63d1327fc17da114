# qv_add_plugin(NAME <name> FRAME <frame library> GENERATION <1|2>
#               SOURCES <files...> [LIBRARIES <libs...>] [TEST_ONLY])
#
# Declares one plug-in: a shared library named <name>.qvm (Windows) or
# <name>.so (Linux) in ${QV_PLUGIN_DIR}, linked against one frame library.
# Only the entries of its generation are exported: `main` for the first,
# `getModuleProperties` and `makeModule` for the second. TEST_ONLY plug-ins
# land in ${QV_TEST_PLUGIN_DIR} instead and are not part of the product.
function(qv_add_plugin)
  cmake_parse_arguments(P "TEST_ONLY" "NAME;FRAME;GENERATION" "SOURCES;LIBRARIES" ${ARGN})
  set(output_dir ${QV_PLUGIN_DIR})
  if(P_TEST_ONLY)
    set(output_dir ${QV_TEST_PLUGIN_DIR})
  endif()
  add_library(${P_NAME} MODULE ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_FRAME} ${P_LIBRARIES})
  set_target_properties(${P_NAME} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    RUNTIME_OUTPUT_DIRECTORY ${output_dir})
  if(WIN32)
    set_target_properties(${P_NAME} PROPERTIES SUFFIX ".qvm")
    target_sources(${P_NAME} PRIVATE ${QV_CMAKE_DIR}/exports_gen${P_GENERATION}.def)
    if(NOT P_TEST_ONLY)
      # The shipped file carries no debug sections; they go to <name>.qvm.debug
      # beside it, which a debugger finds through the debug link.
      set(shipped $<TARGET_FILE:${P_NAME}>)
      add_custom_command(TARGET ${P_NAME} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${shipped} ${shipped}.debug
        COMMAND ${CMAKE_STRIP} --strip-unneeded ${shipped}
        COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${shipped}.debug ${shipped}
        VERBATIM)
    endif()
  else()
    set_target_properties(${P_NAME} PROPERTIES SUFFIX ".so")
    # The frame and helper libraries are not built hidden; keep their symbols
    # out of the dynamic table so plug-ins cannot interpose on each other.
    target_link_options(${P_NAME} PRIVATE -Wl,--exclude-libs,ALL)
    # Fuzz builds resolve the sanitizer runtime from the executable at load time.
    if(NOT QV_FUZZ)
      target_link_options(${P_NAME} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
  if(NOT P_TEST_ONLY)
    set_property(GLOBAL APPEND PROPERTY QV_PLUGINS ${P_NAME})
  endif()
endfunction()
set(QV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
