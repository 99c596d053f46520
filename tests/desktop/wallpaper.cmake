# The wallpaper: JPEG decoding, the bitmap file, the step of the refresh, and
# the desktops' back ends.
set(wallpaper_support ${CMAKE_CURRENT_LIST_DIR}/test_wallpaper_support.h
                      ${CMAKE_CURRENT_LIST_DIR}/test_wallpaper_support.cpp)
lumora_add_test(NAME test_jpegimage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_jpegimage.cpp ${wallpaper_support}
  LIBS lumora_desktop)
