# Includes every *.cmake file of the calling folder, in name order. A folder
# that holds several libraries or test programs keeps one file per target, so
# each can be changed without touching the others.
macro(mirabel_include_cmake_files)
  file(GLOB _mirabel_cmake_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  list(SORT _mirabel_cmake_files)
  foreach(_mirabel_cmake_file IN LISTS _mirabel_cmake_files)
    include(${_mirabel_cmake_file})
  endforeach()
endmacro()

# mirabel_add_library(NAME [INTERFACE] [SOURCES a.cpp b.cpp])
# One static library of the program (an INTERFACE one for headers only).
# Its users include its headers by their path from the source root
# ("kernel/utils/Log.h"); links and definitions follow with the usual
# target_link_libraries and target_compile_definitions.
function(mirabel_add_library name)
  cmake_parse_arguments(L "INTERFACE" "" "SOURCES" ${ARGN})
  if(L_INTERFACE)
    add_library(${name} INTERFACE ${L_SOURCES})
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
  else()
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# mirabel_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [ENV VAR=value] [RUN_SERIAL]
#                  [PROCESSORS n])
# One GoogleTest program; its cases are registered with CTest one by one.
# ENV sets one environment variable for every case (the desktop's tests run
# on Qt's offscreen platform with ENV QT_QPA_PLATFORM=offscreen). RUN_SERIAL
# keeps every case from running beside any other test. PROCESSORS counts
# each case as n of ctest's parallel jobs: a case that runs several devices,
# each a busy process, so that a parallel run does not start more of them at
# once than the machine has cores (at most all of them for one case).
function(mirabel_add_test name)
  cmake_parse_arguments(T "RUN_SERIAL" "ENV;PROCESSORS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  set(properties TIMEOUT 300)
  if(T_RUN_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(T_ENV)
    list(APPEND properties ENVIRONMENT "${T_ENV}")
  endif()
  if(T_PROCESSORS)
    list(APPEND properties PROCESSORS ${T_PROCESSORS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
