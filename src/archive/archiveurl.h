#pragma once

#include <QByteArray>
#include <QDate>
#include <QUrl>

namespace lumora {

// The site's archive page of a city and a day:
//   <base>/archive.php?varos=<coords>&ev=<yyyy>&honap=<m>&nap=<d>
// The city's coordinate string goes in exactly as the city list holds it
// (Windows-1250 bytes, blanks and all); month and day have no leading zero.
QByteArray archiveUrl(const QByteArray &baseUrl, const QByteArray &cityCoords, QDate date);

// The archive URL in the form the embedded browser takes. A browser sends
// no raw bytes above 127 and no blanks, so those travel percent-encoded as
// the very bytes they are (a Windows-1250 "é" as %E9, never re-encoded as
// UTF-8; a blank as %20); every other byte stays as it is.
QUrl browserUrl(const QByteArray &url);

} // namespace lumora
