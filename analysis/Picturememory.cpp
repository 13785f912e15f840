#include "analysis/Picturememory.h"

#include "platform/Dialogs.h"
#include "platform/Services.h"
#include "settings/Language.h"

#include <algorithm>
#include <limits>

namespace {

int g_failAt = 0;                   // tests: the check that fails (0: none)
int g_checks = 0;                   // tests: checks since g_failAt was set
QSize g_pictureSize;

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
    return Services::AvailableMemory();
}

void SetAvailableForTesting(qint64 bytes)
{
    Services::SetAvailableMemoryForTesting(bytes);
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
