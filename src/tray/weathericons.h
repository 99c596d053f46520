#pragma once

// The condition pictures of the weather tray icon and the table that picks
// one for the server's weather code.

#include <QIcon>
#include <QList>
#include <QtGlobal>

namespace lumora {

// TrayIconIdo shows this picture while a refresh fetches the readings; the
// menu reads it as "refresh in progress", so nothing else may show it.
inline constexpr int BusyPictureIndex = 20;
// Shown for a weather code the table does not list.
inline constexpr int kUnknownPictureIndex = 21;

// The picture for a weather code: the table's picture, or
// kUnknownPictureIndex for any other code (never BusyPictureIndex).
int weatherPictureIndex(qint32 code);

// The condition pictures 0..19, the busy picture (20) and the unknown one
// (21), each with pixmaps at every tray size.
QList<QIcon> conditionPictures();

} // namespace lumora
