#include "report/engine/ReportJob.h"

#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "report/engine/EngineDialogs.h"
#include "report/engine/Printers.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPaintEngine>
#include <QPainter>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUrl>

namespace {

int g_failOutputAt = 0;   // tests: the page of output after which memory runs out (0: never)

bool validMedium(const QString& medium)
{
    return medium == QLatin1String("PRN") || medium == QLatin1String("PRV") || medium == QLatin1String("PDF");
}

FileDialogRequest projectRequest(const QString& title, const QString& file, int language)
{
    FileDialogRequest request;
    request.title = EngineUi::Text(language, title);
    request.filter = EngineUi::Text(language, QStringLiteral("Report projects (*.lst)|*.lst"));
    request.initialDir = file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
    request.fileName = file;
    request.defaultExt = QStringLiteral("lst");
    return request;
}

// Renders the pages into a PDF on a device: 0, Ll::UserAborted when the page callback stopped it, or
// failed when the device cannot be painted on.
int writePdf(QPdfWriter& writer, const QPageLayout& layout, const QString& title,
             const std::vector<ReportPage>& pages, const std::function<bool(int)>& pageDone, int failed)
{
    writer.setPageLayout(layout);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Quorbis"));
    QPainter painter;
    if (!painter.begin(&writer))
        return failed;
    const bool whole = RenderPages(painter, writer, pages, pageDone);
    if (!painter.end())
        return failed;
    return whole ? 0 : Ll::UserAborted;
}

// Why nothing can be printed, in plain words; empty when a printer is installed.
QString noPrinterText(int language)
{
    if (!Printers::System().names().isEmpty())
        return {};
    return EngineUi::Text(language, QStringLiteral("No printer is installed."));
}

// A length in millimetres as the language writes it, to a hundredth (6.35, 5, 4.2).
QString mmText(double mm, int language)
{
    return FloatToStrDecimals(mm, 2, EngineUi::DecimalPoint(language), TrailingZeros::Drop);
}

// A printer's name and the state of its queue, as the print options and the printer choice show it.
QString printerLine(const QString& name, int language)
{
    const auto say = [language](const char* english) { return EngineUi::Text(language, QString::fromUtf8(english)); };
    if (name.isEmpty())
        return say("No printer chosen: there is no default printer.");
    const PrinterStatus status = Printers::System().status(name);
    QString state;
    switch (status.kind) {
    case PrinterStatus::Ready: state = say("ready"); break;
    case PrinterStatus::Stopped: state = say("stopped"); break;
    case PrinterStatus::NotAccepting: state = say("does not accept jobs"); break;
    case PrinterStatus::Missing: state = say("not installed"); break;
    }
    if (!status.reason.isEmpty() && status.kind != PrinterStatus::Ready)
        state += QStringLiteral(" (%1)").arg(status.reason);
    return QStringLiteral("%1: %2").arg(name, state);
}

// The previews are kept by their project's absolute path.
QString previewKey(const QString& projectFile)
{
    return QFileInfo(projectFile).absoluteFilePath();
}

// A variable or field needs a name.
int defineIn(ReportValues& values, const QString& name, const QString& contents, int type)
{
    if (name.isEmpty())
        return Ll::ErrParameter;
    values.define(name, contents, type);
    return 0;
}

}  // namespace

TL10_::~TL10_() = default;

int TL10_::SetProjectKept(bool)
{
    return 0;
}

QString TL10_::LlGetErrorText(int) const
{
    return {};
}

// Keeps the progress box out of sight while the user answers a question of the run (from hide() on),
// and shows it again afterwards unless the answer ended the run.
class ReportJob::HiddenBox {
public:
    explicit HiddenBox(QProgressDialog* box) : m_box(box) {}
    ~HiddenBox()
    {
        if (m_box && m_hidden && !m_ended)
            m_box->show();
    }
    HiddenBox(const HiddenBox&) = delete;
    HiddenBox& operator=(const HiddenBox&) = delete;
    void hide()
    {
        if (m_box && m_box->isVisible()) {
            m_box->hide();
            m_hidden = true;
        }
    }
    void ended() { m_ended = true; }

private:
    QPointer<QProgressDialog> m_box;
    bool m_hidden = false;
    bool m_ended = false;
};

