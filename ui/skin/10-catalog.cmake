# The list of skin images and the GIF encoder: plain C++, used by the
# generator at build time and by the kit at run time.
add_library(qn_skin_catalog STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GifWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkinCatalog.cpp
)
target_include_directories(qn_skin_catalog PUBLIC ${CMAKE_SOURCE_DIR})
