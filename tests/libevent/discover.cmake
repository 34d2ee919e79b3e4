mirabel_add_test(libevent_discover_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiscoverDataSourceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscoverDeviceHandlerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscoverServerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SuperNodeTest.cpp
  LIBS qn_discover)

# One device of the discovery tests on a private network.
add_executable(discover_device ${CMAKE_CURRENT_LIST_DIR}/DiscoverDevice.cpp)
target_link_libraries(discover_device PRIVATE qn_discover)
target_include_directories(discover_device PRIVATE ${CMAKE_SOURCE_DIR})

mirabel_add_test(libevent_discover_lan_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiscoverLanTest.cpp
  LIBS qn_base)
target_compile_definitions(libevent_discover_lan_test PRIVATE
  DISCOVER_DEVICE_PATH="$<TARGET_FILE:discover_device>")
add_dependencies(libevent_discover_lan_test discover_device)
