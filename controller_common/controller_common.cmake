# The helper that both controller plugins link: their lock, log file and plugin folder.  Each
# plugin's build includes this file; the first defines the library.
include_guard(GLOBAL)
add_library(controller_common STATIC ${CMAKE_CURRENT_LIST_DIR}/plugin_platform.c)
target_include_directories(controller_common PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(controller_common PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
