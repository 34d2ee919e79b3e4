# The feedback and usage-event reporters, and the HTTP request they send.
add_library(qn_reporters STATIC
  ${CMAKE_CURRENT_LIST_DIR}/HttpRequest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReportDataServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiEventServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UrlEncode.cpp
)
target_include_directories(qn_reporters PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_reporters PUBLIC qn_libevent qn_messaging qn_platform qn_base)
