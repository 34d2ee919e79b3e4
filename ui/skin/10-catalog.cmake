# The list of skin images and the GIF encoder: plain C++, used by the
# generator at build time and by the kit at run time.
mirabel_add_library(qn_skin_catalog SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/GifWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkinCatalog.cpp
)
