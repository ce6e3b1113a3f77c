# What `cmake --install` puts where, and the Debian package `cpack -G DEB` makes of it.
include(GNUInstallDirs)

install(TARGETS ornu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ornu.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon is drawn by a CMake script, so the build needs nothing more for it.
set(ornu_icon ${PROJECT_BINARY_DIR}/packaging/ornu.svg)
add_custom_command(OUTPUT ${ornu_icon}
  COMMAND ${CMAKE_COMMAND} -DOUT=${ornu_icon} -P ${PROJECT_SOURCE_DIR}/packaging/make-icon.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/make-icon.cmake
  COMMENT "Drawing the icon")
add_custom_target(ornu_icon ALL DEPENDS ${ornu_icon})
install(FILES ${ornu_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# File managers make their pictures of these files with ornu --thumbnail; SCN files get a
# type of their own.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ornu.thumbnailer
  DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ornu-mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ornu.xml)

# Debian wants manual pages and documents gzipped, with no name or time in the header
# (-n) so that the package is the same from build to build. They are compressed while
# they are installed, so an install needs nothing built but the program.
find_program(ORNU_GZIP gzip)
set(ornu_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/ornu)
function(ornu_install_gzipped source destination)
  if(ORNU_GZIP)
    get_filename_component(name ${source} NAME)
    set(packed ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
    install(CODE "
      file(MAKE_DIRECTORY \"${PROJECT_BINARY_DIR}/packaging\")
      execute_process(COMMAND \"${ORNU_GZIP}\" -9n -c \"${source}\"
        OUTPUT_FILE \"${packed}\" COMMAND_ERROR_IS_FATAL ANY)")
    install(FILES ${packed} DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination})
  endif()
endfunction()
ornu_install_gzipped(${PROJECT_SOURCE_DIR}/doc/ornu.1 ${CMAKE_INSTALL_MANDIR}/man1)
ornu_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/changelog ${ornu_doc_dir})
ornu_install_gzipped(${PROJECT_SOURCE_DIR}/README.md ${ornu_doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${ornu_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ornu)
set(CPACK_PACKAGE_VENDOR "The Ornu developers")
set(ORNU_PACKAGE_MAINTAINER "Ornu developers <maintainers@ornu.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${ORNU_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "image viewer that emulates a DOS PC with VGA and VESA")
set(CPACK_PACKAGE_DESCRIPTION "Ornu shows BMP, GIF (animated too), PCX, Targa and SCN scanner pictures the
way an old DOS viewer showed them: in the best VGA or VESA video mode for the
picture, with its palette on the 6-bit DAC, until a key is pressed.
.
The picture appears in an SDL2 window, in the terminal as colour cells, or
only as PNG shots for batch use. Its tools split GIF files, strip their
extensions, edit palettes and derive BMP files.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# libc and libpng come from dpkg-shlibdeps. SDL2 is loaded with dlopen only when a window
# is wanted, so shlibdeps cannot see it; without it the terminal and shots still work.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ORNU_WITH_SDL)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libsdl2-2.0-0)
endif()
# The build keeps its debug information; a package must not.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
