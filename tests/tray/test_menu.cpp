// The tray menu: its items, the readings' captions and visibility, and the
// status line as the menu opens.

#include "base/conversions.h"
#include "tray/popupmenu.h"
#include "tray/trayicon.h"
#include "tray/weathericons.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <QWidget>

using namespace lumora;

// Each test builds a PopupMenu of its own, calls its methods directly and reads the outcome from
// its actions, so no state passes between tests. The status line tests add a TrayIcon, because
// PopupMenu1Popup takes one and may change its hint.
class TestMenu : public QObject
{
    Q_OBJECT

private slots:
    void itemsInOrder()
    {
        PopupMenu menu;
        QCOMPARE(menu.objectName(), QStringLiteral("PopupMenu1"));
        const QList<QAction *> actions = menu.actions();
        QStringList names;
        for (QAction *action : actions)
            names << action->objectName();
        // Comparing the whole list catches an item that is added, missing or moved, not just a
        // wrong name.
        QCOMPARE(names,
            QStringList({ "PopupHatra", "LocalTemp", "LocalEg", "LocalSzel", "Hom1", "N1",
                "Frissts1", "Megnz1", "Kilps1" }));
        QVERIFY(menu.N1()->isSeparator());
        // The first and last positions are also compared by pointer, which ties the accessors to
        // the actions really in the menu.
        QCOMPARE(actions.at(0), menu.PopupHatra());
        QCOMPARE(actions.at(8), menu.Kilps1());
    }

    void startingCaptions()
    {
        PopupMenu menu;
        QCOMPARE(menu.PopupHatra()->text(), QString());
        QCOMPARE(menu.LocalTemp()->text(), QString());
        QCOMPARE(menu.LocalEg()->text(), QString());
        QCOMPARE(menu.LocalSzel()->text(), QString());
        QCOMPARE(menu.Hom1()->text(), QStringLiteral("Magyarország átlagos hőmérséklete:"));
        QCOMPARE(menu.Frissts1()->text(), QStringLiteral("Frissítés"));
        QCOMPARE(menu.Megnz1()->text(), QStringLiteral("Megnyitás"));
        QCOMPARE(menu.Kilps1()->text(), QStringLiteral("Kilépés"));
        // Items are visible at first even where their caption is still empty; it is
        // UpdateReadingsMenu that hides them.
        for (QAction *action : menu.actions()) {
            QVERIFY2(action->isVisible(), qPrintable(action->objectName()));
            QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
        }
    }

