#pragma once
// The lock file of a workbook save. While a save reads, changes and writes a workbook, this process
// holds LibreOffice's lock file beside it (".~lock.NAME#", made exclusively), so that LibreOffice and
// other stations see the workbook in use and two saves never run at once.
// The file is one line in LibreOffice's form, "full name,login,computer,dd.MM.yyyy hh:mm,mark;":
// LibreOffice shows the full name (the account's name from the password database, else the login) and
// the computer; the last field, where LibreOffice keeps the URL of its user folder, holds this
// program's mark with the process and the computer's boot ("Pelvane:PID:START:BOOTID", START being
// the process's start time in clock ticks since boot). So a lock whose process is gone on this
// computer (killed, crashed, or from before a restart) is taken over at once. A lock of this program
// from another computer is waited for while its save may still run, its age taken from the folder's
// own clock (the file's time against that of a file made there now), never from this computer's;
// the wait itself runs by this computer's monotonic clock. A live save of this computer is waited for
// as long as it runs. Whoever waits is told through the wait handler, which may cancel the wait.
// A lock is removed only while it is still the file this process made.
// Locks nest within a process: a second lock of the same workbook while one is held succeeds at once,
// and the file goes when the last of them ends.
#include "platform/Export.h"
#include "platform/Workbook.h"

#include <QString>
#include <functional>
#include <memory>

class PLATFORM_API WorkbookLock {
public:
    ~WorkbookLock();
    WorkbookLock(const WorkbookLock&) = delete;
    WorkbookLock& operator=(const WorkbookLock&) = delete;

    // A wait for another save: the workbook, who holds it, how long this save has waited, and how long
    // it waits at most (0: as long as that save runs).
    struct Wait {
        QString File;
        Workbook::LockHolder Holder;
        qint64 WaitedMs = 0;
        qint64 LimitMs = 0;
    };
    // Called again and again while a save waits (every 50 ms at least); false cancels the wait. The
    // program sets one that shows the wait and lets the window repaint; without one a wait only sleeps.
    using WaitHandler = std::function<bool(const Wait&)>;
    static void SetWaitHandler(WaitHandler handler);

    // Takes the lock of the workbook fileName, waiting for another save of this program as the head
    // of this file says, and checks that the workbook can be written (the file where it exists, else
    // its folder). Null on failure, the reason in error (English, for the log) and in refusal:
    // Locked with the holder (another program has the workbook open, or another station's save did
    // not end in time), Cancelled (the wait handler cancelled), or SystemError (the error number why
    // the lock or the workbook cannot be written).
    static std::unique_ptr<WorkbookLock> Acquire(const QString& fileName, QString* error = nullptr,
                                                 Workbook::SaveRefusal* refusal = nullptr);

    // The error number why the workbook fileName cannot be written, as far as the system tells
    // before writing (0: none found): the file or its folder not writable for this user, a read-only
    // disk, a full disk.
    static int WriteProblem(const QString& fileName);

    // The lock file LibreOffice keeps beside the workbook.
    static QString LockFilePath(const QString& fileName);

private:
    explicit WorkbookLock(QString key);
    QString m_key;   // the lock file, absolute
};
