# The layers over the ECS core: windows, monitors and input (GLFW + X11),
# the OpenGL renderer with UI nodes, the Dear ImGui layer and mesh picking.
# Only the window back end sees GLFW and Xlib; only the renderer's GL back
# end sees OpenGL.
find_package(PkgConfig REQUIRED)
find_package(glfw3 REQUIRED)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

file(GLOB_RECURSE engine_window_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/src/window/*.cpp)
skf_library(engine_window SOURCES ${engine_window_sources})
target_link_libraries(engine_window PUBLIC engine platform tl::expected
                      PRIVATE glfw PkgConfig::X11)
skf_fakes(engine_window_fakes ROOT ${CMAKE_CURRENT_SOURCE_DIR}/fakes/window LIBS engine_window)

file(GLOB_RECURSE engine_render_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/src/render/*.cpp)
skf_library(engine_render SOURCES ${engine_render_sources})
target_link_libraries(engine_render PUBLIC engine engine_window PkgConfig::IMGUI
                      PRIVATE PkgConfig::EPOXY ${CMAKE_DL_LIBS})
skf_fakes(engine_render_fakes ROOT ${CMAKE_CURRENT_SOURCE_DIR}/fakes/render LIBS engine_render)

file(GLOB engine_gui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/gui/*.cpp)
skf_library(engine_gui SOURCES ${engine_gui_sources})
target_link_libraries(engine_gui PUBLIC engine_render engine_window)

file(GLOB engine_picking_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/src/picking/*.cpp)
skf_library(engine_picking SOURCES ${engine_picking_sources})
target_link_libraries(engine_picking PUBLIC engine_render engine_window)

# Headless: the sync, input, layout, render extraction and picking against
# the fake back ends.
file(GLOB engine_layer_tests CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/window/*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/render/*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/picking/*_test.cpp)
skf_gtest(engine_layer_tests SOURCES ${engine_layer_tests}
          LIBS engine_window engine_render engine_gui engine_picking engine_window_fakes
               engine_render_fakes platform_fakes)

# Real windows, OpenGL and pointer input under the multi-monitor Xvfb
# fixture, on an X server of their own: they move the pointer and cover a
# monitor. They fail, never skip, without a display or a GL.
skf_x11_test(engine_x11_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/x11/x11_render_test.cpp
  LIBS engine_window engine_render engine_picking platform test_support)

# Owns the desktop's clipboard, so it gets an X server of its own.
skf_x11_test(engine_x11_clipboard_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/x11/x11_clipboard_test.cpp
  LIBS engine_window platform_fakes)

# The log output is process-wide and installed once: its test gets a process
# of its own.
skf_gtest(engine_log_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/process/log_plugin_test.cpp
          LIBS engine_window engine_render engine_window_fakes engine_render_fakes platform_fakes)
