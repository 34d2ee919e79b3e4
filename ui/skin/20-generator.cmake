# The skin generator draws every image of the catalog at build time and
# renders its icons from the SVG files of an installed icon theme; rcc then
# embeds them. No image comes from the repository.
find_package(Qt6 REQUIRED COMPONENTS Svg)
set(QN_ICON_THEME_DIR /usr/share/icons/Papirus CACHE PATH "Icon theme the skin's icons are rendered from")
if(NOT EXISTS ${QN_ICON_THEME_DIR}/index.theme)
  message(FATAL_ERROR "No icon theme at ${QN_ICON_THEME_DIR}: the skin's icons come from "
                      "papirus-icon-theme (scripts/install-deps.sh installs it)")
endif()

add_executable(qn_skingen ${CMAKE_CURRENT_LIST_DIR}/SkinGenerator.cpp)
target_link_libraries(qn_skingen PRIVATE qn_skin_catalog Qt6::Gui Qt6::Svg)

set(QN_SKIN_OUT ${CMAKE_CURRENT_BINARY_DIR}/skin)
add_custom_command(
  OUTPUT ${QN_SKIN_OUT}/qrc_skin.cpp
  COMMAND qn_skingen ${QN_SKIN_OUT} ${QN_ICON_THEME_DIR}
  COMMAND Qt6::rcc --name skin --output ${QN_SKIN_OUT}/qrc_skin.cpp ${QN_SKIN_OUT}/skin.qrc
  DEPENDS qn_skingen
  COMMENT "Drawing and embedding the skin images"
  VERBATIM)
