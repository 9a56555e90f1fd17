#pragma once

#include <QElapsedTimer>
#include <QObject>

// The time animations run on. The system clock is monotonic; a manual clock moves only when told, so tests and
// tools drive animations frame by frame. Main thread only.

namespace appkit {

class AnimationClock : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual qint64 nowMs() const = 0;
    // The clock every animation uses unless given another.
    static AnimationClock* system();

signals:
    // A manual clock moved; animations on it take a frame at once.
    void advanced();
};

class ManualAnimationClock : public AnimationClock
{
    Q_OBJECT
public:
    using AnimationClock::AnimationClock;
    qint64 nowMs() const override { return m_nowMs; }
    void advance(qint64 ms)
    {
        m_nowMs += ms;
        emit advanced();
    }

private:
    qint64 m_nowMs = 0;
};

}  // namespace appkit
