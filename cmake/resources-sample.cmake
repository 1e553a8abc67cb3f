# The sample album: photo-like pictures and a short movie drawn by ffmpeg into
# the program folder's sample/, and demo.gal naming them relative to that folder.
# Files that exist already are kept, so later builds only rewrite demo.gal.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_custom_target(sample_album ALL
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make-sample-album.py ${PROGRAM_FOLDER}
    COMMENT "Making the sample album (demo.gal)"
    VERBATIM)
  add_dependencies(sample_album program_folder)
endif()