struct ReportJob::Run {
    Run(const ReportProject& p, int language) : project(p), paginator(project, language) {}
    QString file;
    int type = Ll::ProjectCard;
    ReportProject project;
    Paginator paginator;
    int copies = 1;
    bool previewOnly = false;   // started for the preview: the medium is not the user's to choose
    QPointer<QWidget> parent;
    std::unique_ptr<ProgressBox> progress;
    // Where the output goes is settled before the first page is laid out: the PDF file, or what the
    // user took instead of a printer that is not there.
    bool settled = false;
    int failure = 0;            // the run's end when settling failed (Ll::UserAborted: cancelled)
    QString instead;            // "PRV" or "PDF" taken instead of the printer
    QString pdfTarget;
    // The printer the run goes to: the project's, else the default one; empty while none is
    // chosen. Never another one unless the user chooses it.
    QString printer;
    bool printerChosen = false;        // by the user, in this run
    QString acceptedStopped;           // a stopped printer the user lets the run wait for
    QString acceptedMargins;           // a printer the user lets leave out what lies in its margins
    std::unique_ptr<QPrinter> device;  // the printer set up for the output, once the pages are there
};

// What stands in the way of printing on the run's printer, and what the user may do about it.
struct ReportJob::Problem {
    enum Kind { None, NoPrinters, NoDefault, Missing, NotAccepting, Stopped, Paper, Margins };
    Kind kind = None;
    QString text;
    int choices = 0;   // PrinterProblemDialog::Choice values
};

ReportJob::ReportJob() = default;

ReportJob::~ReportJob()
{
    endRun();
    for (const auto& preview : std::as_const(m_previews))
        QFile::remove(preview.file);
}

int ReportJob::SetLanguage(int language)
{
    m_language = language;
    return 0;
}

int ReportJob::LlSetDebug(int level)
{
    m_debug = level;
    return 0;
}

int ReportJob::LlSetDlgboxMode(unsigned mode)
{
    m_dialogMode = mode;
    return 0;
}

int ReportJob::LlDefineVariableStart()
{
    m_variables.clear();
    return 0;
}

int ReportJob::LlDefineVariableExt(const QString& name, const QString& contents, int type)
{
    return defineIn(m_variables, name, contents, type);
}

int ReportJob::LlDefineFieldStart()
{
    m_fields.clear();
    return 0;
}

int ReportJob::LlDefineFieldExt(const QString& name, const QString& contents, int type)
{
    return defineIn(m_fields, name, contents, type);
}

int ReportJob::SetSortVariables(bool sort)
{
    m_sort = sort;
    return 0;
}

int ReportJob::LlSelectFileDlg(QWidget*, int, QString& file)
{
    const QString chosen =
        EngineUi::Service().openFileName(projectRequest(QStringLiteral("Open report project"), file, m_language));
    if (chosen.isEmpty())
        return Ll::UserAborted;
    file = chosen;
    return 0;
}

int ReportJob::LlSelectFileDlgTitle(QWidget*, const QString& title, int, QString& file)
{
    // Designing or setting up may name a project that does not exist yet.
    const QString chosen = EngineUi::Service().saveFileName(projectRequest(title, file, m_language));
    if (chosen.isEmpty())
        return Ll::UserAborted;
    file = chosen;
    return 0;
}

int ReportJob::LlPrintWithBoxStart(int projectType, const QString& file, int printOptions, int boxType,
                                   QWidget* parent, const QString& title)
{
    if (m_run)
        return Ll::ErrAlreadyPrinting;
    failWith(0, QString());
    if (projectType != Ll::ProjectList && projectType != Ll::ProjectCard)
        return Ll::ErrBadObjectType;
    if (file.isEmpty())
        return Ll::ErrNoProject;
    ReportProject project;
    QString why;
    if (const int rc = ReportProject::Load(file, project, &why, true, m_language); rc < 0)
        return failWith(rc, why);
    m_run = std::make_unique<Run>(project, m_language);
    m_run->file = file;
    m_run->type = projectType;
    m_run->copies = project.copies;
    m_run->parent = parent;
    m_run->printer = project.printerName.isEmpty() ? Printers::System().defaultName() : project.printerName;
    if (printOptions & Ll::OptionPreview) {
        m_medium = QStringLiteral("PRV");
        m_run->previewOnly = true;
    }
    else if (m_medium.isEmpty())
        m_medium = QStringLiteral("PRN");
    if (boxType != 0 && EngineUi::HasWindows()) {
        // Nothing else of the program takes input while the run lays out its pages.
        auto box = std::make_unique<ProgressBox>(parent, title, m_language);
        box->setMinimumDuration(0);
        box->setAutoClose(false);
        box->setAutoReset(false);
        box->setWindowModality(Qt::ApplicationModal);
        box->setValue(0);
        box->show();
        m_run->progress = std::move(box);
    }
    return 0;
}

