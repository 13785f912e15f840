#include "platform/WorkbookLock.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSysInfo>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

namespace {

// Excel's owner file beside a workbook ("~$NAME").
QString ExcelOwnerPath(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.absoluteDir().filePath(QStringLiteral("~$%1").arg(info.fileName()));
}

// The mark this program writes into the last field of its lock file, where LibreOffice keeps the URL
// of its user folder. An older form of the program wrote the mark alone.
const char kSavingMark[] = "Pelvane";
// A lock file of this program from another computer older than this belongs to a save that never
// ended.
constexpr qint64 kSaveLockLifeSeconds = 120;
// How long a save waits for another computer's save to end (from when that save's lock appeared).
constexpr qint64 kRemoteWaitMs = 30000;
// A lock file without content is one being written this moment, for this long.
constexpr qint64 kBeingWrittenSeconds = 5;

QString SinceText(const QDateTime& when)
{
    return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

// The fields of a lock file in LibreOffice's form: fields separated by ',', the last ended by ';', a
// '\' before a character taking it as it is. Empty when the text is not complete.
QStringList LockFields(const QString& text)
{
    QStringList fields;
    QString field;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && i + 1 < text.size()) {
            field += text.at(++i);
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else if (c == u';') {
            fields << field;
            return fields;
        } else {
            field += c;
        }
    }
    return {};
}

QString LockField(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'\\' || c == u',' || c == u';')
            out += u'\\';
        out += c.unicode() < 0x20 ? QChar(u' ') : c;
    }
    return out;
}

// The login of this process's user, and the name LibreOffice shows for the user: the full name of the
// account (the first field of its comment in the password database) where it has one.
struct Account {
    QString Login;
    QString FullName;
};

Account ThisAccount()
{
    Account a;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw) {
        if (pw->pw_name)
            a.Login = QString::fromLocal8Bit(pw->pw_name);
        if (pw->pw_gecos)
            a.FullName = QString::fromLocal8Bit(pw->pw_gecos).section(u',', 0, 0).trimmed();
    }
    if (a.Login.isEmpty())
        a.Login = qEnvironmentVariable("USER");
    if (a.FullName.isEmpty())
        a.FullName = a.Login;
    return a;
}

QString BootId()
{
    static const QString id = [] {
        QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
    }();
    return id;
}

// When the process started, in clock ticks since boot (field 22 of its stat line); empty when there
// is no such process.
QString ProcessStart(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = f.readAll();
    // The command name in parentheses may hold blanks: the fields are counted after its end.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3, start time field 22.
    return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

QString HostName()
{
    return QSysInfo::machineHostName();
}

// What the last field of a lock file of this program says of its holder.
struct Mark {
    bool Ours = false;   // this program's mark
    qint64 Pid = 0;      // 0 for the older form without the process
    QString Start;
    QString Boot;
};

Mark ReadMark(const QString& field)
{
    Mark m;
    const QStringList parts = field.split(u':');
    if (parts.value(0) != QLatin1String(kSavingMark))
        return m;
    m.Ours = true;
    if (parts.size() == 4) {
        bool ok = false;
        m.Pid = parts.at(1).toLongLong(&ok);
        if (!ok || m.Pid <= 0)
            m.Pid = 0;
        m.Start = parts.at(2);
        m.Boot = parts.at(3);
    }
    return m;
}

QString OwnMark()
{
    const qint64 pid = ::getpid();
    return QStringLiteral("%1:%2:%3:%4").arg(QLatin1String(kSavingMark)).arg(pid).arg(ProcessStart(pid), BootId());
}

// A file as found: which file (device, inode), its time and its first bytes.
struct Seen {
    bool Exists = false;
    bool Readable = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    qint64 ChangedNs = 0;
    QByteArray Bytes;

    bool operator==(const Seen& o) const
    {
        return Exists == o.Exists && Readable == o.Readable && Device == o.Device && Inode == o.Inode && ChangedNs == o.ChangedNs && Bytes == o.Bytes;
    }
};

Seen Look(const QString& path)
{
    Seen s;
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 ? ::fstat(fd, &st) != 0 : ::stat(encoded.constData(), &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return s;
    }
    s.Exists = true;
    s.Device = st.st_dev;
    s.Inode = st.st_ino;
    s.ChangedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (fd >= 0) {
        s.Readable = true;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            s.Bytes = QByteArray(buffer, static_cast<qsizetype>(n));
        ::close(fd);
    }
    return s;
}

// Removes the file at path only while it is the one seen: it is first moved aside (one step, so that
// no other file can take its place in between), then compared; a file that turns out to be another
// one goes back.
bool RemoveIfSame(const QString& path, const Seen& expected)
{
    static std::atomic<int> counter{0};
    const QString aside = QStringLiteral("%1.%2.%3").arg(path).arg(::getpid()).arg(counter++);
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(aside);
    if (::rename(from.constData(), to.constData()) != 0)
        return false;
    Seen moved = Look(aside);
    // A rename may change the time on some file systems; the file is told by its identity and content.
    moved.ChangedNs = expected.ChangedNs;
    if (moved == expected) {
        ::unlink(to.constData());
        return true;
    }
    if (::link(to.constData(), from.constData()) == 0 || errno == EEXIST)
        ::unlink(to.constData());
    else
        (void)::rename(to.constData(), from.constData());
    return false;
}

// The age of a file by the clock of the folder it lies in: its time against that of a file made there
// now. Another computer's clock (or a file server's) may differ from this one's; the folder's clock
// stamps both files. This computer's clock only where no file can be made there.
qint64 AgeSeconds(const QString& path, const Seen& seen)
{
    const qint64 changed = seen.ChangedNs / 1000000000;
    const QString probe = QStringLiteral("%1.%2.age").arg(path).arg(::getpid());
    const QByteArray encoded = QFile::encodeName(probe);
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st {};
        const bool stamped = ::fstat(fd, &st) == 0;
        ::close(fd);
        ::unlink(encoded.constData());
        if (stamped)
            return st.st_mtim.tv_sec - changed;
    }
    return QDateTime::currentSecsSinceEpoch() - changed;
}

