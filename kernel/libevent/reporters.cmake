# The feedback and usage-event reporters, and the HTTP request they send.
mirabel_add_library(qn_reporters SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/HttpRequest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReportDataServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiEventServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UrlEncode.cpp
)
target_link_libraries(qn_reporters PUBLIC qn_libevent qn_messaging qn_platform qn_base)