int ReportJob::LlPrintOptionsDialog(QWidget* parent, const QString& text)
{
    if (!m_run)
        return Ll::ErrNotYetPrinting;
    if (!EngineUi::HasWindows())
        return Ll::ErrNoBox;
    PrintOptionsDialog dialog(parent, text, m_medium, m_run->copies, noPrinterText(m_language), m_language);
    dialog.showPrinter(printerLine(m_run->printer, m_language));
    // Another printer is chosen for this run (the project keeps its own); choosing one prints.
    dialog.chooser = [this, &dialog] {
        if (!m_run || !choosePrinter(&dialog))
            return;
        dialog.showPrinter(printerLine(m_run->printer, m_language));
        if (dialog.comboMedium->isEnabled())
            dialog.comboMedium->setCurrentIndex(dialog.comboMedium->findData(QStringLiteral("PRN")));
    };
    // A run for the preview ends in the preview: another medium would leave it nothing to show.
    if (m_run->previewOnly)
        dialog.comboMedium->setEnabled(false);
    // The progress box waits out of sight while the user chooses: nothing has started yet.
    HiddenBox hidden(m_run->progress.get());
    hidden.hide();
    if (EngineUi::Service().execModal(&dialog) != Mr::Ok || !m_run) {
        hidden.ended();
        return Ll::UserAborted;
    }
    m_medium = dialog.medium();
    m_run->copies = dialog.copies();
    // The PDF file is asked for at once, before anything is laid out; a cancel there cancels the run.
    // Any other failure ends the run when its end comes (LlPrintEnd), where it is reported once.
    if (const int rc = settleOutput(); rc < 0) {
        hidden.ended();
        if (rc == Ll::UserAborted)
            return rc;
    }
    return 0;
}

int ReportJob::settleOutput()
{
    Run& run = *m_run;
    if (run.settled)
        return run.failure;
    run.settled = true;
    HiddenBox hidden(run.progress.get());
    int rc = 0;
    // Without a printer to print on, or with one that cannot take the report now, the user decides
    // before anything is laid out.
    if (m_medium == QLatin1String("PRN") && EngineUi::HasWindows())
        rc = settlePrinter(hidden, nullptr);
    if (rc == 0 && (m_medium == QLatin1String("PDF") || run.instead == QLatin1String("PDF")))
        rc = choosePdfTarget(hidden);
    run.failure = rc;
    if (rc < 0)
        hidden.ended();
    return rc;
}

int ReportJob::choosePdfTarget(HiddenBox& hidden)
{
    const QString folder = m_export.value(QStringLiteral("Export.Path"));
    const QString name = m_export.value(QStringLiteral("Export.File"));
    QString target = name.isEmpty() ? QString() : QDir(folder).filePath(name);
    if (target.isEmpty() || m_export.value(QStringLiteral("Export.Quiet")) == QLatin1String("0")) {
        FileDialogRequest request;
        request.title = EngineUi::Text(m_language, QStringLiteral("Export to PDF"));
        request.filter = EngineUi::Text(m_language, QStringLiteral("PDF files (*.pdf)|*.pdf"));
        request.initialDir = folder;
        request.fileName = name.isEmpty() ? QFileInfo(m_run->file).completeBaseName() + QStringLiteral(".pdf") : name;
        request.defaultExt = QStringLiteral("pdf");
        request.overwritePrompt = true;
        hidden.hide();
        target = EngineUi::Service().saveFileName(request);
        if (target.isEmpty())
            return Ll::UserAborted;
    }
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return Ll::ErrNoDestination;
    m_run->pdfTarget = target;
    return 0;
}

int ReportJob::LlPrintGetOptionString(int index, QString& value)
{
    if (index != Ll::OptionIndexMedium)
        return Ll::ErrParameter;
    value = m_medium;
    return 0;
}

int ReportJob::LlPrintSetOptionString(int index, const QString& value)
{
    if (index != Ll::OptionIndexMedium || !validMedium(value))
        return Ll::ErrParameter;
    m_medium = value;
    return 0;
}

int ReportJob::LlXSetParameter(int type, const QString& extension, const QString& key, const QString& value)
{
    if (type != Ll::ExtensionExport || extension.compare(QLatin1String("PDF"), Qt::CaseInsensitive) != 0
        || key.isEmpty())
        return Ll::ErrParameter;
    m_export.insert(key, value);
    return 0;
}

bool ReportJob::cancelled()
{
    return m_run && m_run->progress && m_run->progress->wasCanceled();
}

int ReportJob::stopCode()
{
    if (const int rc = settleOutput(); rc < 0)
        return rc;
    return cancelled() ? Ll::UserAborted : 0;
}

int ReportJob::failWith(int code, const QString& text)
{
    m_errorCode = code;
    m_errorText = text;
    return code;
}

QString ReportJob::LlGetErrorText(int code) const
{
    return code == m_errorCode ? m_errorText : QString();
}

