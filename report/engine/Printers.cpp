#include "report/engine/Printers.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

#if defined(PELVANE_HAVE_CUPS)
#include <cups/cups.h>
#endif

namespace {

// Ink that reaches less than this far into a hard margin is not worth a word (mm).
constexpr double kTolerance = 0.05;

#if defined(PELVANE_HAVE_CUPS)
// What CUPS says of a queue: whether it takes jobs, whether it is stopped and why. False when CUPS
// does not know the queue (another print system, or no server to ask).
bool cupsStatus(const QString& name, PrinterStatus& status)
{
    // A name of Qt's may carry an instance ("queue/instance").
    const QByteArray queue = name.section(u'/', 0, 0).toLocal8Bit();
    const QByteArray instance = name.section(u'/', 1).toLocal8Bit();
    cups_dest_t* dest =
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(), instance.isEmpty() ? nullptr : instance.constData());
    if (!dest)
        return false;
    const auto option = [dest](const char* key) {
        return QString::fromUtf8(cupsGetOption(key, dest->num_options, dest->options));
    };
    const QString accepting = option("printer-is-accepting-jobs");
    const QString state = option("printer-state");   // 3 idle, 4 printing, 5 stopped
    QString reason = option("printer-state-message").trimmed();
    if (reason.isEmpty()) {
        reason = option("printer-state-reasons");
        if (reason == QLatin1String("none"))
            reason.clear();
    }
    cupsFreeDests(1, dest);
    status.reason = reason;
    if (accepting.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        status.kind = PrinterStatus::NotAccepting;
    else if (state == QLatin1String("5"))
        status.kind = PrinterStatus::Stopped;
    else
        status.kind = PrinterStatus::Ready;
    return true;
}
#endif

PrinterSystem*& installed()
{
    static PrinterSystem* system = nullptr;
    return system;
}

}  // namespace

PrinterSystem::~PrinterSystem() = default;

QStringList PrinterSystem::names() const
{
    return QPrinterInfo::availablePrinterNames();
}

QString PrinterSystem::defaultName() const
{
    return QPrinterInfo::defaultPrinterName();
}

PrinterStatus PrinterSystem::status(const QString& name) const
{
    PrinterStatus status;
    if (name.isEmpty() || !names().contains(name)) {
        status.kind = PrinterStatus::Missing;
        return status;
    }
#if defined(PELVANE_HAVE_CUPS)
    if (cupsStatus(name, status))
        return status;
#endif
    const QPrinter::PrinterState state = QPrinterInfo::printerInfo(name).state();
    if (state == QPrinter::Error || state == QPrinter::Aborted)
        status.kind = PrinterStatus::Stopped;
    return status;
}

std::unique_ptr<QPrinter> PrinterSystem::open(const QString& name) const
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull())
        return std::make_unique<QPrinter>(QPrinter::HighResolution);
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

namespace Printers {

PrinterSystem& System()
{
    static PrinterSystem machine;
    return installed() ? *installed() : machine;
}

PrinterSystem* Install(PrinterSystem* system)
{
    PrinterSystem* previous = installed();
    installed() = system;
    return previous;
}

void Prepare(QPrinter& printer, const QPageLayout& layout, const QString& jobName)
{
    // A layout in full-page mode keeps its paper's corner as the origin whatever minimum margins
    // the printer's driver gives it; one in the standard mode would be pushed inside those margins.
    // Full-page mode is asked for once more after the layout, which a driver may replace whole.
    QPageLayout whole = layout;
    whole.setMode(QPageLayout::FullPageMode);
    printer.setPageLayout(whole);
    printer.setFullPage(true);
    printer.setDocName(jobName);
}

QPointF PaperOffset(const QPrinter& printer)
{
    return printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
}

QMarginsF HardMargins(const QPrinter& printer)
{
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    return layout.minimumMargins();
}

std::vector<Unprintable> UnprintableParts(const std::vector<ReportPage>& pages, const QSizeF& paper,
                                          const QMarginsF& hard)
{
    std::vector<Unprintable> out;
    const QRectF printable(hard.left() - kTolerance, hard.top() - kTolerance,
                           paper.width() - hard.left() - hard.right() + 2 * kTolerance,
                           paper.height() - hard.top() - hard.bottom() + 2 * kTolerance);
    const auto outside = [&printable](const QRectF& r) {
        return r.left() < printable.left() || r.top() < printable.top() || r.right() > printable.right()
               || r.bottom() > printable.bottom();
    };
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const int page = static_cast<int>(p + 1);
        for (const PageItem& item : pages[p].allItems()) {
            if (item.kind == PageItem::Line) {
                const QRectF r = item.rect.normalized();
                if (outside(r))
                    out.push_back({page, QString(), r});
                continue;
            }
            // A text's ink: each of its lines as wide as its text, where its alignment puts it.
            const double lineHeight = Paginator::LineHeight(item.font);
            const QStringList lines = item.text.split(u'\n');
            for (qsizetype k = 0; k < lines.size(); ++k) {
                const QString& line = lines[k];
                if (line.trimmed().isEmpty())
                    continue;
                const double width = TextFit::Width(line, item.font);
                double x = item.rect.left();
                if (item.align == 1)
                    x += (item.rect.width() - width) / 2;
                else if (item.align == 2)
                    x = item.rect.right() - width;
                const QRectF r(x, item.rect.top() + k * lineHeight, width, lineHeight);
                if (outside(r))
                    out.push_back({page, line, r});
            }
        }
    }
    return out;
}

}  // namespace Printers
