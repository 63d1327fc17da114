# qv_add_plugin(NAME <name> FRAME <frame library> GENERATION <1|2>
#               SOURCES <files...> [LIBRARIES <libs...>]
#               DESCRIPTION <one line> | TEST_ONLY)
#
# Declares one plug-in: a shared library named <name>.qvm (Windows) or
# <name>.so (Linux) in ${QV_PLUGIN_DIR}, linked against one frame library.
# Only the entries of its generation are exported: `main` for the first,
# `getModuleProperties` and `makeModule` for the second. TEST_ONLY plug-ins
# land in ${QV_TEST_PLUGIN_DIR} instead and are not part of the product.
# Product plug-ins carry the version strings (qv_embed_version below), with
# DESCRIPTION, the module's name and what it does, as the file description.
if(WIN32)
  enable_language(RC)
endif()

set(QV_PRODUCT "qvmodules")
set(QV_COMPANY "the qvmodules project")
set(QV_COPYRIGHT "Copyright (C) 2026 the qvmodules project")

# The version header of this build, rewritten on every build when the
# version (VERSION, commit, dirty state) has changed.
function(qv_version_header out_var)
  set(header ${CMAKE_BINARY_DIR}/version/qv_version.h)
  if(NOT TARGET qv_version)
    add_custom_target(qv_version
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${header}
              -P ${QV_CMAKE_DIR}/QvVersion.cmake
      BYPRODUCTS ${header}
      COMMENT "Version header"
      VERBATIM)
  endif()
  set(${out_var} ${header} PARENT_SCOPE)
endfunction()

# A .qvm gets a version resource; a .so the same strings in a .qv_version
# section. Both are configured from one template per form in cmake/. A
# Windows program (qvhost.exe) gets the resource too.
function(qv_embed_version plugin description)
  qv_version_header(header)
  set(QV_PLUGIN ${plugin})
  set(QV_DESCRIPTION ${description})
  get_target_property(type ${plugin} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(QV_FILE_NAME ${plugin}.exe)
    set(QV_FILE_TYPE 0x1)  # an application
  else()
    set(QV_FILE_NAME ${plugin}.qvm)
    set(QV_FILE_TYPE 0x2)  # a DLL
  endif()
  if(WIN32)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${plugin}_version.rc)
    configure_file(${QV_CMAKE_DIR}/version.rc.in ${source} @ONLY)
  else()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${plugin}_version.cpp)
    configure_file(${QV_CMAKE_DIR}/version_section.cpp.in ${source} @ONLY)
  endif()
  # Named explicitly: the resource compiler reports no header dependencies.
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${header})
  target_sources(${plugin} PRIVATE ${source})
  target_include_directories(${plugin} PRIVATE ${CMAKE_BINARY_DIR}/version)
  add_dependencies(${plugin} qv_version)
endfunction()

# A shipped Windows file carries no debug sections; they go to <file>.debug
# beside it, which a debugger finds through the debug link.
function(qv_split_debug target)
  set(shipped $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${shipped} ${shipped}.debug
    COMMAND ${CMAKE_STRIP} --strip-unneeded ${shipped}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${shipped}.debug ${shipped}
    VERBATIM)
endfunction()

function(qv_add_plugin)
  cmake_parse_arguments(P "TEST_ONLY" "NAME;FRAME;GENERATION;DESCRIPTION" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT P_TEST_ONLY AND NOT P_DESCRIPTION)
    message(FATAL_ERROR "qv_add_plugin(${P_NAME}): a product plug-in needs a DESCRIPTION")
  endif()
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
      qv_split_debug(${P_NAME})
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
    qv_embed_version(${P_NAME} "${P_DESCRIPTION}")
    set_property(GLOBAL APPEND PROPERTY QV_PLUGINS ${P_NAME})
  endif()
endfunction()
set(QV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
