#pragma once
// The imaging library's progress and abort service. One instance per process, reached through the
// global pointer QStatus; every library object's constructor creates it when none exists yet.
//
// Long loops of the library set up their slot with SetProgress(slot, 0, n - 1, 0) and call
// StepProgress(slot, i) at every index i divisible by RowsPerStep (0 included), stopping when it
// returns true. Each call lets the message loop run once (Services::Pump). The library never links
// Qt Widgets: a slot holds a ProgressBar (platform/Services.h), which an owner implements over
// whatever widget it has. SetProgress sets position, maximum and minimum in this order, so an
// implementation over a widget that clamps its value must keep the position it is given.
//
// Slots in use: 0 median filter, 1 sliding and box means, 2 resampling of value regions,
// 3 loading a region from a bitmap, 4 labelling of a binary mask, 5 rotation of value regions.
#include "platform/Services.h"

class TQStatus {
public:
    static constexpr int SlotCount = 100;

    ProgressBar* ProgressBars[SlotCount] = {};   // not owned; null: nothing to show
    int RowsPerStep = 20;   // rows or columns a loop works through between two calls
    bool Abort = false;     // when true, library loops stop at their next step; never set by the
                            // library itself

    TQStatus();
    TQStatus(const TQStatus&) = delete;
    TQStatus& operator=(const TQStatus&) = delete;
    ~TQStatus();   // clears QStatus when it points here

    // Sets the bar of slot (if any) to position, then its maximum to max, then its minimum to min;
    // lets the message loop run; returns Abort. Slots outside 0 .. 99 are ignored like empty ones.
    bool SetProgress(int slot, int position, int max, int min);
    // Sets the bar of slot (if any) to position; lets the message loop run; returns Abort.
    bool StepProgress(int slot, int position);

    // True at the indexes where a loop calls StepProgress (every RowsPerStep-th, 0 included;
    // every index when RowsPerStep is not positive).
    bool StepDue(int index) const { return RowsPerStep <= 0 || index % RowsPerStep == 0; }
};

// The one status object; null until the first library object (or the main window) makes it.
extern TQStatus* QStatus;

// The status object, made when none exists yet.
TQStatus* EnsureQStatus();
