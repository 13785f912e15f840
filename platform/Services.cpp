/*
 * Holds the GUI thread's process-wide state in statics: the pump handler, the registered progress
 * bar, the abort byte, the count of live busy scopes and the pump interval. Pump runs the test
 * handler or Qt's event loop; PumpWhileBusy works only while a BusyPumping lives and then at most
 * once per interval. AvailableMemory combines what the address-space limit leaves beside the
 * process's current size with the system's MemAvailable.
 */
#include "platform/Services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <limits>

#include <sys/resource.h>

unsigned char AbortFlag = 0;

ProgressBar::~ProgressBar() = default;
void ProgressBar::setMinimum(int) {}
void ProgressBar::setMaximum(int) {}

namespace {
std::function<void()>& pumpHandler()
{
    static std::function<void()> h;
    return h;
}
ProgressBar* g_bar = nullptr;
// Counts live BusyPumping objects, so nested scopes keep pumping until the outermost one ends.
int& busyPumps()
{
    static int n = 0;
    return n;
}
int& busyScopes()
{
    static int n = 0;
    return n;
}
constexpr int kBusyIntervalMs = 40;
int& busyInterval()
{
    static int ms = kBusyIntervalMs;
    return ms;
}
long long g_pretendedAvailable = -1;   // tests: the figure AvailableMemory() gives (negative: the real one)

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
        // Example: "VmSize:    2048 kB" loses the key, simplifies to "2048 kB", takes "2048" and
        // gives 2097152 bytes; the first matching line decides, even when it does not parse.
        const qint64 kilobytes = line.mid(key.size()).simplified().split(' ').value(0).toLongLong(&ok);
        return ok && kilobytes >= 0 ? kilobytes * 1024 : -1;
    }
    return -1;
}
}  // namespace

namespace Services {

void Pump()
{
    if (pumpHandler())
        pumpHandler()();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void PumpWhileBusy(int position)
{
    static QElapsedTimer last;
    // The timer starts only when a pump happens, so the first call pumps at once and later ones
    // wait out the interval.
    if (busyScopes() == 0 || (last.isValid() && last.elapsed() < busyInterval()))
        return;
    last.start();
    if (position >= 0)
        SetProgressPosition(position);
    if (QCoreApplication::instance()) {
        // User input stays queued, so a click cannot start another action in the middle of the
        // busy step.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        ++busyPumps();
    }
}

BusyPumping::BusyPumping()
{
    ++busyScopes();
}

BusyPumping::~BusyPumping()
{
    --busyScopes();
}

int BusyPumpsForTesting()
{
    return busyPumps();
}

void SetBusyPumpIntervalForTesting(int ms)
{
    busyInterval() = ms < 0 ? kBusyIntervalMs : ms;
}

void SetPumpHandler(std::function<void()> handler)
{
    pumpHandler() = std::move(handler);
}

ProgressBar* MainProgressBar()
{
    return g_bar;
}

void SetMainProgressBar(ProgressBar* bar)
{
    g_bar = bar;
}

void SetProgressPosition(int position)
{
    if (!g_bar)
        return;
    const int lo = g_bar->minimum();
    // A range whose maximum lies below its minimum is treated as the single value minimum.
    const int hi = std::max(lo, g_bar->maximum());
    g_bar->setPosition(std::clamp(position, lo, hi));
}

long long AvailableMemory()
{
    if (g_pretendedAvailable >= 0)
        return g_pretendedAvailable;
    qint64 available = -1;
    // The address-space limit counts every mapping of the process, used or not.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const qint64 held = ProcKilobytes("/proc/self/status", "VmSize:");
        // rlim_t is unsigned and may exceed qint64, so larger limits are capped at qint64's
        // maximum.
        const qint64 cap = limit.rlim_cur > rlim_t(std::numeric_limits<qint64>::max())
                               ? std::numeric_limits<qint64>::max()
                               : qint64(limit.rlim_cur);
        // A missing VmSize counts as nothing held, and the result never drops below zero.
        available = std::max<qint64>(cap - std::max<qint64>(held, 0), 0);
    }
    const qint64 system = ProcKilobytes("/proc/meminfo", "MemAvailable:");
    if (system >= 0)
        available = available < 0 ? system : std::min(available, system);
    return available;
}

void SetAvailableMemoryForTesting(long long bytes)
{
    g_pretendedAvailable = bytes;
}

bool Aborted()
{
    return AbortFlag != 0;
}

void SetAbort(bool on)
{
    AbortFlag = on ? 1 : 0;
}

}  // namespace Services