// Who holds a workbook, as its lock file tells.
Workbook::LockHolder Holder(const QString& path, const Seen& seen, bool excel, const QStringList& fields)
{
    Workbook::LockHolder h;
    h.File = path;
    if (excel) {
        // Excel's owner file: the user's name, its length in the first byte.
        const int length = seen.Bytes.isEmpty() ? 0 : static_cast<unsigned char>(seen.Bytes.at(0));
        if (length > 0 && length < seen.Bytes.size())
            h.User = QString::fromLatin1(seen.Bytes.mid(1, length)).trimmed();
    } else if (fields.size() >= 4) {
        h.User = !fields.at(0).isEmpty() ? fields.at(0) : fields.at(1);
        h.Host = fields.at(2);
        h.Since = fields.at(3);
    }
    const QFileInfo info(path);
    if (h.User.isEmpty())
        h.User = info.owner();
    if (h.Since.isEmpty())
        h.Since = SinceText(QDateTime::fromMSecsSinceEpoch(seen.ChangedNs / 1000000));
    return h;
}

// What a lock file of LibreOffice's form means for a save.
enum class Verdict {
    Foreign,     // another program has the workbook open: a save is refused
    Dead,        // a save of this program on this computer that no longer runs: taken over
    LiveHere,    // a save of this program on this computer that runs: waited for while it runs
    Remote,      // a save of this program that may still run elsewhere: waited for a while
};

Verdict Judge(const QString& path, const Seen& seen, const QStringList& fields)
{
    if (!seen.Readable)   // another user's, not to be read here
        return Verdict::Foreign;
    if (seen.Bytes.isEmpty())   // being written this moment, or left empty long ago
        return AgeSeconds(path, seen) < kBeingWrittenSeconds ? Verdict::Remote : Verdict::Foreign;
    if (fields.size() < 5)
        return Verdict::Foreign;
    const Mark mark = ReadMark(fields.at(4));
    if (!mark.Ours)
        return Verdict::Foreign;
    if (mark.Pid > 0 && !mark.Boot.isEmpty() && fields.at(2).compare(HostName(), Qt::CaseInsensitive) == 0
        && !BootId().isEmpty()) {
        // This computer: since its last start the process tells; from before, it is gone.
        if (mark.Boot != BootId())
            return Verdict::Dead;
        const QString start = ProcessStart(mark.Pid);
        if (!start.isEmpty())
            return start == mark.Start ? Verdict::LiveHere : Verdict::Dead;
        // Where the system hides other users' processes, the process is asked for directly.
        return ::kill(static_cast<pid_t>(mark.Pid), 0) == 0 || errno == EPERM ? Verdict::LiveHere : Verdict::Dead;
    }
    return AgeSeconds(path, seen) < kSaveLockLifeSeconds ? Verdict::Remote : Verdict::Foreign;
}

