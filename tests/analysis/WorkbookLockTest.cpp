// The lock file of a workbook save: what it records of its holder, how a save judges another one's
// lock (a dead process of this computer, a live one, another computer's, another program's), and
// that a save removes only its own. The holders are real processes of this test program where it
// matters (one killed with SIGKILL while it holds the lock).
#include "platform/Workbook.h"
#include "platform/WorkbookLock.h"

#include "tests/support/ProgramLock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

const QString kSheet = QStringLiteral("Tabelle1");

// Counts the calls of the wait handler and answers them; removed again at the end of the scope.
struct WaitWatch {
    int calls = 0;
    bool goOn = false;
    Workbook::LockHolder holder;
    explicit WaitWatch(bool keepWaiting = false) : goOn(keepWaiting)
    {
        WorkbookLock::SetWaitHandler([this](const WorkbookLock::Wait& w) {
            ++calls;
            holder = w.Holder;
            return goOn;
        });
    }
    ~WaitWatch() { WorkbookLock::SetWaitHandler({}); }
};

bool SaveNew(const QString& file, Workbook::SaveRefusal* refusal = nullptr, QString* error = nullptr)
{
    auto book = Workbook::Create(kSheet);
    book->SetCell(0, 1, 1, QStringLiteral("neu"));
    return book->Save(file, error, refusal);
}

void SetAge(const QString& file, qint64 seconds)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

}  // namespace

// The lock file names the user as LibreOffice shows it (the full name of the account where it has
// one, else the login), the login, this computer and the time, and in its last field this program's
// process and the computer's boot; a save removes it when it ends.
TEST(WorkbookLockTest, TheLockFileTellsWhoHoldsItAndWhichProcess)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("mappe.xlsx"));
    const QString lockFile = dir.file(QStringLiteral(".~lock.mappe.xlsx#"));
    auto lock = WorkbookLock::Acquire(file);
    ASSERT_TRUE(lock);
    EXPECT_EQ(WorkbookLock::LockFilePath(file), lockFile);
    const QString text = QString::fromUtf8(dir.read(QStringLiteral(".~lock.mappe.xlsx#")));
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_TRUE(pw);
    const QString login = QString::fromLocal8Bit(pw->pw_name);
    const QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "").section(u',', 0, 0).trimmed();
    const QString shown = gecos.isEmpty() ? login : gecos;
    const QStringList fields = text.chopped(1).split(u',');   // no field here holds an escaped ','
    ASSERT_EQ(fields.size(), 5) << text.toStdString();
    EXPECT_EQ(fields[0], shown);
    EXPECT_FALSE(fields[0].isEmpty());
    EXPECT_EQ(fields[1], login);
    EXPECT_EQ(fields[2], QSysInfo::machineHostName());
    EXPECT_EQ(fields[4], QStringLiteral("Pelvane:%1:%2:%3").arg(QCoreApplication::applicationPid()).arg(ProcessStartOf(QCoreApplication::applicationPid()), BootIdOfThisComputer()));
    EXPECT_TRUE(text.endsWith(u';'));
    // As another program reads it: held by a save in progress, by that user.
    const std::optional<Workbook::LockHolder> holder = Workbook::Lock(file);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->User, shown);
    EXPECT_TRUE(holder->Saving);

    // Locks of one workbook nest within a process: the file goes with the last.
    auto again = WorkbookLock::Acquire(file);
    ASSERT_TRUE(again);
    lock.reset();
    EXPECT_TRUE(QFileInfo::exists(lockFile));
    again.reset();
    EXPECT_FALSE(QFileInfo::exists(lockFile));
}

// A save removes only a lock file that is still its own: one that another program wrote in its
// place while the save ran stays.
TEST(WorkbookLockTest, ASaveRemovesOnlyItsOwnLockFile)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("mappe.xlsx"));
    const QByteArray office = ",jemand,rechner,15.12.2026 10:00,file:///home/jemand/.config/libreoffice/4;";
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "another program's lock file in its place" : "rewritten in place");
        auto lock = WorkbookLock::Acquire(file);
        ASSERT_TRUE(lock);
        if (replaced) {
            ASSERT_TRUE(QFile::remove(WorkbookLock::LockFilePath(file)));
            dir.write(QStringLiteral(".~lock.mappe.xlsx#"), office);
        } else {
            QFile f(WorkbookLock::LockFilePath(file));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.write(office);
        }
        lock.reset();
        EXPECT_EQ(dir.read(QStringLiteral(".~lock.mappe.xlsx#")).left(office.size()), office);
        ASSERT_TRUE(QFile::remove(WorkbookLock::LockFilePath(file)));
    }
}

