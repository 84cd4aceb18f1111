# Installation and packaging.
#
# Both programs find their tools in the folder "driver" beside their own real
# executable path, so the installed copy keeps the build tree's layout in one
# private folder, <prefix>/lib/brisko:
#
#   lib/brisko/BriskoManager, lib/brisko/Launcher, lib/brisko/brisko
#   lib/brisko/LauncherMessage              the launcher's failure boxes
#   lib/brisko/driver/brisko-pairs, lib/brisko/driver/brisko-ports, lib/brisko/driver/brisko-hub
#   lib/brisko/driver/brisko-cuse-open      setuid root (PrivateCuse.h), with
#   lib/udev/rules.d/60-brisko-cuse.rules    its devices' owner for udev
#   lib/modules-load.d/brisko.conf           the cuse module, loaded at boot
#   lib/brisko/brisko-launcher.desktop      autostart entry, not enabled
#   bin/brisko-manager  -> ../lib/brisko/BriskoManager   (relative symlinks;
#   bin/brisko-launcher -> ../lib/brisko/Launcher         /proc/self/exe sees through them)
#   bin/brisko          -> ../lib/brisko/brisko
#
# Why lib/brisko and not ${CMAKE_INSTALL_LIBDIR} or libexec: LIBDIR is
# multiarch on Debian (lib/x86_64-linux-gnu) and meant for libraries that
# others link; a package's private programs go to /usr/lib/<package>, which
# is also where systemd looks for user units (lib/systemd/user). libexec
# would do for single helpers, but here the programs and their driver folder
# must stay together as one tree.
#
# Every file belongs to one of two components, and each component is one
# Debian package:
#   server   (package brisko)          what runs without a display: the driver
#                                      folder, brisko, the launcher, the user
#                                      units, completion. QtCore at most, so it
#                                      installs where no X or Qt Widgets is.
#   desktop  (package brisko-manager)  the manager, the launcher's message
#                                      program and the desktop files; it
#                                      depends on the server package.
# `cmake --install <build> --component server` installs the first alone.
# A new program of the driver folder is added to BRISKO_DRIVER_PROGRAMS.

include(GNUInstallDirs)

set(BRISKO_INSTALL_PKGDIR "lib/brisko" CACHE STRING
  "Private folder, relative to the prefix, for the programs and their driver folder")
