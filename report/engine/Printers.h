#pragma once
// The printers a report can go to, and how a report's pages are put on one.
//
// The engine learns the machine's printers, its default one and the state of each queue through
// PrinterSystem: Qt's printer information, and CUPS where the library was built with it (whether
// a queue accepts jobs, and why it is stopped). Tests install a system of their own.
//
// A report is drawn in millimetres from the paper's top left corner on every device: the printer
// prints the whole paper (full-page mode), so that a block lands where it lands in a PDF file, and
// what lies where the printer cannot print (its hard margins) is found before the job is sent and
// reported, never moved.
#include "report/engine/EngineExport.h"
#include "report/engine/PageModel.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QPrinter;

// The state of a printer's queue.
struct QUORBIS_ENGINE_API PrinterStatus {
    enum Kind {
        Ready,          // takes jobs and prints them
        Stopped,        // takes jobs, but they wait in its queue (paused, out of paper, an error)
        NotAccepting,   // refuses new jobs
        Missing,        // not installed (any more)
    };
    Kind kind = Ready;
    QString reason;   // what the queue says of its state (may be empty)
};

class QUORBIS_ENGINE_API PrinterSystem {
public:
    virtual ~PrinterSystem();
    // The installed printers by name.
    virtual QStringList names() const;
    // The default printer; empty when none is set (or it was removed).
    virtual QString defaultName() const;
    virtual PrinterStatus status(const QString& name) const;
    // A printer of high resolution for the installed printer of that name.
    virtual std::unique_ptr<QPrinter> open(const QString& name) const;
};

namespace Printers {
// The system the engine asks (Qt's and CUPS' unless one was installed).
QUORBIS_ENGINE_API PrinterSystem& System();
// Installs a system (not owned); null restores the machine's. Returns the one it replaces.
QUORBIS_ENGINE_API PrinterSystem* Install(PrinterSystem* system);

// Sets the printer up for a report of that page layout: the paper and orientation of the layout,
// the whole paper as the painter's page (its origin at the paper's top left corner), the job's name.
QUORBIS_ENGINE_API void Prepare(QPrinter& printer, const QPageLayout& layout, const QString& jobName);
// Where the painter's origin lies on the printer, from the paper's top left corner, in device pixels
// ((0, 0) once Prepare has set it up, unless the printer's driver refused the whole page).
QUORBIS_ENGINE_API QPointF PaperOffset(const QPrinter& printer);
// The printer's hard margins in millimetres: the strips along the paper's edges it cannot print on.
QUORBIS_ENGINE_API QMarginsF HardMargins(const QPrinter& printer);

// What of the pages lies within the hard margins of a paper of that size (mm, as the pages are
// turned): one entry per text line or rule that reaches into them, in page order.
struct Unprintable {
    int page = 0;        // from 1
    QString text;        // the line's text; empty for a rule
    QRectF extent;       // mm: where its ink may lie
};
QUORBIS_ENGINE_API std::vector<Unprintable> UnprintableParts(const std::vector<ReportPage>& pages, const QSizeF& paper,
                                                            const QMarginsF& hard);
}  // namespace Printers
