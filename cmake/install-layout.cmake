# Installation: `cmake --install` lays out the program folder under
# <prefix>/lib/pictavo (the executables beside their read-only files, as the
# programs expect), links the programs into <prefix>/bin, and adds the desktop
# entry, icons, AppStream metadata, man pages and package documents.
# galleryserver needs no program folder: it goes to <prefix>/bin itself, with
# its systemd unit, its configuration in /etc/galleryserver and the deployment
# examples.
#
# Everything belongs to one of two components, which `cpack -G DEB` packs as
# two packages (see scripts/make-deb.sh):
#   desktop -> pictavo         the window, albumtool and promoview
#   server  -> pictavo-server  galleryserver alone, with its own dependencies
# Included last, so that every program target already exists.

set(ALBUM_APP_ID example.corvanta.Pictavo)
set(ALBUM_INSTALL_FOLDER lib/pictavo)
set(ALBUM_DESKTOP_PROGRAMS albumbuilder albumtool promoview)
set(ALBUM_PROGRAMS ${ALBUM_DESKTOP_PROGRAMS} galleryserver)
set(ALBUM_DESKTOP_PACKAGE pictavo)
set(ALBUM_SERVER_PACKAGE pictavo-server)
# The package both replace: it held every program in one.
set(ALBUM_OLD_PACKAGE corvanta-album)

set(installed_programs)
foreach(program ${ALBUM_DESKTOP_PROGRAMS})
  if(TARGET ${program})
    list(APPEND installed_programs ${program})
  endif()
endforeach()

# ---- the desktop program -------------------------------------------------

if(installed_programs)
  install(TARGETS ${installed_programs} RUNTIME DESTINATION ${ALBUM_INSTALL_FOLDER} COMPONENT desktop)

  # Everything else the build laid out in the program folder, except the
  # user's own files (which live in the user's data folder once installed),
  # leftovers of runs from the build tree, and the executables.
  set(program_folder_excludes)
  foreach(name options.cfg photo.gal info ${ALBUM_PROGRAMS})
    list(APPEND program_folder_excludes PATTERN ${name} EXCLUDE)
  endforeach()
  install(DIRECTORY ${PROGRAM_FOLDER}/ DESTINATION ${ALBUM_INSTALL_FOLDER} COMPONENT desktop
    ${program_folder_excludes}
    PATTERN "*.tmp" EXCLUDE
    PATTERN "*.damaged*" EXCLUDE
    PATTERN "ToWeb*" EXCLUDE)

  # The marker that sends the user's files to the data folder even for root.
  file(WRITE ${CMAKE_BINARY_DIR}/installed-marker
    "This program folder is installed: the user's files live in $XDG_DATA_HOME/Corvanta.\n")
  install(FILES ${CMAKE_BINARY_DIR}/installed-marker DESTINATION ${ALBUM_INSTALL_FOLDER}
    RENAME installed COMPONENT desktop)

  # <prefix>/bin/<program> -> ../lib/pictavo/<program>. The programs find
  # their folder through /proc/self/exe, which names the link's target.
  foreach(program ${installed_programs})
    install(CODE "
      set(bin_folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
      file(MAKE_DIRECTORY \"\${bin_folder}\")
      file(CREATE_LINK ../${ALBUM_INSTALL_FOLDER}/${program} \"\${bin_folder}/${program}\" SYMBOLIC)
      message(STATUS \"Linking: \${bin_folder}/${program}\")" COMPONENT desktop)
  endforeach()
endif()

# Desktop integration for the window.
if(TARGET albumbuilder)
  install(FILES ${CMAKE_SOURCE_DIR}/data/linux/${ALBUM_APP_ID}.desktop DESTINATION share/applications
    COMPONENT desktop)
  install(FILES ${CMAKE_SOURCE_DIR}/data/linux/${ALBUM_APP_ID}.metainfo.xml DESTINATION share/metainfo
    COMPONENT desktop)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(desktop_icon_folder ${CMAKE_BINARY_DIR}/desktop-icons)
  set(desktop_icons)
  foreach(size 48 128 256)
    list(APPEND desktop_icons ${desktop_icon_folder}/${size}.png)
    install(FILES ${desktop_icon_folder}/${size}.png
      DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${ALBUM_APP_ID}.png COMPONENT desktop)
  endforeach()
  list(APPEND desktop_icons ${desktop_icon_folder}/scalable.svg)
  install(FILES ${desktop_icon_folder}/scalable.svg
    DESTINATION share/icons/hicolor/scalable/apps RENAME ${ALBUM_APP_ID}.svg COMPONENT desktop)
  add_custom_command(OUTPUT ${desktop_icons}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/make_ui_bitmaps.py --desktop-icons ${desktop_icon_folder}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/make_ui_bitmaps.py
    COMMENT "Drawing the desktop icons")
  add_custom_target(desktop_icons ALL DEPENDS ${desktop_icons})
endif()

# ---- the gallery server --------------------------------------------------

if(TARGET galleryserver)
  install(TARGETS galleryserver RUNTIME DESTINATION bin COMPONENT server)
  # Absolute: where systemd and Debian 12 look for units, and /etc whatever
  # the prefix, as the unit names it.
  install(FILES ${CMAKE_SOURCE_DIR}/deploy/galleryserver.service DESTINATION /lib/systemd/system COMPONENT server)
  install(FILES ${CMAKE_SOURCE_DIR}/deploy/galleryserver.conf DESTINATION /etc/galleryserver COMPONENT server)
  # Whatever else deploy/ holds (the nginx site, fail2ban's filter and jail)
  # is an example for the administrator to adapt.
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/deploy/ DESTINATION share/doc/${ALBUM_SERVER_PACKAGE}/examples
    COMPONENT server
    PATTERN galleryserver.service EXCLUDE
    PATTERN galleryserver.conf EXCLUDE)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/galleryserver.md DESTINATION share/doc/${ALBUM_SERVER_PACKAGE}
    RENAME README.md COMPONENT server)
endif()

# ---- man pages, copyright and changelog of both packages -----------------

set(man_folder ${CMAKE_BINARY_DIR}/man)
set(man_outputs)
# Written by hand, gzipped as Debian keeps them.
foreach(page albumbuilder.1 promoview.1 galleryserver.8)
  string(REGEX REPLACE "\\.[0-9]$" "" program ${page})
  if(NOT TARGET ${program})
    continue()
  endif()
  add_custom_command(OUTPUT ${man_folder}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_folder}
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/linux/man/${page} > ${man_folder}/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/data/linux/man/${page}
    COMMENT "Compressing the man page ${page}")
  list(APPEND man_outputs ${man_folder}/${page}.gz)
  string(REGEX REPLACE "^.*\\." "" section ${page})
  if(program STREQUAL galleryserver)
    install(FILES ${man_folder}/${page}.gz DESTINATION share/man/man${section} COMPONENT server)
  else()
    install(FILES ${man_folder}/${page}.gz DESTINATION share/man/man${section} COMPONENT desktop)
  endif()
endforeach()

# albumtool's man page is made from its --help by help2man (scripts/install-deps.sh installs it).
find_program(HELP2MAN help2man)
if(TARGET albumtool AND HELP2MAN)
  set(man_page ${man_folder}/albumtool.1)
  add_custom_command(OUTPUT ${man_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_folder}
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section 1 --source "Pictavo"
            --name "build, convert, pack and publish web galleries from the command line"
            --output ${man_page} $<TARGET_FILE:albumtool>
    COMMAND gzip -9nf ${man_page}
    DEPENDS albumtool
    COMMENT "Writing albumtool's man page"
    VERBATIM)
  list(APPEND man_outputs ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION share/man/man1 COMPONENT desktop)
elseif(TARGET albumtool)
  message(WARNING "help2man is missing: albumtool gets no man page (scripts/install-deps.sh installs it)")
endif()

set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/linux/changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/linux/changelog
  COMMENT "Compressing the changelog")
