/*
 * Defines the virtual destructor through which setters held as WallpaperSetter are destroyed.
 */
#include "desktop/wallpapersetter.h"

namespace lumora {

WallpaperSetter::~WallpaperSetter() = default;

} // namespace lumora
