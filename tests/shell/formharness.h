#pragma once

// Builds a main window wired to recording seams, a scratch folder and a demo
// site (or any peer), for tests that drive the window like a user would.

#include "fakes.h"
#include "shell/mainwindow.h"
#include "support/demosite.h"
#include "support/storecontent.h"
#include "support/testpaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace lumora::test {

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
        form->StartUp();
        return *form;
    }
};

} // namespace lumora::test
