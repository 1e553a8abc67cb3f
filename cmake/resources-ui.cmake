# The album editor's button bitmaps, icon and rotate cursor are drawn at build
# time by a script and embedded in the window library as Qt resources (":/ui/").
if(TARGET albumui)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(UI_BITMAP_DIR ${CMAKE_BINARY_DIR}/ui-bitmaps)
  set(UI_BITMAP_FILES
    bitmap129.bmp bitmap133.bmp bitmap137.bmp bitmap141.bmp bitmap152.bmp bitmap156.bmp
    bitmap165.bmp bitmap169.bmp icon128-16.png icon128-32.png icon128-48.png cursor104.png)
  list(TRANSFORM UI_BITMAP_FILES PREPEND ${UI_BITMAP_DIR}/ OUTPUT_VARIABLE UI_BITMAP_PATHS)
  add_custom_command(OUTPUT ${UI_BITMAP_PATHS}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/make_ui_bitmaps.py ${UI_BITMAP_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/make_ui_bitmaps.py
    COMMENT "Drawing the window's bitmaps, icon and cursor")
  qt_add_resources(albumui ui_bitmaps PREFIX /ui BASE ${UI_BITMAP_DIR} FILES ${UI_BITMAP_PATHS})
endif()
