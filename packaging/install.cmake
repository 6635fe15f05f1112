# What `cmake --install` puts where, and the Debian packages `cpack -G DEB`
# makes of it: the driver (updater, orva-sim), the run-time library with
# its code-page converters, and the development files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS updater RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT driver)
install(TARGETS orva-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT driver)
install(TARGETS orvasdk_shared EXPORT orvasdkTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(TARGETS orvasdk EXPORT orvasdkTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY sdk/include/orva DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# pkg-config: relative to its own folder, so a staged tree works as it is.
file(RELATIVE_PATH ORVA_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
string(REGEX REPLACE "/$" "" ORVA_PC_TO_PREFIX "${ORVA_PC_TO_PREFIX}")
configure_file(packaging/orvasdk.pc.in orvasdk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orvasdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

set(ORVA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvasdk)
install(EXPORT orvasdkTargets NAMESPACE orva:: DESTINATION ${ORVA_CMAKE_DIR} COMPONENT development)
configure_package_config_file(packaging/orvasdkConfig.cmake.in orvasdkConfig.cmake INSTALL_DESTINATION ${ORVA_CMAKE_DIR})
write_basic_package_version_file(orvasdkConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/orvasdkConfig.cmake ${CMAKE_BINARY_DIR}/orvasdkConfigVersion.cmake
        DESTINATION ${ORVA_CMAKE_DIR} COMPONENT development)

# Manual pages, compressed as Debian ships them.
foreach(page updater.8 orva-sim.1)
  string(REGEX MATCH "[0-9]$" section "${page}")
  add_custom_command(OUTPUT man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory man
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/man/${page} > man/${page}.gz
    DEPENDS man/${page} VERBATIM)
  list(APPEND ORVA_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT driver)
endforeach()
add_custom_target(orva_man_pages ALL DEPENDS ${ORVA_MAN_PAGES})

set(CPACK_PACKAGE_NAME orva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware-update driver and system library of the storage appliance")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orva developers <developers@orva.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL driver library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_DRIVER_PACKAGE_NAME orva-updater)
set(CPACK_COMPONENT_DRIVER_DESCRIPTION "Firmware-update driver (updater) and the simulated appliance (orva-sim)")
set(CPACK_COMPONENT_DRIVER_DEPENDS library)  # the code-page converters
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME liborvasdk${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "System library of the storage appliance, with its code-page converters")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME liborvasdk-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libicu-dev, nettle-dev, libdb5.3-dev, libcrypt-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Headers, static library, pkg-config and CMake files of liborvasdk")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
include(CPack)

if(ORVA_TESTS AND NOT CMAKE_CROSSCOMPILING)
  # A C program built against an installed tree by the host's compiler.
  set(ORVA_CONSUMER_FLAGS "")
  if(ORVA_SANITIZE)
    set(ORVA_CONSUMER_FLAGS "-fsanitize=address,undefined")
  endif()
  add_test(NAME InstalledLibrary.ConsumerBuildsAndRuns
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/consumer_test.sh ${CMAKE_BINARY_DIR} "${ORVA_CONSUMER_FLAGS}")
  add_test(NAME InstalledLibrary.InterfaceTablesBuildAsC
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/interface_test.sh ${CMAKE_BINARY_DIR} "${ORVA_CONSUMER_FLAGS}")
  add_test(NAME InstalledLibrary.DebianPackagesOfDriverAndLibrary
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/package_test.sh ${CMAKE_BINARY_DIR})
endif()
