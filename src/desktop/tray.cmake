# The two tray icons, their shared menu and the pictures they show.
lumora_gui_library(lumora_tray_gui
  ${CMAKE_CURRENT_LIST_DIR}/trayicon.h ${CMAKE_CURRENT_LIST_DIR}/trayicon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trayhost.h ${CMAKE_CURRENT_LIST_DIR}/trayhost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/popupmenu.h ${CMAKE_CURRENT_LIST_DIR}/popupmenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/weathericons.h ${CMAKE_CURRENT_LIST_DIR}/weathericons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temperatureicon.h ${CMAKE_CURRENT_LIST_DIR}/temperatureicon.cpp
)
target_link_libraries(lumora_tray_gui PUBLIC lumora_base lumora_resources Qt6::DBus X11::X11)
