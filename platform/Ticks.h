// Waits and pauses on the user-interface thread.
//
// Every wait in the device link is a loop on the one user-interface thread
// that keeps the event queue flowing (serial data, timers, window events)
// and compares a monotonic millisecond clock with its limit on every pass,
// so a lost timer event can never prolong a wait. The loop sleeps in the
// event dispatcher between events instead of spinning.
#pragma once

#include <QtGlobal>

#include <functional>

namespace platform {

// Milliseconds of a monotonic clock (wraps after 49 days like the 32-bit
// tick count it stands for; compare with unsigned differences).
quint32 GetTickCount();

// Length of one pause tick in milliseconds.
constexpr int kPauseTickMs = 55;

// Processes the pending events once without blocking.
void ProcessMessages();

// Processes events, blocking in the dispatcher for at most maxWaitMs when
// nothing is pending (0: no blocking).
void PumpEvents(int maxWaitMs);

// Pauses n ticks of 55 ms while events keep flowing.
void Pause(int ticks);

// Pauses ms milliseconds while events keep flowing.
void PauseMs(int ms);

// Runs the event loop until done() is true or limitMs have passed since
// startTick (GetTickCount() at the start when startTick is omitted).
// Returns done()'s last value.
bool WaitUntil(const std::function<bool()>& done, quint32 limitMs);
bool WaitUntil(const std::function<bool()>& done, quint32 limitMs, quint32 startTick);

// True when at least limitMs have passed since startTick.
inline bool TicksElapsed(quint32 startTick, quint32 limitMs)
{
    return static_cast<quint32>(GetTickCount() - startTick) >= limitMs;
}

}  // namespace platform
