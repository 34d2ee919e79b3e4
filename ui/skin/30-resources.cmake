# The embedded skin images (":/skin/<type>/<id>.png" and ".gif").
add_library(qn_skin STATIC
  ${QN_SKIN_OUT}/qrc_skin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkinResources.cpp
)
target_include_directories(qn_skin PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qn_skin PUBLIC qn_skin_catalog Qt6::Core)
