# What `cmake --install` puts beside the programs, the CMake package that firmware builds find,
# and the Debian package made of it all (`make package`).

include(CMakePackageConfigHelpers)

set(TESSARIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tessarin)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${TESSARIN_DOC_DIR} RENAME copyright)

# Where bash-completion looks for a command's completion when it is first typed.
install(FILES ${PROJECT_SOURCE_DIR}/res/bash-completion/tessarin-convert
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# find_package(Tessarin). The converter is a program of the build machine, whatever a firmware
# build targets, so the version file does not compare pointer sizes.
set(TESSARIN_CMAKE_DIR lib/cmake/Tessarin)
set(version_file ${CMAKE_BINARY_DIR}/TessarinConfigVersion.cmake)
write_basic_package_version_file(${version_file} COMPATIBILITY SameMajorVersion
                                 ARCH_INDEPENDENT)

set(TESSARIN_CONVERT ${CMAKE_INSTALL_BINDIR}/tessarin-convert)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/TessarinConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake-install/TessarinConfig.cmake
  INSTALL_DESTINATION ${TESSARIN_CMAKE_DIR} PATH_VARS TESSARIN_CONVERT)
install(FILES ${CMAKE_BINARY_DIR}/cmake-install/TessarinConfig.cmake ${version_file}
              ${CMAKE_CURRENT_LIST_DIR}/TessarinAnimation.cmake
        DESTINATION ${TESSARIN_CMAKE_DIR})

# The same from the build tree: CMAKE_PREFIX_PATH=<build> (or Tessarin_DIR) finds the
# converter built there.
set(TESSARIN_CONVERT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/tessarin-convert)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/TessarinConfig.cmake.in ${CMAKE_BINARY_DIR}/TessarinConfig.cmake
  INSTALL_DESTINATION ${CMAKE_BINARY_DIR} INSTALL_PREFIX ${CMAKE_BINARY_DIR}
  PATH_VARS TESSARIN_CONVERT)
configure_file(${CMAKE_CURRENT_LIST_DIR}/TessarinAnimation.cmake
               ${CMAKE_BINARY_DIR}/TessarinAnimation.cmake COPYONLY)

# The Debian package: both programs, their pages, the completion, the desktop files and the
# CMake package. dpkg-shlibdeps finds the libraries they link; what they load at run time is
# named here: Qt's image-format plugins (WebP, TIFF). The platform plugins for X11 and
# offscreen come with libqt6gui6; a font for the dialog and Wayland's plugin are advised.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessarin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessarin developers")
set(CPACK_PACKAGE_CONTACT "The Tessarin developers <tessarin@tessarin.io>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tessarin.io")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn pictures into C source for a device's boot animation")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessarin converts a picture (JPEG, BMP, PNG, GIF, WebP; animated GIF, APNG
and WebP; several pictures or a folder as one animation) into numbered frame
BMP files and logo.c: #define lines for the size and the frame count and every
RGB565 frame as hex words in one uint16_t array, for a device's boot animation.
.
It comes as a dialog (tessarin) and a command-line converter for scripts and
builds (tessarin-convert), with a CMake package whose tessarin_add_animation()
runs the converter from a firmware build. Licence MIT; what it writes for the
device is MIT-0.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins")
if(TESSARIN_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, bash-completion")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-cjk, qt6-wayland")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
endif()
# Within the build tree, not wherever cpack is started.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
