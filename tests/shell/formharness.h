#pragma once

// Builds a main window wired to recording seams, a scratch folder and a demo
// site (or any peer), for tests that drive the window like a user would.

#include "fakes.h"
#include "shell/mainwindow.h"
#include "support/demosite.h"
#include "support/testpaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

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

class FormHarness
{
public:
    RecordingBoxes boxes;
    FakeClock clock;
    RecordingDesktop desktop;
    QTemporaryDir dir;
    TForm1Services services;
    std::unique_ptr<TForm1> form;

    // baseUrl and serverAddress of the peer; arguments as on the command line.
    FormHarness(const QByteArray &baseUrl, const QByteArray &serverAddress,
                const QStringList &arguments = {}, const QByteArray &store = storeContent())
    {
        services.boxes = &boxes;
        services.clock = &clock;
        services.desktop = &desktop;
        services.site.baseUrl = baseUrl;
        const qsizetype colon = serverAddress.indexOf(':');
        services.site.serverHost = serverAddress.left(colon);
        services.site.serverPort = colon < 0 ? 80 : serverAddress.mid(colon + 1).toInt();
        services.site.referer = baseUrl + "/";
        services.site.instanceLockName = QStringLiteral("LumoraTest");
        services.arguments = arguments;
        services.appDir = dir.path();
        services.mapDir = dir.path();
        services.cityListPath = sourceDir() + QStringLiteral("/src/locations/varosok.ini");
        services.storePath = dir.filePath(QStringLiteral("Lumora.reg"));
        writeFile(services.storePath, store);
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }

    // Builds the window and runs its start-up sequence as the program does.
    TForm1 &create()
    {
        form = std::make_unique<TForm1>(services);
        form->guard([this] { form->FormCreate(); });
        return *form;
    }
};

} // namespace lumora::test
