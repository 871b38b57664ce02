# The library, its header, the example, a CMake package and a pkg-config file. The installed tree can be moved.
include(CMakePackageConfigHelpers)

install(TARGETS qxhevc EXPORT qxhevc)
install(DIRECTORY include/qxhevc TYPE INCLUDE)

if(TARGET qxhevc-encode)
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(qxhevc-encode PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  install(TARGETS qxhevc-encode)
endif()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/qxhevc)
install(EXPORT qxhevc NAMESPACE qxhevc:: FILE qxhevc-config.cmake DESTINATION ${package_dir})
write_basic_package_version_file(qxhevc-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qxhevc-config-version.cmake DESTINATION ${package_dir})

file(RELATIVE_PATH pkgconfig_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/qxhevc.pc.in qxhevc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qxhevc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
