# The outer worker: answers the requests of peer devices on the route port.
mirabel_add_library(qn_outer_worker SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DeviceRequestHandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRequestHandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OuterWorker.cpp
)
target_link_libraries(qn_outer_worker PUBLIC qn_workers qn_requests qn_store qn_messaging
  qn_platform qn_base)
