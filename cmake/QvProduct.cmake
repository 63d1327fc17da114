# Sub-builds: further configures of this source tree with QV_PRODUCT_ONLY,
# each building some plug-ins (and the libraries they link) into a folder of
# the parent tree.
#
# qv_add_product_build(<plug-in names...>)
#   The product plug-ins of a win32 tree, built with ${QV_PRODUCT_TOOLCHAIN}
#   (one build directory holds one C++ compiler) into ${QV_PLUGIN_DIR}. Each
#   plug-in is then an imported target of the same name, so tests, qvhost and
#   the validator depend on and load exactly the shipped files.
#
# qv_add_pinned_builds(<plug-in names...>)
#   The plug-ins once more per instruction-set path, each build pinned to one
#   by QV_ISA_LIMIT, into ${QV_PINNED_DIR}/<path>/ (sse2, avx2, avx512). A
#   win32 tree builds them with the product toolchain, a Linux tree with its
#   own compilers and sanitizer settings, so a pinned file differs from the
#   shipped one by the define alone. Target qv_pinned_plugins builds them all.
#   Not shipped: release and export checks look at ${QV_PLUGIN_DIR} only.
include(ExternalProject)

set(QV_PATHS sse2 avx2 avx512)

# One sub-build `name` in `binary_dir` writing `files`; ARGN: its cache
# arguments beyond the ones every sub-build takes.
function(qv_sub_build name binary_dir plugin_dir plugins files)
  # Only compiler messages from the sub-build, as from the parent's own targets.
  set(quiet "")
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(quiet -- --quiet)
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DQV_PRODUCT_ONLY=ON
      -DQV_WERROR=${QV_WERROR}
      -DQV_PLUGIN_DIR=${plugin_dir}
      ${ARGN}
    CMAKE_CACHE_ARGS "-DQV_MODULES:STRING=${plugins}"
    LOG_CONFIGURE ON
    LOG_OUTPUT_ON_FAILURE ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> ${quiet}
    # One sub-build at a time (ninja's console pool): each runs in parallel itself.
    USES_TERMINAL_BUILD ON
    # The sub-build's own dependency tracking decides what is out of date.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${files}
    INSTALL_COMMAND "")
endfunction()

# The names in ARGN that are plug-in folders, and their files in `dir`.
function(qv_plugin_files plugins_var files_var dir)
  if(WIN32)
    set(suffix .qvm)
  else()
    set(suffix .so)
  endif()
  set(plugins "")
  set(files "")
  foreach(plugin ${ARGN})
    if(EXISTS ${CMAKE_SOURCE_DIR}/modules/${plugin}/CMakeLists.txt)
      list(APPEND plugins ${plugin})
      list(APPEND files ${dir}/${plugin}${suffix})
    endif()
  endforeach()
  set(${plugins_var} "${plugins}" PARENT_SCOPE)
  set(${files_var} "${files}" PARENT_SCOPE)
endfunction()

function(qv_add_product_build)
  qv_plugin_files(plugins files ${QV_PLUGIN_DIR} ${ARGN})
  if(NOT plugins)
    return()
  endif()
  qv_sub_build(qv_product ${CMAKE_BINARY_DIR}/product ${QV_PLUGIN_DIR} "${plugins}" "${files}"
    -DCMAKE_TOOLCHAIN_FILE=${QV_PRODUCT_TOOLCHAIN})
  foreach(plugin ${plugins})
    add_library(${plugin} MODULE IMPORTED GLOBAL)
    set_target_properties(${plugin} PROPERTIES IMPORTED_LOCATION ${QV_PLUGIN_DIR}/${plugin}.qvm)
    add_dependencies(${plugin} qv_product)
    set_property(GLOBAL APPEND PROPERTY QV_PLUGINS ${plugin})
  endforeach()
endfunction()

function(qv_add_pinned_builds)
  add_custom_target(qv_pinned_plugins)
  if(QV_PRODUCT_TOOLCHAIN)
    set(compilers -DCMAKE_TOOLCHAIN_FILE=${QV_PRODUCT_TOOLCHAIN})
  else()
    set(compilers -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                  -DQV_SANITIZE=${QV_SANITIZE} -DQV_SANITIZE_THREAD=${QV_SANITIZE_THREAD})
  endif()
  foreach(path ${QV_PATHS})
    qv_plugin_files(plugins files ${QV_PINNED_DIR}/${path} ${ARGN})
    if(NOT plugins)
      return()
    endif()
    string(TOUPPER ${path} limit)
    qv_sub_build(qv_pinned_${path} ${QV_PINNED_DIR}/${path}-build ${QV_PINNED_DIR}/${path}
      "${plugins}" "${files}" ${compilers} -DQV_ISA_LIMIT=QV_ISA_${limit})
    add_dependencies(qv_pinned_plugins qv_pinned_${path})
  endforeach()
endfunction()