// The locks this process holds, by lock file, with how many times each is held.
QMutex gHeldMutex;
QHash<QString, int> gHeld;
QHash<QString, Seen> gMade;   // the lock file as made, to remove it only while it is still that one

QMutex gHandlerMutex;
WorkbookLock::WaitHandler gWaitHandler;

bool CallWaitHandler(const WorkbookLock::Wait& wait)
{
    WorkbookLock::WaitHandler handler;
    {
        QMutexLocker locker(&gHandlerMutex);
        handler = gWaitHandler;
    }
    return !handler || handler(wait);
}

void Refuse(QString* error, Workbook::SaveRefusal* refusal, const QString& text, const std::function<void(Workbook::SaveRefusal&)>& fill)
{
    if (error)
        *error = text;
    if (refusal)
        fill(*refusal);
}

}  // namespace

QString WorkbookLock::LockFilePath(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.absoluteDir().filePath(QStringLiteral(".~lock.%1#").arg(info.fileName()));
}

void WorkbookLock::SetWaitHandler(WaitHandler handler)
{
    QMutexLocker locker(&gHandlerMutex);
    gWaitHandler = std::move(handler);
}

WorkbookLock::WorkbookLock(QString key) : m_key(std::move(key)) {}

WorkbookLock::~WorkbookLock()
{
    QMutexLocker locker(&gHeldMutex);
    if (--gHeld[m_key] > 0)
        return;
    gHeld.remove(m_key);
    // Only while it is still the file made here: another program's lock written in its place stays.
    if (const Seen made = gMade.take(m_key); made.Exists)
        RemoveIfSame(m_key, made);
}

int WorkbookLock::WriteProblem(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return errno;
    if (info.exists() && ::access(file.constData(), W_OK) != 0)
        return errno;
    struct statvfs fs {};
    if (::statvfs(folder.constData(), &fs) == 0) {
        if (fs.f_flag & ST_RDONLY)
            return EROFS;
        // No room for the new file beside the old one.
        const unsigned long long room = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
        if (room < static_cast<unsigned long long>(std::max<qint64>(info.exists() ? info.size() : 0, 64 * 1024)))
            return ENOSPC;
    }
    return 0;
}

