/*
 * Builds the program's about text as one plain string: the title, followed by fixed Hungarian text
 * on what the program does, who owns the pictures and the terms of use.
 */
#include "shell/abouttext.h"

#include "base/version.h"

namespace lumora {

QString aboutText()
{
    // kTitle is read as Latin-1, one byte to a character, so a letter outside that set, such as ő,
    // cannot come from it; the literal is UTF-16 and holds such letters directly. The literal's
    // pieces are joined with nothing between them, so a piece that ends inside a sentence needs
    // its trailing space, and a new line starts only at a \n.
    return QString::fromLatin1(kTitle)
        + QStringLiteral(
            "\n"
            "Kiadás dátuma: 2026. december 15.\n"
            "\n"
            "Készítette: a Kovrin Software csapata.\n"
            "\n"
            "A program a Lumora időjárási oldal térképeit (hőtérkép, felhőkép, szél- és "
            "légnyomástérkép), az országos átlaghőmérsékletet és a helyi adatokat tölti le, "
            "és mutatja meg az ablakában, az értesítési területen és kérésre az asztal "
            "hátterén.\n"
            "\n"
            "A képek:\n"
            " - A térképek és az archívum oldalai a Lumora időjárási oldal tulajdonai; a program "
            "csak letölti és változtatás nélkül megjeleníti őket.\n"
            " - A program saját képeit (ikonok, eszköztár, időjárási jelek, a Készítők fül képei) "
            "ehhez a programhoz rajzoltuk, szabadon használhatók a programmal együtt.\n"
            "\n"
            "A program ingyenes: szabadon használható, másolható és továbbadható, változatlan "
            "formában és díj felszámítása nélkül.\n"
            "\n"
            "Köszönet mindenkinek, aki hibát jelzett, ötletet adott vagy kipróbálta a programot.\n"
            "\n"
            "Felhasználási feltételek:\n"
            " - Az időjárási oldal tartalma (térképek, adatok, szövegek) csak saját, nem "
            "üzleti célra használható; továbbközlése az oldal engedélyéhez kötött.\n"
            " - Az adatok tájékoztató jellegűek; a pontosságukért és a felhasználásukból eredő "
            "károkért sem az oldal, sem a program készítői nem vállalnak felelősséget.\n"
            " - A program úgy, ahogy van, minden garancia nélkül kerül átadásra.\n");
}

} // namespace lumora
