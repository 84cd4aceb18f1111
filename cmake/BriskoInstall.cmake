# Installation and packaging.
#
# Both programs find their tools in the folder "driver" beside their own real
# executable path, so the installed copy keeps the build tree's layout in one
# private folder, <prefix>/lib/brisko:
#
#   lib/brisko/BriskoManager, lib/brisko/Launcher, lib/brisko/brisko
#   lib/brisko/driver/brisko-pairs, lib/brisko/driver/brisko-hub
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

include(GNUInstallDirs)

set(BRISKO_INSTALL_PKGDIR "lib/brisko" CACHE STRING
  "Private folder, relative to the prefix, for the programs and their driver folder")
set(BRISKO_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

install(TARGETS brisko-pairs brisko-hub
  RUNTIME DESTINATION "${BRISKO_INSTALL_PKGDIR}/driver")

if(BRISKO_BUILD_GUI)
  # LauncherMessage shows the launcher's failures: run from the launcher's own folder.
  install(TARGETS BriskoManager Launcher LauncherMessage brisko
    RUNTIME DESTINATION "${BRISKO_INSTALL_PKGDIR}")

  # Each link is made in the build tree and installed as it is: install()
  # copies a symlink as a symlink.
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/install-links")
  foreach(link_and_program "brisko-manager;BriskoManager" "brisko-launcher;Launcher" "brisko;brisko")
    list(GET link_and_program 0 link_name)
    list(GET link_and_program 1 program)
    file(RELATIVE_PATH link_target "/${CMAKE_INSTALL_BINDIR}" "/${BRISKO_INSTALL_PKGDIR}/${program}")
    file(CREATE_LINK "${link_target}" "${PROJECT_BINARY_DIR}/install-links/${link_name}" SYMBOLIC)
    install(FILES "${PROJECT_BINARY_DIR}/install-links/${link_name}"
      DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endforeach()

  install(FILES "${BRISKO_PACKAGING_DIR}/brisko-manager.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${BRISKO_PACKAGING_DIR}/brisko.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
  install(FILES "${BRISKO_PACKAGING_DIR}/brisko-launcher.desktop"
    DESTINATION "${BRISKO_INSTALL_PKGDIR}")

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
    ")
    install(FILES "${unit_file}" DESTINATION lib/systemd/user)
  endforeach()

  install(FILES "${BRISKO_PACKAGING_DIR}/brisko.bash-completion"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME brisko)

  install(FILES
      "${BRISKO_PACKAGING_DIR}/man/brisko-manager.1"
      "${BRISKO_PACKAGING_DIR}/man/brisko-launcher.1"
      "${BRISKO_PACKAGING_DIR}/man/brisko.1"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

install(FILES
    "${BRISKO_PACKAGING_DIR}/man/brisko-pairs.1"
    "${BRISKO_PACKAGING_DIR}/man/brisko-hub.1"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# A Debian package: cpack -G DEB in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/check-deb.sh builds and checks it).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "brisko")
set(CPACK_PACKAGE_VENDOR "Halvern")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "virtual serial ports bridged to TCP device servers")
set(CPACK_PACKAGE_DESCRIPTION
  "Brisko joins serial-port software to serial devices that are reachable over TCP.
Each bridge is a virtual serial port, named as the user chooses, whose other
side is relayed to a TCP connection to a device server. Brisko Manager keeps
up to ten bridges and starts and stops the hub that serves them; the command
brisko does the same from a shell, without a display, and runs the hub as a
systemd user service; the launcher starts the hub again at login with the
command last started.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brisko maintainers <brisko@halvern.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "picocom, python3-serial")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
