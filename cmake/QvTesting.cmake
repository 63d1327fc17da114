# qv_add_test(NAME <name> SOURCES <files...> [LIBRARIES <libs...>] [PLUGINS <targets...>])
#
# One GoogleTest executable = one CTest test, so the win32 suites start wine
# once per executable rather than once per case. PLUGINS are built first; the
# executable finds them through qvtest::PluginPath().
function(qv_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBRARIES;PLUGINS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE qv_testing ${T_LIBRARIES} GTest::gtest_main)
  if(T_PLUGINS)
    add_dependencies(${T_NAME} ${T_PLUGINS})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600)
endfunction()
