#include "platform/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace ScreenFit {

namespace {

qint64 Area(const QRect& r)
{
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

// Squared distance from a point to a rectangle (0 inside).
qint64 Distance(const QPoint& p, const QRect& r)
{
    const qint64 dx = std::max<qint64>({qint64(r.left()) - p.x(), 0, qint64(p.x()) - r.right()});
    const qint64 dy = std::max<qint64>({qint64(r.top()) - p.y(), 0, qint64(p.y()) - r.bottom()});
    return dx * dx + dy * dy;
}

bool Framed(const QMargins& m)
{
    return m.top() > 0 || m.left() > 0 || m.right() > 0 || m.bottom() > 0;
}

constexpr char kDesignedLeastSize[] = "pelvaneDesignedLeastSize";
constexpr char kOpenWideEnough[] = "pelvaneOpenWideEnough";

// The designed least size of a window, bounded by the room of the screen it is on.
// How much wider a window must be for every tab of its tab widgets to show whole (no scroll arrows).
int MissingTabWidth(QWidget* window)
{
    if (window->layout())
        window->layout()->activate();
    int missing = 0;
    for (const QTabWidget* tabs : window->findChildren<QTabWidget*>())
        if (tabs->isVisibleTo(window))
            missing = std::max(missing, tabs->tabBar()->sizeHint().width() + 4 - tabs->width());
    return missing;
}

void BoundLeastSize(QWidget* window, const QMargins& frame)
{
    const QVariant designed = window->property(kDesignedLeastSize);
    if (!designed.isValid())
        return;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    QSize least = designed.toSize();
    if (screen)
        least = least.boundedTo(screen->availableGeometry().marginsRemoved(frame).size());
    if (window->minimumSize() != least)
        window->setMinimumSize(least);
}

// Fits every window and dialog as it is shown: the show event comes before the window system maps
// the window, so it never appears anywhere else.
class ShowWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            const Qt::WindowType type = widget->windowType();
            if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog))
                FitOntoScreen(widget);
        }
        return false;
    }
};

}  // namespace

QRect FitInto(const QRect& window, const QMargins& frame, const QList<QRect>& available, const QSize& minimum)
{
    const QRect framed = window.marginsAdded(frame);
    const QRect* best = nullptr;
    qint64 bestOverlap = 0, bestDistance = 0;
    for (const QRect& screen : available) {
        if (screen.isEmpty())
            continue;
        const qint64 overlap = Area(screen.intersected(framed));
        const qint64 distance = Distance(framed.center(), screen);
        if (!best || overlap > bestOverlap || (overlap == bestOverlap && overlap == 0 && distance < bestDistance)) {
            best = &screen;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    if (!best)
        return window;
    const QRect room = best->marginsRemoved(frame);
    const int width = std::max(std::min(window.width(), room.width()), std::max(minimum.width(), 0));
    const int height = std::max(std::min(window.height(), room.height()), std::max(minimum.height(), 0));
    // Too large even so: from the area's top left.
    const int left = std::max(std::min(window.x(), room.right() + 1 - width), room.left());
    const int top = std::max(std::min(window.y(), room.bottom() + 1 - height), room.top());
    return QRect(left, top, width, height);
}

QList<QRect> AvailableAreas()
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

QMargins FrameMargins(const QWidget* window)
{
    if (window && window->windowHandle() && Framed(window->windowHandle()->frameMargins()))
        return window->windowHandle()->frameMargins();
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && other->windowHandle()
            && Framed(other->windowHandle()->frameMargins()))
            return other->windowHandle()->frameMargins();
    // A title bar for the font the program uses, and thin borders.
    const int title = window ? std::max(window->fontMetrics().height() * 2, 30) : 30;
    return QMargins(4, title, 4, 4);
}

void FitOntoScreen(QWidget* window)
{
    if (!window || !window->isWindow() || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QMargins frame = FrameMargins(window);
    BoundLeastSize(window, frame);
    const QRect now = window->geometry();
    QRect wanted = now;
    if (window->property(kOpenWideEnough).toBool())
        wanted.setWidth(now.width() + MissingTabWidth(window));
    const QRect fitted = FitInto(wanted, frame, AvailableAreas(), window->minimumSize());
    if (fitted == now)
        return;
    // A window nobody placed is placed by the window system, within the screen when it fits there.
    if (window->testAttribute(Qt::WA_Moved))
        window->setGeometry(fitted);
    else
        window->resize(fitted.size());
}

void SetLeastSize(QWidget* window, const QSize& designed)
{
    if (!window)
        return;
    window->setProperty(kDesignedLeastSize, designed);
    BoundLeastSize(window, FrameMargins(window));
}

void OpenWideEnough(QWidget* window)
{
    if (window)
        window->setProperty(kOpenWideEnough, true);
}

void InstallForApplication()
{
    static QPointer<ShowWatcher> watcher;
    if (watcher || !qApp)
        return;
    watcher = new ShowWatcher(qApp);
    qApp->installEventFilter(watcher);
}

}  // namespace ScreenFit
