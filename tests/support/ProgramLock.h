#pragma once
// Lock files of this program's form as another save leaves them beside a workbook: for a holder of a
// given computer, process and boot.
#include <QByteArray>
#include <QFile>
#include <QString>

inline QString BootIdOfThisComputer()
{
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

// The start of a process in clock ticks since boot (field 22 of its stat line).
inline QString ProcessStartOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = f.readAll();
    return QString::fromLatin1(line.mid(line.lastIndexOf(')') + 2).split(' ').value(19));
}

// The lock of a save by "Kollegin" on host, in process pid started at start, in the boot boot.
inline QByteArray ProgramLock(const QString& host, qint64 pid, const QString& start, const QString& boot)
{
    return QStringLiteral("Kollegin,kollegin,%1,15.12.2026 10:00,Pelvane:%2:%3:%4;").arg(host).arg(pid).arg(start, boot).toUtf8();
}
