#pragma once

// The parts of a refresh that hold the window's thread, named so that a
// benchmark can tell which of them kept the event loop waiting. Nothing is
// recorded unless an observer is set; then every step tells it when it
// begins and ends on the window's thread.

namespace lumora {

enum class RefreshStep {
    Decoding, // a map's JPEG to its picture
    Scaling, // a map to its tab's size
    TrayPictures, // drawing and showing the tray icons' pictures
    WallpaperBitmap, // the chosen map to tmp.bmp
    WallpaperSet, // handing tmp.bmp to the desktop
};
inline constexpr int kRefreshStepCount = 5;

using RefreshStepObserver = void (*)(RefreshStep step, bool begins);
void setRefreshStepObserver(RefreshStepObserver observer);

// Marks its scope as one step.
class RefreshStepScope
{
public:
    explicit RefreshStepScope(RefreshStep step);
    ~RefreshStepScope();
    RefreshStepScope(const RefreshStepScope &) = delete;
    RefreshStepScope &operator=(const RefreshStepScope &) = delete;

private:
    RefreshStep m_step;
    RefreshStepObserver m_observer;
};

} // namespace lumora
