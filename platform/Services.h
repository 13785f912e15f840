#pragma once
// The program-wide services of the one GUI thread: the message pump, the one progress bar
// (the main window's) and the one abort flag (the main window's AbortFlag).
// They hold no widgets: the main window registers its progress bar as a ProgressBar, and libraries
// that must not link Qt Widgets reach all three through these calls.
#include "platform/Export.h"
#include <functional>

// The abort flag: set by Abort, Close, a cancelled step prompt and the test analysis' Stop; cleared
// when an analysis starts; read between steps and in long loops. One byte, one instance.
extern PLATFORM_API unsigned char AbortFlag;

// A progress bar: position within [minimum, maximum].
class PLATFORM_API ProgressBar {
public:
    virtual ~ProgressBar();
    virtual int minimum() const = 0;
    virtual int maximum() const = 0;
    virtual int position() const = 0;
    virtual void setPosition(int position) = 0;
    // A bar whose range is fixed ignores these.
    virtual void setMinimum(int minimum);
    virtual void setMaximum(int maximum);
};

namespace Services {

// Lets the message loop run once (QCoreApplication::processEvents when an application exists,
// or the handler installed for tests).
PLATFORM_API void Pump();
PLATFORM_API void SetPumpHandler(std::function<void()> handler);   // empty: the default
// For a long step that takes no input (loading a picture): while a BusyPumping lives, at most every few
// hundredths of a second, moves the main progress bar to position (unless it is negative) and lets the
// window repaint, without the user's clicks and keys, which wait until the step is done. Without one
// it does nothing: a step that runs inside another (a dialog that shows) is not interrupted.
PLATFORM_API void PumpWhileBusy(int position = -1);
class PLATFORM_API BusyPumping {
public:
    BusyPumping();
    ~BusyPumping();
    BusyPumping(const BusyPumping&) = delete;
    BusyPumping& operator=(const BusyPumping&) = delete;
};
// Tests: how many times PumpWhileBusy let the window repaint; the least time between two (40 ms;
// negative: that again).
PLATFORM_API int BusyPumpsForTesting();
PLATFORM_API void SetBusyPumpIntervalForTesting(int ms);

// The main window's progress bar; null while none is registered.
PLATFORM_API ProgressBar* MainProgressBar();
PLATFORM_API void SetMainProgressBar(ProgressBar* bar);
// Sets the main progress bar's position (clamped to its range); nothing without a bar.
PLATFORM_API void SetProgressPosition(int position);

// The bytes the process may still take: the least of what its address-space limit leaves beside what
// it holds already and of the system's available memory; -1 when neither is known.
PLATFORM_API long long AvailableMemory();
// Tests: AvailableMemory() gives bytes (a negative value: the real figure again).
PLATFORM_API void SetAvailableMemoryForTesting(long long bytes);

PLATFORM_API bool Aborted();
PLATFORM_API void SetAbort(bool on);

}  // namespace Services
