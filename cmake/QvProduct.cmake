# qv_add_product_build(<plug-in names...>)
#
# The product plug-ins of a win32 tree are built by a second configure of
# this source tree with ${QV_PRODUCT_TOOLCHAIN} (one build directory holds
# one C++ compiler), into this tree's ${QV_PLUGIN_DIR}. Each plug-in is then
# an imported target of the same name, so tests, qvhost and the validator
# depend on and load exactly the shipped files.
include(ExternalProject)

function(qv_add_product_build)
  set(plugins "")
  set(files "")
  foreach(plugin ${ARGN})
    if(EXISTS ${CMAKE_SOURCE_DIR}/modules/${plugin}/CMakeLists.txt)
      list(APPEND plugins ${plugin})
      list(APPEND files ${QV_PLUGIN_DIR}/${plugin}.qvm)
    endif()
  endforeach()
  if(NOT plugins)
    return()
  endif()

  # Only compiler messages from the sub-build, as from the parent's own targets.
  set(quiet "")
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(quiet -- --quiet)
  endif()

  ExternalProject_Add(qv_product
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/product
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${QV_PRODUCT_TOOLCHAIN}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DQV_PRODUCT_ONLY=ON
      -DQV_PLUGIN_DIR=${QV_PLUGIN_DIR}
    CMAKE_CACHE_ARGS "-DQV_MODULES:STRING=${plugins}"
    LOG_CONFIGURE ON
    LOG_OUTPUT_ON_FAILURE ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> ${quiet}
    # The sub-build's own dependency tracking decides what is out of date.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${files}
    INSTALL_COMMAND "")

  foreach(plugin ${plugins})
    add_library(${plugin} MODULE IMPORTED GLOBAL)
    set_target_properties(${plugin} PROPERTIES IMPORTED_LOCATION ${QV_PLUGIN_DIR}/${plugin}.qvm)
    add_dependencies(${plugin} qv_product)
    set_property(GLOBAL APPEND PROPERTY QV_PLUGINS ${plugin})
  endforeach()
endfunction()
