/*
 * Keeps the single process-wide progress object: EnsureQStatus makes it on first use, the
 * destructor clears the global pointer, and both progress calls update an optional bar, let the
 * message loop run and report Abort.
 */
#include "imaging/Qstatus.h"

TQStatus* QStatus = nullptr;

TQStatus* EnsureQStatus()
{
    if (!QStatus)
        QStatus = new TQStatus();
    return QStatus;
}

TQStatus::TQStatus() = default;

TQStatus::~TQStatus()
{
    if (QStatus == this)
        QStatus = nullptr;
}

bool TQStatus::SetProgress(int slot, int position, int max, int min)
{
    if (slot >= 0 && slot < SlotCount) {
        if (ProgressBar* bar = ProgressBars[slot]) {
            bar->setPosition(position);
            bar->setMaximum(max);
            bar->setMinimum(min);
        }
    }
    // The loop runs even when the slot is out of range or empty, so each call still yields to
    // pending events.
    Services::Pump();
    return Abort;
}

bool TQStatus::StepProgress(int slot, int position)
{
    if (slot >= 0 && slot < SlotCount) {
        if (ProgressBar* bar = ProgressBars[slot])
            bar->setPosition(position);
    }
    Services::Pump();
    return Abort;
}
