# The wallpaper: JPEG decoding, the bitmap file, the step of the refresh, and
# the desktops' back ends.
set(wallpaper_support ${CMAKE_CURRENT_LIST_DIR}/test_wallpaper_support.h
                      ${CMAKE_CURRENT_LIST_DIR}/test_wallpaper_support.cpp)
lumora_add_test(NAME test_jpegimage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_jpegimage.cpp ${wallpaper_support}
  LIBS lumora_desktop)
lumora_add_test(NAME test_bmpwriter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bmpwriter.cpp ${wallpaper_support}
  LIBS lumora_desktop)
lumora_add_test(NAME test_wallpaperstep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wallpaperstep.cpp ${wallpaper_support}
  LIBS lumora_desktop)
lumora_add_test(NAME test_wallpaper_session
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wallpaper_session.cpp ${wallpaper_support}
  LIBS lumora_wallpaper)
lumora_add_test(NAME test_wallpaper_x11 DISPLAY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wallpaper_x11.cpp ${wallpaper_support}
  LIBS lumora_wallpaper X11::X11)
lumora_add_test(NAME test_wallpaper_worker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wallpaper_worker.cpp ${wallpaper_support}
  LIBS lumora_wallpaper)
# On a headless sway of the test's own (tests/support/desktopsession.h).
lumora_add_test(NAME test_wallpaper_sway
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wallpaper_sway.cpp ${wallpaper_support}
  LIBS lumora_wallpaper)
lumora_add_test(NAME test_wallpaper_gnome
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wallpaper_gnome.cpp ${wallpaper_support}
  LIBS lumora_wallpaper)
# The Plasma back end's scripts run in a JavaScript engine over a model of the desktops.
# Required, not optional: without it the test would silently not exist
# (scripts/deps.sh installs qt6-declarative-dev).
find_package(Qt6 REQUIRED COMPONENTS Qml)
lumora_add_test(NAME test_wallpaper_plasma
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wallpaper_plasma.cpp ${wallpaper_support}
  LIBS lumora_wallpaper Qt6::Qml)
