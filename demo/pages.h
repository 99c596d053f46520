#pragma once

#include "weathermodel.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

// The site's HTML pages, in Windows-1250 like everything the site says.
namespace lumora::demo {

struct ArchiveRow
{
    int hour;
    Reading reading;
};

struct ArchiveDay
{
    QByteArray cityName; // Windows-1250
    QByteArray coordinates; // the city parameter as the request named it (decoded)
    QDate date; // invalid when the request named no real day
    QList<ArchiveRow> rows; // empty when the day has no readings yet
};

QByteArray archivePage(const ArchiveDay &day);
QByteArray downloadPage(const QByteArray &version);
QByteArray homePage();
QByteArray notFoundPage(const QByteArray &target);
// What a misconfigured server sends instead of a picture.
QByteArray errorPage();

} // namespace lumora::demo
