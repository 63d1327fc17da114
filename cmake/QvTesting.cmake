# Sanitizer builds run every qv_add_test() test with QV_TEST_ENVIRONMENT. Leak
# checking stays on: a plug-in that leaks per instance or per load is a fault.
# Oversized allocations abort rather than return null, so a pin value that
# drives an unbounded allocation shows up as a failure.
if(QV_SANITIZE)
  set(QV_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
elseif(QV_SANITIZE_THREAD)
  # A data race fails the test that shows it.
  set(QV_TEST_ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
else()
  set(QV_TEST_ENVIRONMENT "")
endif()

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
  if(QV_TEST_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${QV_TEST_ENVIRONMENT}")
  endif()
endfunction()
