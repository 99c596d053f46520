# The tray icons, their menu and the pictures. The pictures and the menu run
# offscreen; the icons themselves need the virtual display with its tray.
lumora_add_test(NAME test_icons SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_icons.cpp
  LIBS lumora_tray_gui lumora_resources)
lumora_add_test(NAME test_menu SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menu.cpp
  LIBS lumora_tray_gui LOCALES)
# test_tray also runs the real program in sessions of its own (trayer,
# xfce4-panel, sway with waybar): tests/support/desktopsession.h.
lumora_add_test(NAME test_tray SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tray.cpp
  LIBS lumora_tray_gui X11::X11 DISPLAY TIMEOUT 400)
add_dependencies(test_tray lumora lumora-demo-site)
# The desktop sessions of the tray tests (tests/support/desktopsession.h):
# each starts its own display or compositor, bus and tray host.
lumora_add_test(NAME test_desktopsession SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_desktopsession.cpp
  TIMEOUT 240)
