# The package around the installed targets (their own install() rules sit
# beside them): find_package(Vantoro) with Vantoro::core and
# Vantoro::biometric_auth, pkg-config files for both, and the browser
# registration of quorvel-native.
include(CMakePackageConfigHelpers)

set(vantoro_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vantoro)
install(EXPORT VantoroTargets NAMESPACE Vantoro:: DESTINATION ${vantoro_cmake_dir})
configure_package_config_file(cmake/VantoroConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VantoroConfig.cmake INSTALL_DESTINATION ${vantoro_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantoroConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VantoroConfig.cmake ${PROJECT_BINARY_DIR}/VantoroConfigVersion.cmake
  DESTINATION ${vantoro_cmake_dir})

# The .pc files locate the prefix from their own folder, so that an install
# moved elsewhere (cmake --install --prefix, DESTDIR) stays usable.
file(RELATIVE_PATH pc_prefix_from_pcfiledir
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
foreach(pc vantoro-core biometric_auth)
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The registration tool finds the manifest template relative to itself.
set(native_host_data_dir ${CMAKE_INSTALL_DATADIR}/vantoro/native-messaging)
file(RELATIVE_PATH template_from_bindir
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${native_host_data_dir})
configure_file(tools/native_host/quorvel-native-register.in
  ${PROJECT_BINARY_DIR}/quorvel-native-register @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/quorvel-native-register TYPE BIN)
install(FILES tools/native_host/com.vantoro.quorvel_native.json.in DESTINATION ${native_host_data_dir})
