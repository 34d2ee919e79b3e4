# The platform layer: one library; each topic adds its sources with
# target_sources(qn_platform PRIVATE ...) from a file of its own.
mirabel_add_library(qn_platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/OsPlatform.cpp)
target_link_libraries(qn_platform PUBLIC qn_base PkgConfig::UUID Threads::Threads)