    // The caption columns hold the expected text for hidden items too: an update sets the text
    // whether or not the item is shown.
    void readings_data()
    {
        QTest::addColumn<int>("temperature");
        QTest::addColumn<QByteArray>("weather");
        QTest::addColumn<QByteArray>("wind");
        QTest::addColumn<QString>("tempCaption");
        QTest::addColumn<bool>("tempShown");
        QTest::addColumn<QString>("weatherCaption");
        QTest::addColumn<bool>("weatherShown");
        QTest::addColumn<QString>("windCaption");
        QTest::addColumn<bool>("windShown");

        // "derült" and "gyenge, északi" in Windows-1250: ű is 0xFB.
        const QByteArray clear("der\xfclt");
        // The rows expect 0xFC to read as ü and 0xE9 as é. The letter after each escape is no hex
        // digit, so the escape ends where it should.
        const QByteArray north("gyenge, \xe9szaki");
        QTest::newRow("all shown")
            << 18 << clear << north << "Helyi hőmérséklet: 18 °C" << true << "Helyi idő: derült"
            << true << "Helyi szél: gyenge, északi" << true;
        // Only -1 hides the temperature. The rows for 0 and -2 stand on either side of it, so a
        // test for negative values would fail here. The other two items do not depend on it.
        QTest::newRow("minus one hides the temperature")
            << -1 << clear << north << "Helyi hőmérséklet: -1 °C" << false << "Helyi idő: derült"
            << true << "Helyi szél: gyenge, északi" << true;
        QTest::newRow("zero shows it")
            << 0 << clear << north << "Helyi hőmérséklet: 0 °C" << true << "Helyi idő: derült"
            << true << "Helyi szél: gyenge, északi" << true;
        QTest::newRow("minus two shows it")
            << -2 << clear << north << "Helyi hőmérséklet: -2 °C" << true << "Helyi idő: derült"
            << true << "Helyi szél: gyenge, északi" << true;
        // -65536 appears as a question mark and the item stays visible, unlike the two texts,
        // which hide when empty.
        QTest::newRow("never fetched")
            << -65536 << QByteArray() << QByteArray() << "Helyi hőmérséklet: ? °C" << true
            << "Helyi idő: " << false << "Helyi szél: " << false;
        QTest::newRow("empty texts hide their items")
            << 5 << QByteArray() << QByteArray() << "Helyi hőmérséklet: 5 °C" << true
            << "Helyi idő: " << false << "Helyi szél: " << false;
        // The caption's own blank and the text's blank both stay, hence two after the colon.
        QTest::newRow("a blank is not empty")
            << 5 << QByteArray(" ") << QByteArray(" ") << "Helyi hőmérséklet: 5 °C" << true
            << "Helyi idő:  " << true << "Helyi szél:  " << true;
        // The two leading blanks of the weather text are kept, which makes three after the colon.
        // The tab before the wind text turns into one blank.
        QTest::newRow("untrimmed")
            << 5 << QByteArray("  es\xf5 ") << QByteArray("\tsz\xe9l") << "Helyi hőmérséklet: 5 °C"
            << true << "Helyi idő:   eső " << true << "Helyi szél:  szél" << true;
        // Each run of controls is one blank (a tab would open the shortcut
        // column, a line break a second line; 0x81 is no character of
        // Windows-1250 and reads as a C1 control); blanks and letters stay.
        QTest::newRow("control characters made blanks")
            << 5
            << QByteArray("\x1b"
                          "es\xf5\r\n\x07 \x7f\x81!")
            << QByteArray("\x01\x02sz\xe9l\t") << "Helyi hőmérséklet: 5 °C" << true
            << "Helyi idő:  eső   !" << true << "Helyi szél:  szél " << true;
        // A whole item is at most 160 characters: 159 and an ellipsis, a
        // word longer than 24 characters cut inside.
        QTest::newRow("a long text shortened")
            << 5 << QByteArray(4096, 'x') << QByteArray(4096, '\x03') << "Helyi hőmérséklet: 5 °C"
            << true << QStringLiteral("Helyi idő: ") + QString(148, u'x') + QStringLiteral("…")
            << true << "Helyi szél:  " << true;
        // In a Qt menu a single ampersand marks the shortcut letter, so it must be doubled in the
        // action's text to be seen as one.
        QTest::newRow("ampersand shows as itself")
            << 5 << QByteArray("z\xe1por & zivatar") << QByteArray("x") << "Helyi hőmérséklet: 5 °C"
            << true << "Helyi idő: zápor && zivatar" << true << "Helyi szél: x" << true;
    }
    // In the control character row, the escape becomes one blank, CR, LF and BEL together another,
    // and 0x7F with 0x81 a third, while the real blank between the last two runs stays: three
    // blanks before the exclamation mark. In the long row, the prefix of 11 characters, 148
    // letters and the ellipsis make 160.
    void readings()
    {
        QFETCH(int, temperature);
        QFETCH(QByteArray, weather);
        QFETCH(QByteArray, wind);
        QFETCH(QString, tempCaption);
        QFETCH(bool, tempShown);
        QFETCH(QString, weatherCaption);
        QFETCH(bool, weatherShown);
        QFETCH(QString, windCaption);
        QFETCH(bool, windShown);

        PopupMenu menu;
        // Start from the opposite visibility, so each answer is the update's.
        menu.LocalTemp()->setVisible(!tempShown);
        menu.LocalEg()->setVisible(!weatherShown);
        menu.LocalSzel()->setVisible(!windShown);
        menu.UpdateReadingsMenu(temperature, weather, wind);
        QCOMPARE(menu.LocalTemp()->text(), tempCaption);
        QCOMPARE(menu.LocalTemp()->isVisible(), tempShown);
        QCOMPARE(menu.LocalEg()->text(), weatherCaption);
        QCOMPARE(menu.LocalEg()->isVisible(), weatherShown);
        QCOMPARE(menu.LocalSzel()->text(), windCaption);
        QCOMPARE(menu.LocalSzel()->isVisible(), windShown);
    }

