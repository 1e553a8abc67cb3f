# Installation: `cmake --install` lays out the program folder under
# <prefix>/lib/corvanta-album (the executables beside their read-only files, as
# the programs expect), links the programs into <prefix>/bin, and adds the
# desktop entry, icons, AppStream metadata and albumtool's man page.
# `cpack -G DEB` packs the same layout (see scripts/make-deb.sh).
# Included last, so that every program target already exists.

set(ALBUM_APP_ID example.corvanta.AlbumBuilder)
set(ALBUM_INSTALL_FOLDER lib/corvanta-album)
set(ALBUM_PROGRAMS albumbuilder albumtool promoview galleryserver)

set(installed_programs)
foreach(program ${ALBUM_PROGRAMS})
  if(TARGET ${program})
    list(APPEND installed_programs ${program})
  endif()
endforeach()
install(TARGETS ${installed_programs} RUNTIME DESTINATION ${ALBUM_INSTALL_FOLDER})

# Everything else the build laid out in the program folder, except the user's
# own files (which live in the user's data folder once installed), leftovers
# of runs from the build tree, and the executables installed above.
set(program_folder_excludes)
foreach(name options.cfg photo.gal info ${ALBUM_PROGRAMS})
  list(APPEND program_folder_excludes PATTERN ${name} EXCLUDE)
endforeach()
install(DIRECTORY ${PROGRAM_FOLDER}/ DESTINATION ${ALBUM_INSTALL_FOLDER}
  ${program_folder_excludes}
  PATTERN "*.tmp" EXCLUDE
  PATTERN "*.damaged*" EXCLUDE
  PATTERN "ToWeb*" EXCLUDE)

# The marker that sends the user's files to the data folder even for root.
file(WRITE ${CMAKE_BINARY_DIR}/installed-marker
  "This program folder is installed: the user's files live in $XDG_DATA_HOME/Corvanta.\n")
install(FILES ${CMAKE_BINARY_DIR}/installed-marker DESTINATION ${ALBUM_INSTALL_FOLDER} RENAME installed)

# <prefix>/bin/<program> -> ../lib/corvanta-album/<program>. The programs find
# their folder through /proc/self/exe, which names the link's target.
foreach(program ${installed_programs})
  install(CODE "
    set(bin_folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin_folder}\")
    file(CREATE_LINK ../${ALBUM_INSTALL_FOLDER}/${program} \"\${bin_folder}/${program}\" SYMBOLIC)
    message(STATUS \"Linking: \${bin_folder}/${program}\")")
endforeach()

# Desktop integration for the window.
if(TARGET albumbuilder)
  install(FILES ${CMAKE_SOURCE_DIR}/data/linux/${ALBUM_APP_ID}.desktop DESTINATION share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/data/linux/${ALBUM_APP_ID}.metainfo.xml DESTINATION share/metainfo)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(desktop_icon_folder ${CMAKE_BINARY_DIR}/desktop-icons)
  set(desktop_icons)
  foreach(size 48 128 256)
    list(APPEND desktop_icons ${desktop_icon_folder}/${size}.png)
    install(FILES ${desktop_icon_folder}/${size}.png
      DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${ALBUM_APP_ID}.png)
  endforeach()
  list(APPEND desktop_icons ${desktop_icon_folder}/scalable.svg)
  install(FILES ${desktop_icon_folder}/scalable.svg
    DESTINATION share/icons/hicolor/scalable/apps RENAME ${ALBUM_APP_ID}.svg)
  add_custom_command(OUTPUT ${desktop_icons}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/make_ui_bitmaps.py --desktop-icons ${desktop_icon_folder}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/make_ui_bitmaps.py
    COMMENT "Drawing the desktop icons")
  add_custom_target(desktop_icons ALL DEPENDS ${desktop_icons})
endif()

# albumtool's man page, made from its --help by help2man when that is present.
find_program(HELP2MAN help2man)
if(HELP2MAN AND TARGET albumtool)
  set(man_page ${CMAKE_BINARY_DIR}/man/albumtool.1)
  add_custom_command(OUTPUT ${man_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${HELP2MAN} --no-info --section 1 --source "Corvanta"
            --name "build, convert, pack and publish web galleries from the command line"
            --output ${man_page} $<TARGET_FILE:albumtool>
    COMMAND gzip -9nf ${man_page}
    DEPENDS albumtool
    COMMENT "Writing albumtool's man page"
    VERBATIM)
  add_custom_target(man_pages ALL DEPENDS ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION share/man/man1)
endif()

# The Debian package.
set(CPACK_PACKAGE_NAME corvanta-album)
set(CPACK_PACKAGE_VENDOR "Corvanta")
set(CPACK_PACKAGE_CONTACT "Corvanta <support@corvanta.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns photos and movies into a web gallery and publishes it")
set(CPACK_PACKAGE_DESCRIPTION "Corvanta Album Builder assembles photos and movies into an album, \
builds a static web gallery from it (pictures in three sizes, movies for the browser) and publishes it \
to a gallery server. albumtool runs the same jobs from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries do not name: the window's font, the media player's
# GStreamer plugins for movies in the preview, and libheif (with its HEVC and
# AV1 decoders), which libvips loads as a module for HEIC and AVIF photos.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-liberation, gstreamer1.0-libav, gstreamer1.0-plugins-good, gstreamer1.0-plugins-base, libheif1")
include(CPack)
