// The floor the program's start-up and memory are weighed against: a bare
// Qt Widgets window of the program's size, font and title with the same
// toolbar (two buttons with 16 px icons and a gap between them) over six
// tabs with the program's captions. The pages are empty, the icons come
// from the style, and the process does nothing else: no settings, no
// network, no tray, no pictures of its own.
//
// With LUMORA_REPORT_STARTUP set it reports the phases it shares with the
// program (main, application, window-built, show) on stderr in the
// program's own form, so the start-up benchmark can set them side by side.
//
//   lumora-bench-floor
#include "base/version.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>

#include <cstdio>
#include <ctime>

namespace {

// "lumora: start-up <phase> <ms>", ms from the moment the benchmark gave
// (CLOCK_MONOTONIC in nanoseconds); nothing when the variable is unset.
void reportPhase(const char *phase)
{
    static const qint64 origin = qEnvironmentVariable("LUMORA_REPORT_STARTUP").toLongLong();
    if (origin <= 0)
        return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 ns = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    std::fprintf(stderr, "lumora: start-up %s %.1f\n", phase, double(ns - origin) / 1e6);
}

} // namespace

int main(int argc, char *argv[])
{
    reportPhase("main");
    QApplication app(argc, argv);
    reportPhase("application");
    QApplication::setApplicationDisplayName(QString::fromLatin1(lumora::kTitle));
    QFont font(QStringLiteral("Liberation Sans"), 8);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);

    QMainWindow window;
    window.setWindowTitle(QString::fromLatin1(lumora::kTitle));
    auto *toolBar = window.addToolBar(QStringLiteral("Eszköztár"));
    toolBar->setMovable(false);
    toolBar->setIconSize(QSize(16, 16));
    toolBar->setFixedHeight(29);
    toolBar->addAction(
        app.style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Frissítés"));
    auto *gap = new QWidget(toolBar);
    gap->setFixedWidth(8);
    toolBar->addWidget(gap);
    toolBar->addAction(
        app.style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Kilépés"));

    auto *tabs = new QTabWidget(&window);
    for (const QString &caption : { QStringLiteral("Hőtérkép"), QStringLiteral("Lumora"),
             QStringLiteral("Szél és légnyomástérkép"), QStringLiteral("Archívum"),
             QStringLiteral("Beállítások"), QStringLiteral("Készítők") })
        tabs->addTab(new QWidget, caption);
    window.setCentralWidget(tabs);
    window.resize(856, 703);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    reportPhase("window-built");
    window.show();
    reportPhase("show");
    return QApplication::exec();
}
