#pragma once

#include "maps/maptable.h"
#include "weathermodel.h"

#include <QByteArray>
#include <QImage>

// The three weather maps of the site, 840 x 612, drawn from one moment of
// the weather model.
namespace lumora::demo {

QImage renderMap(MapKind kind, const WeatherModel &model);
QByteArray encodeJpeg(const QImage &image);

} // namespace lumora::demo