    // The same menu is updated twice here, while the readings test uses a new one for each row:
    // the second update must undo the hiding done by the first.
    void hiddenItemComesBack()
    {
        PopupMenu menu;
        menu.UpdateReadingsMenu(-1, QByteArray(), QByteArray());
        QVERIFY(!menu.LocalTemp()->isVisible());
        QVERIFY(!menu.LocalEg()->isVisible());
        menu.UpdateReadingsMenu(3, "x", "y");
        QVERIFY(menu.LocalTemp()->isVisible());
        QVERIFY(menu.LocalEg()->isVisible());
        QVERIFY(menu.LocalSzel()->isVisible());
    }

    void beforeTheFirstRefresh()
    {
        QWidget window;
        TrayIcon ido(QStringLiteral("TrayIconIdo"), &window);
        ido.setIcons(conditionPictures());
        PopupMenu menu;
        // Disabled beforehand, so that the check at the end can only pass if the handler enabled
        // it.
        menu.Frissts1()->setEnabled(false);
        // A time of 0.0 is midnight and shows as 0:00:00. The icon's hint gets the same line as
        // the menu item, with the program's name in front.
        menu.PopupMenu1Popup(ido.IconIndex(), 0.0, ido);
        QCOMPARE(menu.PopupHatra()->text(), QStringLiteral("Jelenlegi képek: 0:00:00"));
        QCOMPARE(ido.Hint(), QStringLiteral("Időjárás - Jelenlegi képek: 0:00:00"));
        QVERIFY(menu.Frissts1()->isEnabled());
    }

