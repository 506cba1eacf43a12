#include "platform/Ticks.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace platform {

namespace {
QElapsedTimer& clock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
// Start the clock at a non-zero value so that a tick stamp of 0 never
// looks like "not yet stamped" to callers.
constexpr quint32 kClockBase = 1000;
}  // namespace

quint32 GetTickCount()
{
    return static_cast<quint32>(clock().elapsed()) + kClockBase;
}

void ProcessMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PumpEvents(int maxWaitMs)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (maxWaitMs <= 0)
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher) {
        QThread::msleep(static_cast<unsigned long>(qMin(maxWaitMs, 5)));
        return;
    }
    // A short single-shot timer wakes the dispatcher when no other event
    // arrives first; serial data, socket notifiers and timers all wake it.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(maxWaitMs);
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
}

void PauseMs(int ms)
{
    const quint32 start = GetTickCount();
    const quint32 limit = static_cast<quint32>(qMax(ms, 0));
    while (!TicksElapsed(start, limit)) {
        const quint32 spent = GetTickCount() - start;
        const int left = static_cast<int>(limit - qMin(spent, limit));
        PumpEvents(qMin(left, 10));
    }
}

void Pause(int ticks)
{
    PauseMs(ticks * kPauseTickMs);
}

bool WaitUntil(const std::function<bool()>& done, quint32 limitMs, quint32 startTick)
{
    for (;;) {
        if (done())
            return true;
        if (TicksElapsed(startTick, limitMs))
            return done();
        const quint32 spent = GetTickCount() - startTick;
        const int left = static_cast<int>(limitMs - qMin(spent, limitMs));
        PumpEvents(qBound(1, left, 10));
    }
}

bool WaitUntil(const std::function<bool()>& done, quint32 limitMs)
{
    return WaitUntil(done, limitMs, GetTickCount());
}

}  // namespace platform
