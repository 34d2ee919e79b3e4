# The platform layer: one library; each topic adds its sources with
# target_sources(qn_platform PRIVATE ...) from a file of its own.
add_library(qn_platform STATIC ${CMAKE_CURRENT_LIST_DIR}/OsPlatform.cpp)
target_include_directories(qn_platform PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_platform PUBLIC qn_base PkgConfig::UUID Threads::Threads)