int ReportJob::LlPrint()
{
    if (!m_run)
        return Ll::ErrNotYetPrinting;
    if (const int rc = stopCode(); rc < 0)
        return rc;
    try {
        return m_run->paginator.startPage(m_variables);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

int ReportJob::LlPrintFields()
{
    if (!m_run)
        return Ll::ErrNotYetPrinting;
    if (const int rc = stopCode(); rc < 0)
        return rc;
    try {
        return m_run->paginator.addLine(m_fields, m_variables);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

int ReportJob::outOfMemory()
{
    // The pages laid out so far go at once: the memory they hold is what the rest of the program needs.
    { const std::vector<ReportPage> dropped = m_run->paginator.takePages(); }
    m_run->settled = true;
    m_run->failure = Ll::ErrNoMemory;
    return failWith(Ll::ErrNoMemory, NoMemoryText(m_language));
}

QString ReportJob::NoMemoryText(int language, qint64 need, qint64 available)
{
    const auto megabytes = [](qint64 bytes) { return QString::number((std::max<qint64>(bytes, 0) + (1 << 20) - 1) >> 20); };
    if (need > 0)
        return EngineUi::Text(language, QStringLiteral("The report needs about %1 MB of memory, but only %2 MB are free. "
                                                       "Close other programs and print again."))
            .arg(megabytes(need), QString::number(std::max<qint64>(available, 0) >> 20));
    return EngineUi::Text(language, QStringLiteral("The report needs more memory than is free. Close other programs "
                                                   "and print again."));
}

void ReportJob::FailOutputForTesting(int page)
{
    g_failOutputAt = std::max(page, 0);
}

bool ReportJob::outputGoesOn(int page, int pages)
{
    if (g_failOutputAt > 0 && page >= g_failOutputAt) {
        g_failOutputAt = 0;
        throw std::bad_alloc();
    }
    if (!m_run || !m_run->progress)
        return true;
    m_run->progress->setValue(std::clamp(pages > 0 ? 100 * page / pages : 100, 0, 100));
    Services::Pump();
    return !m_run->progress->wasCanceled();
}

int ReportJob::LlPrintFieldsEnd()
{
    return m_run ? 0 : Ll::ErrNotYetPrinting;
}

int ReportJob::LlPrintSetBoxText(const QString& text, int percentage)
{
    if (!m_run)
        return Ll::ErrNotYetPrinting;
    if (m_run->progress) {
        m_run->progress->setLabelText(EngineUi::Text(m_language, text));
        m_run->progress->setValue(std::clamp(percentage, 0, 100));
    }
    Services::Pump();
    return 0;
}

int ReportJob::LlPrintAbort()
{
    endRun();
    return 0;
}

void ReportJob::endRun()
{
    m_run.reset();
    m_medium.clear();
    m_export.clear();
}

int ReportJob::LlPrintEnd(int)
{
    if (!m_run)
        return Ll::ErrNotYetPrinting;
    try {
        return printEnd();
    } catch (const std::bad_alloc&) {
        // The pages and whatever the output had made of them are gone with the unwinding.
        endRun();
        return failWith(Ll::ErrNoMemory, NoMemoryText(m_language));
    }
}

int ReportJob::printEnd()
{
    if (const int rc = stopCode(); rc < 0) {
        endRun();
        return rc;
    }
    // A run that could not place everything it was given gives no output: never a report with
    // rows or text missing.
    if (!m_run->paginator.hasPage())
        m_run->paginator.startPage(m_variables);
    if (const int failure = m_run->paginator.error(); failure < 0) {
        failWith(failure, m_run->paginator.errorText());
        endRun();
        return failure;
    }
    std::vector<ReportPage> pages = m_run->paginator.takePages();
    if (m_run->progress) {
        m_run->progress->setLabelText(EngineUi::Text(m_language, QStringLiteral("Writing ...")));
        m_run->progress->setValue(0);
    }
    int rc = Ll::ErrParameter;
    if (m_medium == QLatin1String("PRN") && m_run->instead.isEmpty() && EngineUi::HasWindows()) {
        // The printer's state once more (the layout takes a while), and what of the pages lies where
        // it cannot print: said before the job is sent.
        HiddenBox hidden(m_run->progress.get());
        int settled = settlePrinter(hidden, &pages);
        if (settled == 0 && m_run->instead == QLatin1String("PDF"))
            settled = choosePdfTarget(hidden);
        if (settled < 0) {
            hidden.ended();
            endRun();
            return settled;
        }
    }
    if (m_run->instead == QLatin1String("PRV"))
        rc = showPreview(pages, m_run->project.pageLayout(), QFileInfo(m_run->file).fileName(), m_run->parent);
    else if (m_run->instead == QLatin1String("PDF") || m_medium == QLatin1String("PDF"))
        rc = outputToPdf(pages);
    else if (m_medium == QLatin1String("PRN"))
        rc = outputToPrinter(pages);
    else if (m_medium == QLatin1String("PRV"))
        rc = outputToPreview(pages);
    endRun();
    return rc;
}

int ReportJob::outputToPrinter(const std::vector<ReportPage>& pages)
{
    Run& run = *m_run;
    if (run.printer.isEmpty() || Printers::System().status(run.printer).kind == PrinterStatus::Missing)
        return Ll::ErrNoPrinter;
    std::unique_ptr<QPrinter> printer = std::move(run.device);
    if (!printer) {
        printer = Printers::System().open(run.printer);
        Printers::Prepare(*printer, run.project.pageLayout(), reportName());
    }
    printer->setCopyCount(run.copies);
    QPainter painter;
    if (!painter.begin(printer.get()))
        return Ll::ErrPrinting;
    // Millimetres from the paper's corner, even on a printer that kept its margins.
    painter.translate(-Printers::PaperOffset(*printer));
    const int count = static_cast<int>(pages.size());
    if (!RenderPages(painter, *printer, pages, [this, count](int page) { return outputGoesOn(page, count); })) {
        printer->abort();
        painter.end();
        return Ll::UserAborted;
    }
    return painter.end() ? 0 : Ll::ErrPrinting;
}

QString ReportJob::reportName() const
{
    return m_run ? QFileInfo(m_run->file).completeBaseName() : QString();
}

bool ReportJob::choosePrinter(QWidget* parent)
{
    const QStringList names = Printers::System().names();
    QStringList lines;
    for (const QString& name : names)
        lines << printerLine(name, m_language);
    PrinterChoiceDialog dialog(parent, names, lines, m_run->printer, m_language);
    if (EngineUi::Service().execModal(&dialog) != Mr::Ok || !m_run || dialog.chosen().isEmpty())
        return false;
    m_run->printer = dialog.chosen();
    m_run->printerChosen = true;
    m_run->device.reset();
    return true;
}

ReportJob::Problem ReportJob::printerProblem(const std::vector<ReportPage>* pages)
{
    Run& run = *m_run;
    const auto say = [this](const char* english) { return EngineUi::Text(m_language, QString::fromUtf8(english)); };
    const int instead = PrinterProblemDialog::Preview | PrinterProblemDialog::PdfFile;
    const int another = PrinterProblemDialog::ChoosePrinter | instead;
    Problem problem;
    if (Printers::System().names().isEmpty())
        return {Problem::NoPrinters, noPrinterText(m_language), instead};
    if (run.printer.isEmpty())
        return {Problem::NoDefault, say("There is no default printer. Choose the printer for this report."), another};
    const PrinterStatus status = Printers::System().status(run.printer);
    const QString why = status.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(status.reason);
    switch (status.kind) {
    case PrinterStatus::Missing:
        return {Problem::Missing,
                (run.printer == run.project.printerName && !run.printerChosen
                     ? say("The printer \"%1\" of this report is not installed.")
                     : say("The printer \"%1\" is not installed any more."))
                    .arg(run.printer),
                another};
    case PrinterStatus::NotAccepting:
        return {Problem::NotAccepting,
                say("The printer \"%1\" does not accept jobs%2: it would refuse the report.").arg(run.printer, why),
                another};
    case PrinterStatus::Stopped:
        if (run.acceptedStopped != run.printer)
            return {Problem::Stopped,
                    say("The printer \"%1\" is stopped%2: the report would wait in its queue until the printer is "
                        "started again.").arg(run.printer, why),
                    PrinterProblemDialog::PrintAnyway | another};
        break;
    case PrinterStatus::Ready:
        break;
    }
    if (!pages)
        return problem;
    if (!run.device) {
        run.device = Printers::System().open(run.printer);
        Printers::Prepare(*run.device, run.project.pageLayout(), reportName());
    }
    const QPageLayout wanted = run.project.pageLayout();
    const QPageLayout got = run.device->pageLayout();
    if (!got.pageSize().isEquivalentTo(wanted.pageSize()) || got.orientation() != wanted.orientation()) {
        run.device.reset();
        return {Problem::Paper, say("The printer \"%1\" cannot print on %2 paper.").arg(run.printer, run.project.pageSize),
                another};
    }
    if (run.acceptedMargins == run.printer)
        return problem;
    const QMarginsF hard = Printers::HardMargins(*run.device);
    const std::vector<Printers::Unprintable> parts =
        Printers::UnprintableParts(*pages, QSizeF(run.project.paperWidth(), run.project.paperHeight()), hard);
    if (parts.empty())
        return problem;
    return {Problem::Margins, unprintableText(run.printer, hard, parts), PrinterProblemDialog::PrintAnyway | another};
}

QString ReportJob::unprintableText(const QString& printer, const QMarginsF& hard,
                                   const std::vector<Printers::Unprintable>& parts) const
{
    const auto say = [this](const char* english) { return EngineUi::Text(m_language, QString::fromUtf8(english)); };
    QStringList lines{say("The printer \"%1\" cannot print along the edges of the paper (left %2, top %3, right %4, "
                          "bottom %5 mm). These parts of the report lie there and would be missing on paper; they "
                          "are not moved:")
                          .arg(printer, mmText(hard.left(), m_language), mmText(hard.top(), m_language),
                               mmText(hard.right(), m_language), mmText(hard.bottom(), m_language))};
    constexpr std::size_t kShown = 6;
    for (std::size_t i = 0; i < std::min(parts.size(), kShown); ++i) {
        const Printers::Unprintable& part = parts[i];
        const QString what = part.text.isEmpty() ? say("a rule") : QStringLiteral("\"%1\"").arg(part.text.left(60));
        lines << say("Page %1: %2").arg(part.page).arg(what);
    }
    if (parts.size() > kShown)
        lines << say("... and %1 more.").arg(parts.size() - kShown);
    return lines.join(u'\n');
}

int ReportJob::settlePrinter(HiddenBox& hidden, const std::vector<ReportPage>* pages)
{
    for (;;) {
        const Problem problem = printerProblem(pages);
        if (problem.kind == Problem::None)
            return 0;
        hidden.hide();
        PrinterProblemDialog dialog(m_run->parent, problem.text, problem.choices, m_language);
        const int choice = EngineUi::Service().execModal(&dialog);
        if (!m_run)
            return Ll::UserAborted;
        // Only what was offered counts; anything else cancels.
        switch ((choice & problem.choices) == choice ? choice : 0) {
        case PrinterProblemDialog::PrintAnyway:
            if (problem.kind == Problem::Stopped)
                m_run->acceptedStopped = m_run->printer;
            else
                m_run->acceptedMargins = m_run->printer;
            break;
        case PrinterProblemDialog::ChoosePrinter:
            choosePrinter(m_run->parent);
            break;
        case PrinterProblemDialog::Preview:
            m_run->instead = QStringLiteral("PRV");
            return 0;
        case PrinterProblemDialog::PdfFile:
            m_run->instead = QStringLiteral("PDF");
            return 0;
        default:
            return Ll::UserAborted;
        }
    }
}

int ReportJob::outputToPdf(std::vector<ReportPage>& pages)
{
    // The file was chosen before the pages were laid out; its folder may have gone since.
    const QString target = m_run->pdfTarget;
    if (target.isEmpty() || !QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return Ll::ErrNoDestination;
    const int count = static_cast<int>(pages.size());
    // The file is written beside its name and takes it only once it is whole: a run that stops, for
    // whatever reason, leaves no part of a report under the name (and a file there as it was).
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return Ll::ErrNoDestination;
    int written = 0;
    {
        QPdfWriter writer(&file);
        written = writePdf(writer, m_run->project.pageLayout(), QFileInfo(m_run->file).completeBaseName(), pages,
                           [this, count](int page) { return outputGoesOn(page, count); }, Ll::ErrNoDestination);
    }
    if (written < 0) {
        file.cancelWriting();
        return written;
    }
    if (!file.commit())
        return Ll::ErrNoDestination;
    if (!QFileInfo(target).isFile() || QFileInfo(target).size() == 0)
        return Ll::ErrNoDestination;
    if (m_export.value(QStringLiteral("Export.ShowResult")) == QLatin1String("1"))
        QDesktopServices::openUrl(QUrl::fromLocalFile(target));
    return 0;
}

int ReportJob::outputToPreview(std::vector<ReportPage>& pages)
{
    // The preview file goes into the preview folder, created exclusively under a name of its own.
    const QString folder = m_previewFolder.isEmpty() ? Paths::TempFolder() : m_previewFolder;
    QTemporaryFile file(QDir(folder).filePath(QFileInfo(m_run->file).completeBaseName() + QStringLiteral("-XXXXXX.pdf")));
    file.setAutoRemove(false);
    if (!file.open())
        return Ll::ErrCannotCreateTempFile;
    Preview preview;
    preview.file = file.fileName();
    preview.layout = m_run->project.pageLayout();
    const int count = static_cast<int>(pages.size());
    int written = 0;
    try {
        QPdfWriter writer(&file);
        written = writePdf(writer, preview.layout, QFileInfo(m_run->file).completeBaseName(), pages,
                           [this, count](int page) { return outputGoesOn(page, count); },
                           Ll::ErrCannotCreateTempFile);
    } catch (...) {
        file.close();
        QFile::remove(preview.file);
        throw;
    }
    file.close();
    if (written < 0) {
        QFile::remove(preview.file);
        return written;
    }
    preview.pages = std::move(pages);
    const QString key = previewKey(m_run->file);
    if (m_previews.contains(key))
        QFile::remove(m_previews.value(key).file);
    m_previews.insert(key, std::move(preview));
    return 0;
}

int ReportJob::LlPreviewSetTempPath(const QString& path)
{
    m_previewFolder = path;
    return 0;
}

int ReportJob::LlPreviewDisplay(const QString& file, const QString&, QWidget* parent)
{
    const auto it = m_previews.constFind(previewKey(file));
    if (file.isEmpty() || it == m_previews.constEnd() || !QFileInfo(it->file).isFile())
        return Ll::ErrNoPreviewFiles;
    return showPreview(it->pages, it->layout, QFileInfo(file).fileName(), parent);
}

int ReportJob::showPreview(const std::vector<ReportPage>& pages, const QPageLayout& layout, const QString& name,
                           QWidget* parent)
{
    // A preview that cannot be shown is no success.
    if (!EngineUi::HasWindows())
        return Ll::ErrNoPreviewMode;
    // The preview prints on the run's printer unless the user chooses another in its print dialog;
    // its jobs carry the report's name.
    const QString jobName = QFileInfo(name).completeBaseName();
    const QString printerName = m_run ? m_run->printer : Printers::System().defaultName();
    std::unique_ptr<QPrinter> printer = Printers::System().open(printerName);
    Printers::Prepare(*printer, layout, jobName);
    QPrintPreviewDialog dialog(printer.get(), parent);
    dialog.setObjectName(QStringLiteral("PreviewDialog"));
    dialog.setWindowTitle(EngineUi::Text(m_language, QStringLiteral("Preview: %1")).arg(name));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this, &pages, &layout, &jobName, &dialog](QPrinter* target) {
                         // The preview draws on pictures; anything else is a print.
                         const QPaintEngine* engine = target->paintEngine();
                         if (engine && engine->type() != QPaintEngine::Picture) {
                             Printers::Prepare(*target, layout, jobName);
                             if (!previewPrintGoesOn(*target, pages, &dialog))
                                 return;
                         }
                         QPainter painter;
                         if (!painter.begin(target))
                             return;
                         painter.translate(-Printers::PaperOffset(*target));
                         RenderPages(painter, *target, pages);
                     });
    EngineUi::Service().execModal(&dialog);
    return 0;
}

bool ReportJob::previewPrintGoesOn(const QPrinter& printer, const std::vector<ReportPage>& pages, QWidget* parent)
{
    const auto say = [this](const char* english) { return EngineUi::Text(m_language, QString::fromUtf8(english)); };
    QStringList problems;
    int choices = PrinterProblemDialog::PrintAnyway;
    const QString name = printer.printerName();
    if (!name.isEmpty() && printer.outputFormat() == QPrinter::NativeFormat) {
        const PrinterStatus status = Printers::System().status(name);
        const QString why = status.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(status.reason);
        if (status.kind == PrinterStatus::NotAccepting) {
            problems << say("The printer \"%1\" does not accept jobs%2: it would refuse the report.").arg(name, why);
            choices = 0;
        }
        else if (status.kind == PrinterStatus::Stopped)
            problems << say("The printer \"%1\" is stopped%2: the report would wait in its queue until the printer "
                            "is started again.").arg(name, why);
    }
    const QMarginsF hard = Printers::HardMargins(printer);
    const QPageLayout layout = printer.pageLayout();
    const QSizeF paper = layout.fullRect(QPageLayout::Millimeter).size();
    const std::vector<Printers::Unprintable> parts = Printers::UnprintableParts(pages, paper, hard);
    if (!parts.empty())
        problems << unprintableText(name.isEmpty() ? say("Printer") : name, hard, parts);
    if (problems.isEmpty())
        return true;
    PrinterProblemDialog dialog(parent, problems.join(QStringLiteral("\n\n")), choices, m_language);
    return EngineUi::Service().execModal(&dialog) == PrinterProblemDialog::PrintAnyway && choices != 0;
}

int ReportJob::LlPreviewDeleteFiles(const QString& file, const QString&)
{
    const QString key = previewKey(file);
    if (file.isEmpty() || !m_previews.contains(key))
        return Ll::ErrNoPreviewFiles;
    const bool removed = QFile::remove(m_previews.value(key).file);
    m_previews.remove(key);
    return removed ? 0 : Ll::ErrNoPreviewFiles;
}

QProgressDialog* ReportJob::progressBox() const
{
    return m_run ? m_run->progress.get() : nullptr;
}

const std::vector<ReportPage>* ReportJob::runPages() const
{
    return m_run ? &m_run->paginator.pages() : nullptr;
}

QString ReportJob::previewFile(const QString& projectFile) const
{
    return m_previews.value(previewKey(projectFile)).file;
}

int ReportJob::loadOrCreate(const QString& file, int projectType, ReportProject& project, bool checked)
{
    if (file.isEmpty())
        return Ll::ErrNoProject;
    if (!QFileInfo::exists(file)) {
        const auto contents = [](const ReportValues& values) {
            QStringList out;
            for (const auto& name : values.names())
                out << values.find(name)->contents;
            return out;
        };
        project = ReportProject::Default(projectType, m_variables.names(), m_fields.names(), contents(m_fields),
                                         contents(m_variables));
        return 0;
    }
    QString why;
    const int rc = ReportProject::Load(file, project, &why, checked, m_language);
    return rc < 0 ? failWith(rc, why) : rc;
}

int ReportJob::SetProjectKept(bool kept)
{
    m_kept = kept;
    return 0;
}

int ReportJob::LlDefineLayout(QWidget* parent, const QString& title, int projectType, QString& file)
{
    if (m_run)
        return Ll::ErrAlreadyPrinting;
    failWith(0, QString());
    if (!EngineUi::HasWindows())
        return Ll::ErrNoBox;
    ReportProject project;
    // A new project is of the kind asked for; an existing one stays of its own kind, so that a
    // design run without a table keeps the table of a list project. A project that breaks a rule of
    // the loader opens all the same, so that it can be mended: the user learns first what is wrong.
    if (const int rc = loadOrCreate(file, projectType, project, false); rc < 0)
        return rc;
    // The designer shows each value outside what the engine prints brought into range: the user
    // learns what it changed, and what is still wrong with the project as it is shown.
    ReportDesigner designer(parent, title, project, m_variables, m_fields, m_sort, m_language);
    QStringList notes;
    if (!designer.changes().isEmpty())
        notes << EngineUi::Text(m_language,
                                QStringLiteral("The designer brought these values into the range the report prints:"))
                     + u'\n' + designer.changes().join(u'\n');
    if (const QString problem = designer.project().check(m_language); !problem.isEmpty())
        notes << EngineUi::Text(m_language, QStringLiteral("The project cannot be printed like this; mend it before saving:"))
                     + QStringLiteral("\n\n") + problem;
    if (!notes.isEmpty())
        EngineUi::Service().messageBox(notes.join(QStringLiteral("\n\n")), title, Mb::Ok | Mb::IconWarning);
    designer.setProjectFile(file, m_kept);
    if (EngineUi::Service().execModal(&designer) != Mr::Ok)
        return Ll::UserAborted;
    if (!designer.savedFile().isEmpty()) {
        file = designer.savedFile();
        return 0;
    }
    // Confirmed without the designer's own save (a dialog service that answered for it): the project as
    // shown is saved into its file, never into one that is kept.
    if (m_kept)
        return Ll::UserAborted;
    // The designer lets no project go that breaks a rule of the loader; saving checks them again.
    const ReportProject designed = designer.project();
    if (const QString problem = designed.check(m_language); !problem.isEmpty())
        return failWith(Ll::ErrCfgBadFile, problem);
    return designed.save(file);
}

int ReportJob::LlPrinterSetup(QWidget* parent, int projectType, const QString& file)
{
    if (m_run)
        return Ll::ErrAlreadyPrinting;
    failWith(0, QString());
    if (!EngineUi::HasWindows())
        return Ll::ErrNoBox;
    ReportProject project;
    if (const int rc = loadOrCreate(file, projectType, project); rc < 0)
        return rc;
    QPrinter printer(QPrinter::HighResolution);
    if (!project.printerName.isEmpty())
        printer.setPrinterName(project.printerName);
    // The dialog starts from the project's paper, which a printer with hard margins keeps only in
    // full-page mode.
    Printers::Prepare(printer, project.pageLayout(), QFileInfo(file).completeBaseName());
    printer.setCopyCount(project.copies);
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog"));
    dialog.setWindowTitle(EngineUi::Text(m_language, QStringLiteral("Printer setup")));
    if (EngineUi::Service().execModal(&dialog) != Mr::Ok)
        return Ll::UserAborted;
    project.printerName = printer.outputFormat() == QPrinter::NativeFormat ? printer.printerName() : QString();
    project.copies = std::clamp(printer.copyCount(), 1, 999);
    const QPageLayout layout = printer.pageLayout();
    project.landscape = layout.orientation() == QPageLayout::Landscape;
    if (const QString size = ReportProject::PageSizeName(layout.pageSize()); !size.isEmpty())
        project.pageSize = size;
    if (const QString problem = project.check(m_language); !problem.isEmpty())
        return failWith(Ll::ErrSavePrinterCfg, problem);
    return project.save(file) < 0 ? Ll::ErrSavePrinterCfg : 0;
}
