# The wallpaper: JPEG decoding and the bitmap file in the core library, the
# desktops' back ends (D-Bus, X11, their command-line tools) beside it.
lumora_core_library(lumora_desktop
  ${CMAKE_CURRENT_LIST_DIR}/jpegimage.h ${CMAKE_CURRENT_LIST_DIR}/jpegimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bmpwriter.h ${CMAKE_CURRENT_LIST_DIR}/bmpwriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallpapersetter.h ${CMAKE_CURRENT_LIST_DIR}/wallpapersetter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallpaperstep.h ${CMAKE_CURRENT_LIST_DIR}/wallpaperstep.cpp
)
target_link_libraries(lumora_desktop PUBLIC lumora_base JPEG::JPEG)

add_library(lumora_wallpaper STATIC
  ${CMAKE_CURRENT_LIST_DIR}/wallpaper_session.h ${CMAKE_CURRENT_LIST_DIR}/wallpaper_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallpaper_profile.h ${CMAKE_CURRENT_LIST_DIR}/wallpaper_profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallpaper_gnome.h ${CMAKE_CURRENT_LIST_DIR}/wallpaper_gnome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallpaper_plasma.h ${CMAKE_CURRENT_LIST_DIR}/wallpaper_plasma.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallpaper_xfce.h ${CMAKE_CURRENT_LIST_DIR}/wallpaper_xfce.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallpaper_sway.h ${CMAKE_CURRENT_LIST_DIR}/wallpaper_sway.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallpaper_worker.h ${CMAKE_CURRENT_LIST_DIR}/wallpaper_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallpaper_x11.h ${CMAKE_CURRENT_LIST_DIR}/wallpaper_x11.cpp
)
target_include_directories(lumora_wallpaper PUBLIC ${LUMORA_SRC_DIR})
target_link_libraries(lumora_wallpaper PUBLIC lumora_desktop Qt6::DBus PRIVATE X11::X11)
target_link_libraries(lumora_gui INTERFACE lumora_wallpaper)
