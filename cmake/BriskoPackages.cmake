# The Debian packages, one per install component (BriskoInstall.cmake):
# cpack -G DEB in a build configured with -DCMAKE_INSTALL_PREFIX=/usr and
# without tests or benchmarks (scripts/check-deb.sh builds, checks with
# lintian, installs and runs them). The file names are Debian's own:
# brisko_<version>_<arch>.deb and brisko-manager_<version>_<arch>.deb.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${BRISKO_SERVER_PACKAGE}")
set(CPACK_PACKAGE_VENDOR "Halvern")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE "${BRISKO_SERVER_PACKAGE}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brisko maintainers <brisko@halvern.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Each package's dependencies are worked out from its own programs (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A component's DEPENDS becomes "Depends: <package> (= <version>)".
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# The opening of both packages' long descriptions.
set(BRISKO_PACKAGE_ABOUT
  "Brisko joins serial-port software to serial devices that are reachable over
TCP. Each bridge is a virtual serial port, named as the user chooses, whose
other side is relayed to a TCP connection to a device server.
.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME "${BRISKO_SERVER_PACKAGE}")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "picocom, python3-serial")
set(CPACK_DEBIAN_SERVER_DESCRIPTION
  "virtual serial ports bridged to TCP device servers
${BRISKO_PACKAGE_ABOUT}
This package holds what runs without a display: the hub that serves the
bridges, the port-pair tool, the command brisko, which keeps the bridges and
runs the hub as a systemd user service, and the launcher, which starts the
hub again with the command last started.")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME "${BRISKO_DESKTOP_PACKAGE}")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
  "window to keep the Brisko serial port bridges
${BRISKO_PACKAGE_ABOUT}
This package holds Brisko Manager, the window that keeps up to ten bridges,
starts and stops the hub that serves them and shows their live status, with
its menu entry, the launcher's message boxes and its autostart entry.")

if(BRISKO_BUILD_GUI)
  set(CPACK_COMPONENTS_ALL ${BRISKO_SERVER_COMPONENT} ${BRISKO_DESKTOP_COMPONENT})
else()
  set(CPACK_COMPONENTS_ALL ${BRISKO_SERVER_COMPONENT})
endif()

include(CPack)
cpack_add_component(${BRISKO_SERVER_COMPONENT} DISPLAY_NAME "Brisko without a display" REQUIRED)
cpack_add_component(${BRISKO_DESKTOP_COMPONENT} DISPLAY_NAME "Brisko Manager" DEPENDS ${BRISKO_SERVER_COMPONENT})