    void busyThenDone()
    {
        QWidget window;
        TrayIcon ido(QStringLiteral("TrayIconIdo"), &window);
        ido.setIcons(conditionPictures());
        ido.SetIconIndex(BusyPictureIndex);
        ido.SetHint(QStringLiteral("Időjárás - Frissítés folyamatban..."));
        PopupMenu menu;
        // The time is 0.0 as in beforeTheFirstRefresh, yet no time appears: with the busy picture
        // up, the progress text takes its place and refreshing is disabled.
        menu.PopupMenu1Popup(ido.IconIndex(), 0.0, ido);
        QCOMPARE(menu.PopupHatra()->text(), QStringLiteral("Frissítés folyamatban..."));
        QVERIFY(!menu.Frissts1()->isEnabled());
        // The tooltip is left alone while busy.
        QCOMPARE(ido.Hint(), QStringLiteral("Időjárás - Frissítés folyamatban..."));

        // The refresh finished at 14:05:09 and put up a condition picture.
        const double finished = toDateTimeValue(QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9)));
        // Code 43 gives picture 7, so the index is no longer the busy one.
        ido.SetIconIndex(weatherPictureIndex(43));
        // The same menu opens again, so this call must also enable the item that the first one
        // disabled. Of the date and time passed in, only the time is shown.
        menu.PopupMenu1Popup(ido.IconIndex(), finished, ido);
        QCOMPARE(menu.PopupHatra()->text(), QStringLiteral("Jelenlegi képek: 14:05:09"));
        QCOMPARE(ido.Hint(), QStringLiteral("Időjárás - Jelenlegi képek: 14:05:09"));
        QVERIFY(menu.Frissts1()->isEnabled());
    }

    void hourWithoutLeadingZero()
    {
        QWidget window;
        TrayIcon ido(QStringLiteral("TrayIconIdo"), &window);
        PopupMenu menu;
        // Only the hour goes unpadded; minutes and seconds keep two digits. Index 0 is a condition
        // picture, so the time is shown and not the progress text.
        menu.PopupMenu1Popup(0, toDateTimeValue(QDateTime(QDate(2024, 3, 1), QTime(7, 0, 3))), ido);
        QCOMPARE(menu.PopupHatra()->text(), QStringLiteral("Jelenlegi képek: 7:00:03"));
    }

    void openingTheMenuRunsTheHandler()
    {
        // The window connects aboutToShow to its handler; opening the menu
        // must run it before the items are shown.
        QWidget window;
        TrayIcon ido(QStringLiteral("TrayIconIdo"), &window);
        // The item's caption starts out empty, so the progress text checked below can only have
        // come from the handler.
        ido.SetIconIndex(BusyPictureIndex);
        PopupMenu menu;
        // The lambda holds references to ido and menu. The menu is declared last and so destroyed
        // first, and the connection goes with it before ido does.
        connect(&menu, &QMenu::aboutToShow, &menu,
            [&] { menu.PopupMenu1Popup(ido.IconIndex(), 0.0, ido); });
        // popup() emits aboutToShow before it returns and does not wait for a choice as exec()
        // would, so the caption can be checked on the next line.
        menu.popup(QPoint(10, 10));
        QCOMPARE(menu.PopupHatra()->text(), QStringLiteral("Frissítés folyamatban..."));
        menu.hide();
    }

    void averageCaption_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");
        const QString prefix = QStringLiteral("Magyarország átlagos hőmérséklete: ");
        QTest::newRow("one line") << prefix + QStringLiteral("18,5 °C")
                                  << prefix + QStringLiteral("18,5 °C");
        // Two lines of an answer, 133 characters with the prefix: the line
        // break is a blank, and nothing is cut.
        const QString second = QStringLiteral("Az ország nagy részén borult, párás idő, délután "
                                              "élénk, helyenként erős északnyugati szél.");
        QTest::newRow("two lines") << prefix + QStringLiteral("18,5 °C\r\n") + second
                                   << prefix + QStringLiteral("18,5 °C ") + second;
        // Longer than a menu shows: cut at a word's start within 160
        // characters.
        const QString third = QStringLiteral("Estére a Dunántúlon zivatarok várhatók.");
        // The first two lines take 133 characters, and " Estére a Dunántúlon" brings that to 153,
        // or 154 with the ellipsis. The next word, " zivatarok", would make it 164, over the
        // limit, so the cut falls before it.
        QTest::newRow("three lines cut at a word")
            << prefix + QStringLiteral("18,5 °C\r\n") + second + QStringLiteral("\r\n") + third
            << prefix + QStringLiteral("18,5 °C ") + second
                + QStringLiteral(" Estére a Dunántúlon…");
    }
    void averageCaption()
    {
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        PopupMenu menu;
        menu.setAverageCaption(caption);
        QCOMPARE(menu.Hom1()->text(), shown);
        // The item's text has just been found equal to the expected one, so this holds the item to
        // the limit as well as the table.
        QVERIFY(shown.size() <= 160);
    }

    // The actions are triggered directly, without opening the menu. Counts of exactly one show
    // that each command fires once and sets off neither of the others.
    void commands()
    {
        PopupMenu menu;
        int refreshed = 0, opened = 0, ended = 0;
        connect(menu.Frissts1(), &QAction::triggered, &menu, [&] { ++refreshed; });
        connect(menu.Megnz1(), &QAction::triggered, &menu, [&] { ++opened; });
        connect(menu.Kilps1(), &QAction::triggered, &menu, [&] { ++ended; });
        menu.Frissts1()->trigger();
        menu.Megnz1()->trigger();
        menu.Kilps1()->trigger();
        QCOMPARE(refreshed, 1);
        QCOMPARE(opened, 1);
        QCOMPARE(ended, 1);
    }
};

// Menus and widgets need a QApplication, which this macro creates, so a Qt platform must be
// available to the test.
QTEST_MAIN(TestMenu)
#include "test_menu.moc"
