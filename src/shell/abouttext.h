#pragma once

#include <QString>

namespace lumora {

// The credits and terms shown on the about tab.
QString aboutText();

} // namespace lumora
