#pragma once

#include <QByteArray>

namespace lumora::test {

// The settings file a user who has applied the defaults once would have.
inline QByteArray storeContent(int locationIndex = 0, int interval = 0, int wallpaper = 0,
                               bool rotating = false, bool firstRun = false)
{
    auto dword = [](int v) { return QByteArray::number(quint32(v), 16).rightJustified(8, '0'); };
    return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovrin Software\\Lumora]\r\n"
           "\"LocationIndex\"=dword:" + dword(locationIndex) + "\r\n"
           "\"Szel\"=hex:d6,56,ec,2f,bb,bf,47,40\r\n"
           "\"Hossz\"=hex:98,4c,15,8c,4a,0a,33,40\r\n"
           "\"AutoUpdateInterval\"=dword:" + dword(interval) + "\r\n"
           "\"Wallpaper\"=dword:" + dword(wallpaper) + "\r\n"
           "\"FirstRun\"=dword:" + dword(firstRun ? 1 : 0) + "\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovrin Software\\Lumora\\Proxy]\r\n"
           "\"Use\"=dword:00000000\r\n\"Server\"=\"\"\r\n\"Port\"=\"\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovrin Software\\Lumora\\Refresh]\r\n"
           "\"Hoterkep\"=dword:00000001\r\n\"Lumora\"=dword:00000001\r\n"
           "\"Szelterkep\"=dword:00000001\r\n\"Var\"=dword:" + dword(rotating ? 1 : 0) + "\r\n";
}

} // namespace lumora::test
