mirabel_add_test(ui_skin_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GifWriterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SkinResourcesTest.cpp
  LIBS qn_skin Qt6::Gui Qt6::Widgets
  ENV QT_QPA_PLATFORM=offscreen)
# The generator's own refusals are run against the built program.
target_compile_definitions(ui_skin_test PRIVATE QN_SKINGEN="$<TARGET_FILE:qn_skingen>")
add_dependencies(ui_skin_test qn_skingen)
