# Includes every *.cmake file of the calling folder, in name order. A folder
# that holds several libraries or test programs keeps one file per target, so
# each can be changed without touching the others.
macro(mirabel_include_parts)
  file(GLOB _mirabel_parts CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  list(SORT _mirabel_parts)
  foreach(_part IN LISTS _mirabel_parts)
    include(${_part})
  endforeach()
endmacro()

# mirabel_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [ENV VAR=value])
# One GoogleTest program; its cases are registered with CTest one by one.
# ENV sets one environment variable for every case (the desktop's tests run
# on Qt's offscreen platform with ENV QT_QPA_PLATFORM=offscreen).
function(mirabel_add_test name)
  cmake_parse_arguments(T "" "ENV" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(T_ENV)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ENVIRONMENT "${T_ENV}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()