std::unique_ptr<WorkbookLock> WorkbookLock::Acquire(const QString& fileName, QString* error,
                                                    Workbook::SaveRefusal* refusal)
{
    const QString path = LockFilePath(fileName);
    {
        QMutexLocker locker(&gHeldMutex);
        if (auto held = gHeld.find(path); held != gHeld.end()) {
            ++*held;
            return std::unique_ptr<WorkbookLock>(new WorkbookLock(path));
        }
    }
    const QString excel = ExcelOwnerPath(fileName);
    const QByteArray encoded = QFile::encodeName(path);
    const Account account = ThisAccount();
    const QByteArray content = (LockField(account.FullName) + u',' + LockField(account.Login) + u',' + LockField(HostName())
                                + u',' + SinceText(QDateTime::currentDateTime()) + u',' + OwnMark() + u';')
                                   .toUtf8();
    const auto locked = [&](const Workbook::LockHolder& holder) {
        Refuse(error, refusal,
               QStringLiteral("the workbook is open in another program (its lock file \"%1\" is beside it)").arg(holder.File),
               [&](Workbook::SaveRefusal& r) {
                   r.Locked = true;
                   r.Lock = holder;
               });
        return nullptr;
    };

    QElapsedTimer waited;   // this computer's monotonic clock
    waited.start();
    Seen waitingFor;        // the other save's lock file, while one is waited for
    Verdict waitingVerdict = Verdict::Foreign;
    qint64 waitStart = 0;
    qint64 pause = 20;
    for (;;) {
        if (const Seen owner = Look(excel); owner.Exists)
            return locked(Holder(excel, owner, true, {}));
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const bool written = ::write(fd, content.constData(), static_cast<size_t>(content.size())) == content.size();
            const int code = errno;
            ::close(fd);
            Seen made = Look(path);
            if (!written || made.Bytes != content) {
                if (made.Bytes == content || made.Bytes.isEmpty() || content.startsWith(made.Bytes))
                    RemoveIfSame(path, made);
                Refuse(error, refusal, QStringLiteral("the lock file \"%1\" cannot be written").arg(path),
                       [&](Workbook::SaveRefusal& r) { r.SystemError = written ? EIO : code; });
                return nullptr;
            }
            {
                QMutexLocker locker(&gHeldMutex);
                gHeld.insert(path, 1);
                gMade.insert(path, made);
            }
            auto lock = std::unique_ptr<WorkbookLock>(new WorkbookLock(path));
            if (const int problem = WriteProblem(fileName); problem != 0) {
                Refuse(error, refusal,
                       QStringLiteral("the workbook \"%1\" cannot be written: %2").arg(fileName, qt_error_string(problem)),
                       [&](Workbook::SaveRefusal& r) { r.SystemError = problem; });
                return nullptr;
            }
            return lock;
        }
        if (errno != EEXIST) {
            const int code = errno;
            Refuse(error, refusal,
                   QStringLiteral("the workbook cannot be written to \"%1\": %2").arg(fileName, qt_error_string(code)),
                   [&](Workbook::SaveRefusal& r) { r.SystemError = code; });
            return nullptr;
        }
        const Seen seen = Look(path);
        if (!seen.Exists)
            continue;   // gone just now
        const QStringList fields = LockFields(QString::fromUtf8(seen.Bytes));
        // Another computer's lock that has not changed keeps its verdict (its age is not looked at
        // again); a save of this computer is asked again whether it still runs.
        const Verdict verdict = seen == waitingFor && waitingVerdict == Verdict::Remote ? Verdict::Remote : Judge(path, seen, fields);
        const Workbook::LockHolder holder = Holder(path, seen, false, fields);
        if (verdict == Verdict::Foreign)
            return locked(holder);
        if (verdict == Verdict::Dead) {
            // Its save was killed or the computer restarted: the lock is taken over, unless another
            // save has just done so. One that cannot be removed here (another user's in a folder
            // that lets only its owner remove it) refuses the save.
            if (!RemoveIfSame(path, seen) && Look(path) == seen)
                return locked(holder);
            continue;
        }
        // Another save: waited for, each new lock of another computer for a while of its own (a lock
        // that is replaced is a station that saved, not one that hangs).
        if (!(seen == waitingFor)) {
            waitingFor = seen;
            waitStart = waited.elapsed();
        }
        waitingVerdict = verdict;
        Wait wait;
        wait.File = fileName;
        wait.Holder = holder;
        wait.Holder.Saving = true;
        wait.LimitMs = verdict == Verdict::Remote ? kRemoteWaitMs : 0;
        wait.WaitedMs = waited.elapsed() - waitStart;
        if (wait.LimitMs > 0 && wait.WaitedMs > wait.LimitMs)
            return locked(holder);
        // A growing pause between the looks, in slices short enough for the window to repaint.
        for (qint64 slept = 0; slept < pause; slept += 50) {
            wait.WaitedMs = waited.elapsed() - waitStart;
            if (!CallWaitHandler(wait)) {
                Refuse(error, refusal, QStringLiteral("the wait for another save of \"%1\" was cancelled").arg(fileName),
                       [](Workbook::SaveRefusal& r) { r.Cancelled = true; });
                return nullptr;
            }
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(50, pause - slept)));
        }
        pause = std::min<qint64>(pause * 3 / 2 + 10, 250);
    }
}

std::optional<Workbook::LockHolder> Workbook::Lock(const QString& fileName)
{
    const QString excel = ExcelOwnerPath(fileName);
    if (const Seen owner = Look(excel); owner.Exists)
        return Holder(excel, owner, true, {});
    const QString path = WorkbookLock::LockFilePath(fileName);
    const Seen seen = Look(path);
    if (!seen.Exists)
        return std::nullopt;
    const QStringList fields = LockFields(QString::fromUtf8(seen.Bytes));
    LockHolder h = Holder(path, seen, false, fields);
    const Verdict verdict = Judge(path, seen, fields);
    h.Saving = verdict == Verdict::LiveHere || verdict == Verdict::Remote;
    return h;
}
