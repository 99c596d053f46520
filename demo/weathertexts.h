#pragma once

#include "weathermodel.h"

#include <QString>

// What the site says about a reading: the weather condition code with its
// Hungarian text, and the wind code with its text.
namespace lumora::demo {

// One of 0, 10, 21, 22, 23, 30, 41, 43, 44, 51, 52, 61, 62, 63, 81, 83, 90,
// 92, 93, 100.
int conditionCode(const Reading &reading);
QString conditionText(int code);

// Ten times the strength class (0 calm, 1 light ... 5 stormy) plus the
// sector the wind comes from (1 north, 2 north-east ... 8 north-west);
// 0 means calm.
int windCode(const Reading &reading);
QString windText(const Reading &reading);

// "2005. március 9., szerda"
QString hungarianDate(const QDate &date);
// "2005. 03. 09. 14:05"
QString hungarianTimestamp(const QDateTime &moment);

} // namespace lumora::demo
