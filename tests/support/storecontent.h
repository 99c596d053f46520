#pragma once

#include <QByteArray>
#include <QtEndian>

namespace lumora::test {

// A real as the store keeps it: the eight bytes of the double, "hex:d6,56,...".
inline QByteArray storeReal(double value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    return "hex:" + QByteArray(bytes, 8).toHex(',');
}

// The settings file a user who has applied the defaults once would have.
inline QByteArray storeContent(int locationIndex = 0, int interval = 0, int wallpaper = 0,
    bool rotating = false, bool firstRun = false, double latitude = 47.4979,
    double longitude = 19.0402)
{
    auto dword = [](int v) { return QByteArray::number(quint32(v), 16).rightJustified(8, '0'); };
    return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovrin Software\\Lumora]\r\n"
           "\"LocationIndex\"=dword:"
        + dword(locationIndex)
        + "\r\n"
          "\"Szel\"="
        + storeReal(latitude)
        + "\r\n"
          "\"Hossz\"="
        + storeReal(longitude)
        + "\r\n"
          "\"AutoUpdateInterval\"=dword:"
        + dword(interval)
        + "\r\n"
          "\"Wallpaper\"=dword:"
        + dword(wallpaper)
        + "\r\n"
          "\"FirstRun\"=dword:"
        + dword(firstRun ? 1 : 0)
        + "\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovrin Software\\Lumora\\Proxy]\r\n"
          "\"Use\"=dword:00000000\r\n\"Server\"=\"\"\r\n\"Port\"=\"\"\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovrin Software\\Lumora\\Refresh]\r\n"
          "\"Hoterkep\"=dword:00000001\r\n\"Lumora\"=dword:00000001\r\n"
          "\"Szelterkep\"=dword:00000001\r\n\"Var\"=dword:"
        + dword(rotating ? 1 : 0) + "\r\n";
}

// The same with the proxy switched on ("Use"=1) at host:port.
inline QByteArray storeWithProxy(const QByteArray &host, quint16 port)
{
    QByteArray store = storeContent();
    store.replace("\"Use\"=dword:00000000\r\n\"Server\"=\"\"\r\n\"Port\"=\"\"",
        "\"Use\"=dword:00000001\r\n\"Server\"=\"" + host + "\"\r\n\"Port\"=\""
            + QByteArray::number(port) + "\"");
    return store;
}

} // namespace lumora::test
