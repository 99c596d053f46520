#pragma once

#include <QDateTime>

namespace lumora {

// The clock seam: the schedule and the refresh time read the local time
// through it, so tests can move time without waiting for real minutes.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};

} // namespace lumora