set(BRISKO_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(BRISKO_SERVER_COMPONENT server)
set(BRISKO_DESKTOP_COMPONENT desktop)
set(BRISKO_SERVER_PACKAGE brisko)
set(BRISKO_DESKTOP_PACKAGE brisko-manager)

set(BRISKO_DRIVER_PROGRAMS brisko-pairs brisko-ports brisko-hub)
install(TARGETS ${BRISKO_DRIVER_PROGRAMS}
  RUNTIME DESTINATION "${BRISKO_INSTALL_PKGDIR}/driver" COMPONENT ${BRISKO_SERVER_COMPONENT})

# The privileged step of CUSE ports (driver/cuse/PrivateCuse.h says why a
# setuid helper): root-owned, mode 4755, in the server package.
install(TARGETS brisko-cuse-open
  RUNTIME DESTINATION "${BRISKO_INSTALL_PKGDIR}/driver" COMPONENT ${BRISKO_SERVER_COMPONENT}
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE SETUID)
# The rule names the helper by absolute path, known only at install time.
set(BRISKO_CUSE_RULES "${PROJECT_BINARY_DIR}/install-udev/60-brisko-cuse.rules")
install(CODE "
  set(BRISKO_CUSE_OPEN \"\${CMAKE_INSTALL_PREFIX}/${BRISKO_INSTALL_PKGDIR}/driver/brisko-cuse-open\")
  configure_file(\"${BRISKO_PACKAGING_DIR}/60-brisko-cuse.rules.in\" \"${BRISKO_CUSE_RULES}\" @ONLY)
" COMPONENT ${BRISKO_SERVER_COMPONENT})
install(FILES "${BRISKO_CUSE_RULES}" DESTINATION lib/udev/rules.d COMPONENT ${BRISKO_SERVER_COMPONENT})
install(FILES "${BRISKO_PACKAGING_DIR}/brisko-cuse.conf" DESTINATION lib/modules-load.d RENAME brisko.conf
  COMPONENT ${BRISKO_SERVER_COMPONENT})
install(FILES "${BRISKO_PACKAGING_DIR}/debian/brisko.lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
  RENAME ${BRISKO_SERVER_PACKAGE} COMPONENT ${BRISKO_SERVER_COMPONENT})

# Debian wants manual pages and changelogs compressed with gzip -9n (no
# name, no time stamp, so a build makes the same bytes every time): each is
# compressed into <build>/packaging/ by the target brisko_compressed_docs.
set_property(GLOBAL PROPERTY BRISKO_COMPRESSED_DOCS "")
function(brisko_compressed source name output_variable)
  set(copy "${PROJECT_BINARY_DIR}/packaging/${name}")
  add_custom_command(OUTPUT "${copy}.gz"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${copy}"
    COMMAND gzip -9nf "${copy}"
    DEPENDS "${source}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY BRISKO_COMPRESSED_DOCS "${copy}.gz")
  set(${output_variable} "${copy}.gz" PARENT_SCOPE)
endfunction()

# Pages of packaging/man, by name (without ".1").
function(brisko_install_man_pages component)
  foreach(page IN LISTS ARGN)
    brisko_compressed("${BRISKO_PACKAGING_DIR}/man/${page}.1" "${page}.1" compressed)
    install(FILES "${compressed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ${component})
  endforeach()
endfunction()

# bin/<link> -> the program in the private folder. The link is made in the
# build tree and installed as it is: install() copies a symlink as a symlink.
function(brisko_install_program_link link program component)
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/install-links")
  file(RELATIVE_PATH link_target "/${CMAKE_INSTALL_BINDIR}" "/${BRISKO_INSTALL_PKGDIR}/${program}")
  file(CREATE_LINK "${link_target}" "${PROJECT_BINARY_DIR}/install-links/${link}" SYMBOLIC)
  install(FILES "${PROJECT_BINARY_DIR}/install-links/${link}" DESTINATION "${CMAKE_INSTALL_BINDIR}"
    COMPONENT ${component})
endfunction()

brisko_install_man_pages(${BRISKO_SERVER_COMPONENT} brisko-pairs brisko-hub brisko-ports)

# Each package's copyright file and changelog, as Debian wants them in
# /usr/share/doc/<package>.
brisko_compressed("${BRISKO_PACKAGING_DIR}/debian/changelog" changelog BRISKO_CHANGELOG_GZ)
function(brisko_install_package_docs component package)
  install(FILES "${BRISKO_PACKAGING_DIR}/debian/copyright" "${BRISKO_CHANGELOG_GZ}"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${package}" COMPONENT ${component})
endfunction()
brisko_install_package_docs(${BRISKO_SERVER_COMPONENT} ${BRISKO_SERVER_PACKAGE})

if(BRISKO_BUILD_GUI)
  install(TARGETS Launcher brisko
    RUNTIME DESTINATION "${BRISKO_INSTALL_PKGDIR}" COMPONENT ${BRISKO_SERVER_COMPONENT})
  # LauncherMessage shows the launcher's failures: run from the launcher's
  # own folder when it is there, and the launcher writes them to standard
  # error when it is not (a server without the desktop package).
  install(TARGETS BriskoManager LauncherMessage
    RUNTIME DESTINATION "${BRISKO_INSTALL_PKGDIR}" COMPONENT ${BRISKO_DESKTOP_COMPONENT})

  brisko_install_program_link(brisko-launcher Launcher ${BRISKO_SERVER_COMPONENT})
  brisko_install_program_link(brisko brisko ${BRISKO_SERVER_COMPONENT})
  brisko_install_program_link(brisko-manager BriskoManager ${BRISKO_DESKTOP_COMPONENT})

  install(FILES "${BRISKO_PACKAGING_DIR}/brisko-manager.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT ${BRISKO_DESKTOP_COMPONENT})
  install(FILES "${BRISKO_PACKAGING_DIR}/brisko.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT ${BRISKO_DESKTOP_COMPONENT})
  install(FILES "${BRISKO_PACKAGING_DIR}/brisko-launcher.desktop"
    DESTINATION "${BRISKO_INSTALL_PKGDIR}" COMPONENT ${BRISKO_DESKTOP_COMPONENT})

  # The units name their programs by absolute path, which is known only at
  # install time (`cmake --install --prefix` and CPack choose the prefix
  # then), so each is written just before it is installed. systemd splits
  # ExecStart at blanks outside quotes and expands '%' specifiers.
  #   brisko-launcher.service  starts the hub at login and exits (Launcher)
  #   brisko-hub.service       runs the hub in the foreground (brisko start --foreground)
  foreach(unit_and_program "brisko-launcher;brisko-launcher" "brisko-hub;brisko")
    list(GET unit_and_program 0 unit)
    list(GET unit_and_program 1 program)
    set(unit_file "${PROJECT_BINARY_DIR}/install-unit/${unit}.service")
    install(CODE "
      set(program \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
      string(REPLACE \"%\" \"%%\" program \"\${program}\")
      set(BRISKO_SERVICE_EXEC \"\\\"\${program}\\\"\")
      configure_file(\"${BRISKO_PACKAGING_DIR}/${unit}.service.in\" \"${unit_file}\" @ONLY)
    " COMPONENT ${BRISKO_SERVER_COMPONENT})
    install(FILES "${unit_file}" DESTINATION lib/systemd/user COMPONENT ${BRISKO_SERVER_COMPONENT})
  endforeach()

  install(FILES "${BRISKO_PACKAGING_DIR}/brisko.bash-completion"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME brisko
    COMPONENT ${BRISKO_SERVER_COMPONENT})

  brisko_install_man_pages(${BRISKO_SERVER_COMPONENT} brisko-launcher brisko)
  brisko_install_man_pages(${BRISKO_DESKTOP_COMPONENT} brisko-manager)
  brisko_install_package_docs(${BRISKO_DESKTOP_COMPONENT} ${BRISKO_DESKTOP_PACKAGE})
endif()

get_property(compressed_docs GLOBAL PROPERTY BRISKO_COMPRESSED_DOCS)
add_custom_target(brisko_compressed_docs ALL DEPENDS ${compressed_docs})

include(cmake/BriskoPackages.cmake)