// How a save judges a lock file it finds: a lock of this program whose process is gone on this
// computer (or from before the computer restarted) is taken over without waiting; a live one, and
// another computer's that may still be saving, are waited for; another program's, and another
// computer's left long ago, refuse the save at once.
TEST(WorkbookLockTest, ALockIsJudgedByItsHolder)
{
    const QString host = QSysInfo::machineHostName();
    const QString boot = BootIdOfThisComputer();
    // A process that has ended: its number is free (or taken by another process, started later).
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished());
    const qint64 gone = ended.processId() > 0 ? ended.processId() : 999999;
    const qint64 parent = ::getppid();
    enum Outcome { TakenOver, Waited, Refused };
    struct Case {
        const char* what;
        QByteArray content;
        qint64 ageSeconds;
        Outcome outcome;
    };
    const Case cases[] = {
        {"a killed save of this computer", ProgramLock(host, 999999, QStringLiteral("1"), boot), 5, TakenOver},
        {"a save of this computer whose process number was taken again", ProgramLock(host, parent, QStringLiteral("1"), boot), 5, TakenOver},
        {"a save of this computer before it restarted", ProgramLock(host, parent, ProcessStartOf(parent), QStringLiteral("0-0")), 5, TakenOver},
        {"an old save of this computer", ProgramLock(host, gone, QStringLiteral("1"), boot), 3600, TakenOver},
        {"a live save of this computer", ProgramLock(host, parent, ProcessStartOf(parent), boot), 3600, Waited},
        {"another computer saving", ProgramLock(QStringLiteral("station2"), 42, QStringLiteral("7"), QStringLiteral("b")), 5, Waited},
        {"another computer's save left long ago", ProgramLock(QStringLiteral("station2"), 42, QStringLiteral("7"), QStringLiteral("b")), 600, Refused},
        {"an older save without its process, left long ago", ",kollege,station2,15.12.2026 10:00,Pelvane;", 600, Refused},
        {"LibreOffice", ",jemand,rechner,15.12.2026 10:00,file:///home/jemand/.config/libreoffice/4;", 5, Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const QString file = dir.file(QStringLiteral("mappe.xlsx"));
        const QString lockFile = dir.write(QStringLiteral(".~lock.mappe.xlsx#"), c.content);
        SetAge(lockFile, c.ageSeconds);
        WaitWatch watch;   // cancels the first wait
        Workbook::SaveRefusal refusal;
        QString error;
        const bool saved = SaveNew(file, &refusal, &error);
        EXPECT_EQ(saved, c.outcome == TakenOver) << error.toStdString();
        EXPECT_EQ(QFileInfo::exists(file), c.outcome == TakenOver);
        EXPECT_EQ(watch.calls > 0, c.outcome == Waited);
        EXPECT_EQ(refusal.Cancelled, c.outcome == Waited);
        EXPECT_EQ(refusal.Locked, c.outcome == Refused);
        if (c.outcome == TakenOver) {
            EXPECT_FALSE(QFileInfo::exists(lockFile));
        } else {
            EXPECT_EQ(dir.read(QStringLiteral(".~lock.mappe.xlsx#")), c.content);
        }
        if (c.outcome == Waited) {
            EXPECT_EQ(watch.holder.User, QStringLiteral("Kollegin"));
        }
    }
}

// A save of another computer is waited for a while, its lock being watched by this computer's
// monotonic clock: when it ends the save goes on at once.
TEST(WorkbookLockTest, AnotherComputersSaveIsWaitedFor)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("mappe.xlsx"));
    const QString lockFile =
        dir.write(QStringLiteral(".~lock.mappe.xlsx#"), ProgramLock(QStringLiteral("station2"), 42, QStringLiteral("7"), QStringLiteral("b")));
    int removedAfter = 0;
    WorkbookLock::SetWaitHandler([&](const WorkbookLock::Wait& w) {
        EXPECT_EQ(w.LimitMs, 30000);
        EXPECT_EQ(w.File, file);
        if (++removedAfter == 5)
            QFile::remove(lockFile);
        return true;
    });
    QString error;
    EXPECT_TRUE(SaveNew(file, nullptr, &error)) << error.toStdString();
    WorkbookLock::SetWaitHandler({});
    EXPECT_GE(removedAfter, 5);
    EXPECT_FALSE(QFileInfo::exists(lockFile));
}

// A process of this test program that holds the lock of a workbook until it is killed.
TEST(WorkbookLockTest, DISABLED_HoldTheLock)
{
    const QString file = qEnvironmentVariable("PELVANE_LOCK_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "run by AKilledSaveNeverBlocksTheNext";
    auto lock = WorkbookLock::Acquire(file);
    ASSERT_TRUE(lock);
    QFile ready(file + QStringLiteral(".ready"));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    QThread::sleep(120);
}

// A save killed while it holds its lock (SIGKILL, as a crash or a power cut leaves it): while it ran
// it was waited for; once it is gone, the next save on this computer takes its lock over at once.
TEST(WorkbookLockTest, AKilledSaveNeverBlocksTheNext)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("mappe.xlsx"));
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELVANE_LOCK_FILE"), file);
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=WorkbookLockTest.DISABLED_HoldTheLock")});
    ASSERT_TRUE(holder.waitForStarted());
    QElapsedTimer started;
    started.start();
    while (!QFileInfo::exists(file + QStringLiteral(".ready")) && started.elapsed() < 60000 && holder.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral(".ready"))) << holder.readAllStandardOutput().toStdString();
    {
        WaitWatch watch;
        Workbook::SaveRefusal refusal;
        EXPECT_FALSE(SaveNew(file, &refusal));
        EXPECT_TRUE(refusal.Cancelled);
        EXPECT_GT(watch.calls, 0);
        EXPECT_FALSE(QFileInfo::exists(file));
    }
    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished());
    ASSERT_TRUE(QFileInfo::exists(WorkbookLock::LockFilePath(file)));
    WaitWatch watch;
    QString error;
    EXPECT_TRUE(SaveNew(file, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(watch.calls, 0);
    EXPECT_FALSE(QFileInfo::exists(WorkbookLock::LockFilePath(file)));
}
