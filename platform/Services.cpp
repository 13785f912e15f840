#include "platform/Services.h"

#include <QCoreApplication>
#include <algorithm>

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
}  // namespace

namespace Services {

void Pump()
{
    if (pumpHandler())
        pumpHandler()();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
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
    const int hi = std::max(lo, g_bar->maximum());
    g_bar->setPosition(std::clamp(position, lo, hi));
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
