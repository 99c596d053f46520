/*
 * Defines the virtual destructor out of line, giving the vtable one home.
 */
#include "wallpaper/wallpapersetter.h"

namespace lumora {

WallpaperSetter::~WallpaperSetter() = default;

} // namespace lumora
