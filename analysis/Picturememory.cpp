#include "analysis/Picturememory.h"

#include "platform/Dialogs.h"
#include "settings/Language.h"

#include <QFile>

#include <algorithm>
#include <limits>

#include <sys/resource.h>

namespace {

qint64 g_pretendedAvailable = -1;   // tests: the figure Available() gives (negative: the real one)
int g_failAt = 0;                   // tests: the check that fails (0: none)
int g_checks = 0;                   // tests: checks since g_failAt was set
QSize g_pictureSize;

// A line "Key:   1234 kB" of a /proc file, in bytes; -1 when the file or the key is missing.
qint64 ProcKilobytes(const char* path, const QByteArray& key)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith(key))
            continue;
        bool ok = false;
        const qint64 kilobytes = line.mid(key.size()).simplified().split(' ').value(0).toLongLong(&ok);
        return ok && kilobytes >= 0 ? kilobytes * 1024 : -1;
    }
    return -1;
}

// Whether the check that stands for an allocation is the one a test made fail.
bool ForcedFailure()
{
    if (g_failAt <= 0)
        return false;
    return ++g_checks == g_failAt;
}

}  // namespace

namespace PictureMemory {

qint64 MainRoadPeak(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const qint64 pixels = width > std::numeric_limits<qint64>::max() / height ? std::numeric_limits<qint64>::max()
                                                                             : width * height;
    return pixels > std::numeric_limits<qint64>::max() / PeakBytesPerPixel ? std::numeric_limits<qint64>::max()
                                                                          : pixels * PeakBytesPerPixel;
}

qint64 Available()
{
    if (g_pretendedAvailable >= 0)
        return g_pretendedAvailable;
    qint64 available = -1;
    // The address-space limit counts every mapping of the process, used or not.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const qint64 held = ProcKilobytes("/proc/self/status", "VmSize:");
        const qint64 cap = limit.rlim_cur > rlim_t(std::numeric_limits<qint64>::max())
                               ? std::numeric_limits<qint64>::max()
                               : qint64(limit.rlim_cur);
        available = std::max<qint64>(cap - std::max<qint64>(held, 0), 0);
    }
    const qint64 system = ProcKilobytes("/proc/meminfo", "MemAvailable:");
    if (system >= 0)
        available = available < 0 ? system : std::min(available, system);
    return available;
}

void SetAvailableForTesting(qint64 bytes)
{
    g_pretendedAvailable = bytes;
}

bool FitsMainRoad(qint64 width, qint64 height, qint64* need, qint64* available)
{
    const qint64 peak = MainRoadPeak(width, height);
    const qint64 free = Available();
    if (need)
        *need = peak;
    if (available)
        *available = free;
    return free < 0 || peak <= free;
}

void Require(const QImage& picture)
{
    Require(!picture.isNull());
}

void Require(bool ok)
{
    if (ForcedFailure() || !ok)
        throw PictureMemoryError();
}

uchar* Bits(QImage& picture)
{
    if (picture.isNull())
        return nullptr;
    // A picture that shares its memory is copied by bits(): that copy is the allocation checked.
    if (!picture.isDetached() && ForcedFailure())
        throw PictureMemoryError();
    uchar* bits = picture.bits();
    if (!bits)
        throw PictureMemoryError();
    return bits;
}

void FailCheckForTesting(int nth)
{
    g_failAt = std::max(nth, 0);
    g_checks = 0;
}

int ChecksForTesting()
{
    return g_checks;
}

void SetPictureSize(QSize size)
{
    g_pictureSize = size;
}

QSize PictureSize()
{
    return g_pictureSize;
}

void ShowShortage(QSize size)
{
    if (size.isEmpty())
        size = g_pictureSize;
    Dialogs::ShowMessage(LanguageText(&TFormLanguage::LPictureMemory,
                                      {QString::number(std::max(size.width(), 0)),
                                       QString::number(std::max(size.height(), 0))}));
}

void ShowRefusal(const QString& fileName, qint64 width, qint64 height, qint64 need, qint64 available)
{
    const auto megabytes = [](qint64 bytes) { return QString::number((std::max<qint64>(bytes, 0) + (1 << 20) - 1) >> 20); };
    Dialogs::ShowMessage(LanguageText(&TFormLanguage::LPictureMemoryNeeded,
                                      {fileName, QString::number(width), QString::number(height), megabytes(need),
                                       QString::number(std::max<qint64>(available, 0) >> 20)}));
}

}  // namespace PictureMemory