add_custom_target(package_documents ALL DEPENDS ${man_outputs} ${changelog})

set(package_components)
if(installed_programs)
  list(APPEND package_components desktop)
endif()
if(TARGET galleryserver)
  list(APPEND package_components server)
endif()
foreach(component ${package_components})
  if(component STREQUAL desktop)
    set(package ${ALBUM_DESKTOP_PACKAGE})
  else()
    set(package ${ALBUM_SERVER_PACKAGE})
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/data/linux/copyright ${changelog}
    DESTINATION share/doc/${package} COMPONENT ${component})
endforeach()

# ---- the Debian packages -------------------------------------------------

set(CPACK_PACKAGE_NAME ${ALBUM_DESKTOP_PACKAGE})
set(CPACK_PACKAGE_VENDOR "Corvanta")
set(CPACK_PACKAGE_CONTACT "Corvanta <support@corvanta.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_COMPONENTS_ALL ${package_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.corvanta.example/")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME ${ALBUM_DESKTOP_PACKAGE})
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "turn photos and movies into a web gallery and publish it
Pictavo assembles photos and movies into an album, builds a static web
gallery from it (pictures in three sizes, movies for the browser) and
publishes it to a gallery server. albumtool runs the same jobs from the
command line.")
# What the libraries do not name: the window's font, and the media player's
# GStreamer plugins for movies in the preview. xdg-utils opens the help and
# the finished gallery in the user's browser.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
  "fonts-liberation, gstreamer1.0-libav, gstreamer1.0-plugins-good, gstreamer1.0-plugins-base")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_CONFLICTS ${ALBUM_OLD_PACKAGE})
set(CPACK_DEBIAN_DESKTOP_PACKAGE_REPLACES ${ALBUM_OLD_PACKAGE})

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME ${ALBUM_SERVER_PACKAGE})
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION web)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "gallery server for galleries published with Pictavo
galleryserver takes the galleries that Pictavo publishes (its INIT, PUT and
END upload exchange), unpacks them safely and serves them to visitors. The
package runs it as the system user galleryserver under systemd, with its
configuration in /etc/galleryserver; examples for nginx in front of it come
with the documentation.")
# adduser makes the system user in postinst; the libraries come from the program itself.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONFLICTS ${ALBUM_OLD_PACKAGE})
set(CPACK_DEBIAN_SERVER_PACKAGE_REPLACES ${ALBUM_OLD_PACKAGE})
file(WRITE ${CMAKE_BINARY_DIR}/debian-server/conffiles "/etc/galleryserver/galleryserver.conf\n")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/debian-server/conffiles
  ${CMAKE_SOURCE_DIR}/data/linux/server/postinst
  ${CMAKE_SOURCE_DIR}/data/linux/server/prerm
  ${CMAKE_SOURCE_DIR}/data/linux/server/postrm)
include(CPack)
