add_executable(compatprobe ${CMAKE_CURRENT_SOURCE_DIR}/compatprobe.cpp)
target_link_libraries(compatprobe PRIVATE vantoro_core vantoro_process)
biometric_auth_export(compatprobe)
install(TARGETS compatprobe)
