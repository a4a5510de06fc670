add_executable(vantoro ${CMAKE_CURRENT_SOURCE_DIR}/vantoro.cpp)
target_link_libraries(vantoro PRIVATE vantoro_cli vantoro_process)
install(TARGETS vantoro)
