# Every window and page of the desktop, opened against a sample kernel: no
# image a window asks for is missing from the skin. The same walk paints
# them into PNG files for people to look at (mirabel_gallery,
# scripts/gallery.sh).
mirabel_add_test(ui_skin_coverage_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app/SkinCoverageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/DesktopTour.cpp
  LIBS qn_app qn_platform Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)

add_executable(mirabel_gallery
  ${CMAKE_CURRENT_LIST_DIR}/app/Gallery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/DesktopTour.cpp)
target_link_libraries(mirabel_gallery PRIVATE qn_app qn_platform)
target_include_directories(mirabel_gallery PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
