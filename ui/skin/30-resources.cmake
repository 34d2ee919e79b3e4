# The embedded skin images (":/skin/<type>/<id>.png" and ".gif").
mirabel_add_library(qn_skin SOURCES
  ${QN_SKIN_OUT}/qrc_skin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkinResources.cpp
)
target_link_libraries(qn_skin PUBLIC qn_skin_catalog Qt6::Core)
