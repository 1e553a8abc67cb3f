# The gallery page's script and base style sheet are kept once in
# src/gallery-web and copied into every template's a/ folder in the program
# folder, beside the template's own style.css and favicon. The script is
# joined from its parts (model, view, input: classic scripts, so a gallery
# opens from file://). Each a/ is laid out afresh, so a file removed from the
# sources does not linger there.
file(GLOB GALLERY_TEMPLATES LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/resources/html
     CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/html/*)
set(GALLERY_WEB_PARTS ${CMAKE_SOURCE_DIR}/src/gallery-web/model.js ${CMAKE_SOURCE_DIR}/src/gallery-web/view.js
    ${CMAKE_SOURCE_DIR}/src/gallery-web/input.js)
set(GALLERY_VIEWER_JS ${CMAKE_BINARY_DIR}/gallery-web/viewer.js)
string(REPLACE ";" "|" gallery_web_parts_arg "${GALLERY_WEB_PARTS}")
add_custom_command(OUTPUT ${GALLERY_VIEWER_JS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gallery-web
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${GALLERY_VIEWER_JS} -DSOURCES=${gallery_web_parts_arg}
          -P ${CMAKE_SOURCE_DIR}/cmake/join-gallery-web.cmake
  DEPENDS ${GALLERY_WEB_PARTS} ${CMAKE_SOURCE_DIR}/cmake/join-gallery-web.cmake
  COMMENT "Joining the gallery viewer"
  VERBATIM)
set(GALLERY_WEB_FILES ${GALLERY_VIEWER_JS} ${CMAKE_SOURCE_DIR}/src/gallery-web/base.css)
set(GALLERY_WEB_COMMANDS)
foreach(template ${GALLERY_TEMPLATES})
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/resources/html/${template}/a AND NOT template MATCHES "^\\.")
    set(assets ${PROGRAM_FOLDER}/html/${template}/a)
    list(APPEND GALLERY_WEB_COMMANDS
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${assets}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources/html/${template}/a ${assets}
      COMMAND ${CMAKE_COMMAND} -E copy ${GALLERY_WEB_FILES} ${assets}/)
  endif()
endforeach()
add_custom_target(gallery_web ALL ${GALLERY_WEB_COMMANDS}
  DEPENDS ${GALLERY_VIEWER_JS}
  COMMENT "Copying the gallery viewer into every template"
  VERBATIM)
add_dependencies(gallery_web program_folder)
