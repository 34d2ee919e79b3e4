# The skin generator draws every image of the catalog at build time; rcc then
# embeds them. No image comes from outside the build.
add_executable(qn_skingen ${CMAKE_CURRENT_LIST_DIR}/SkinGenerator.cpp)
target_link_libraries(qn_skingen PRIVATE qn_skin_catalog Qt6::Gui)

set(QN_SKIN_OUT ${CMAKE_CURRENT_BINARY_DIR}/skin)
add_custom_command(
  OUTPUT ${QN_SKIN_OUT}/qrc_skin.cpp
  COMMAND qn_skingen ${QN_SKIN_OUT}
  COMMAND Qt6::rcc --name skin --output ${QN_SKIN_OUT}/qrc_skin.cpp ${QN_SKIN_OUT}/skin.qrc
  DEPENDS qn_skingen
  COMMENT "Drawing and embedding the skin images"
  VERBATIM)
