# The Debian package: `cmake --build --preset release --target package` (or cpack in a build
# folder) makes qir-programmer_<version>_<arch>.deb from everything the install rules place.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "qir-programmer")
set(CPACK_PACKAGE_VENDOR "QIR AG")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${QIR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for QIR USB 3 cameras")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Binaries go in stripped, as Debian ships them; the build folder keeps its debug information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QIR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QIR_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dialog's window icon is an SVG image: Qt loads its SVG plugin at run time, which no linked
# library tells dpkg-shlibdeps.
if(QIR_WITH_UI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
endif()
# The udev rule needs udev to act; without it the tools still run (a simulated camera).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
# CPack puts the summary above this text as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Upgrades the firmware of USB 3 cameras whose USB side is an FX3 controller:\n"
    "checks a firmware packet file against the attached camera, programs and\n"
    "verifies every device behind the FX3 and reboots the camera.\n"
    "\n"
    "The package holds the dialog qir-programmer, the console tool\n"
    "qir-programmer-cli for production lines, ppgtool for packet files, and a\n"
    "udev rule that gives the user logged in at the seat access to the camera.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst
                                       ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
