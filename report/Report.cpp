/*
 * Drives one job of the report engine with the host's data. The constructor makes the job through
 * a factory that can be replaced, and shows a wait cursor while it does. PrintReport, DesignReport
 * and PrinterSetup each define variables from the name/value list, the result record and row 0 of
 * a frame, and fields from the table's first row, and then call the engine's dialogs or its print
 * loop. RunPrint starts the job, sets PDF export options, defines the variables again after the
 * options dialog, feeds the table line by line through PrintTable and may show the preview. Engine
 * codes below zero become messages through ShowError, and a guard clears the four data sources
 * whenever an operation returns.
 */
#include "report/Report.h"

#include "analysis/Dataframe.h"
#include "analysis/Result.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "report/engine/PageModel.h"
#include "report/engine/EngineDialogs.h"
#include "report/engine/L10.h"
#include "report/engine/ReportJob.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace {

// Passed both to the print start and to every progress update of PrintTable; the engine's dialogs
// translate it by this exact English text, so changing it drops the German title unless the table
// there changes too.
const QString kPrinting = QStringLiteral("Printing ...");
const QString kReport = QStringLiteral("Report");

// A function-local static, so it exists before the first driver is made and is shared by all of
// them; an empty function means the constructor makes a plain ReportJob.
TReport::JobFactory& factory()
{
    static TReport::JobFactory f;
    return f;
}

// The hourglass while the engine job is made or freed.
class WaitCursor {
public:
    // Only a GUI application has a cursor to override; in a core application the flag is cleared,
    // so the destructor does not restore a cursor that was never set.
    WaitCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            m_active = false;
    }
    ~WaitCursor()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_active = true;
};

// The application's main window: the active modal dialog or the active window.
QWidget* parentWindow()
{
    // Without a widget application the engine's dialogs get no parent; a modal dialog that is open
    // is chosen over the active window.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// One row of the lookup table that ErrorName searches: an engine code and the text the engine
// gives it.
struct ErrorEntry {
    int code;
    const char* name;
};
// The texts as the engine names its codes; -3 and -100 end in a blank.
constexpr ErrorEntry kErrors[] = {
    {-1, "LL_ERR_BAD_JOBHANDLE"}, {-2, "LL_ERR_TASK_ACTIVE"}, {-3, "LL_ERR_BAD_OBJECTTYPE "},
    {-4, "LL_ERR_PRINTING_JOB"}, {-5, "LL_ERR_NO_BOX"}, {-6, "LL_ERR_ALREADY_PRINTING"},
    {-7, "NOT_YET_PRINTING"}, {-10, "LL_ERR_NO_PROJECT"}, {-11, "LL_ERR_NO_PRINTER"},
    {-12, "LL_ERR_PRINTING"}, {-13, "LL_ERR_ONLY_ONE_JOB"}, {-14, "LL_ERR_NEEDS_VB"},
    {-15, "LL_ERR_BAD_PRINTER"}, {-16, "LL_ERR_NO_PREVIEWMODE"}, {-17, "LL_ERR_NO_PREVIEWFILES"},
    {-18, "LL_ERR_PARAMETER"}, {-19, "LL_ERR_BAD_EXPRESSION"}, {-20, "LL_ERR_BAD_EXPRMODE"},
    {-22, "LL_ERR_CFGNOTFOUND"}, {-23, "LL_ERR_EXPRESSION"}, {-24, "LL_ERR_CFGBADFILE"},
    {-25, "LL_ERR_BADOBJNAME"}, {-27, "LL_ERR_UNKNOWNOBJECT"}, {-28, "LL_ERR_NO_TABLEOBJECT"},
    {-29, "LL_ERR_NO_OBJECT"}, {-30, "LL_ERR_NO_TEXTOBJECT"}, {-31, "LL_ERR_UNKNOWN"},
    {-32, "LL_ERR_BAD_MODE"}, {-33, "LL_ERR_CFGBADMODE"}, {-34, "LL_ERR_ONLYWITHONETABLE"},
    {-35, "LL_ERR_UNKNOWNVARIABLE"}, {-36, "LL_ERR_UNKNOWNFIELD"}, {-37, "LL_ERR_UNKNOWNSORTORDER"},
    {-38, "LL_ERR_NOPRINTERCFG"}, {-39, "LL_ERR_SAVEPRINTERCFG"}, {-40, "LL_ERR_RESERVED"},
    {-41, "LL_ERR_NOVALIDPAGES"}, {-42, "LL_ERR_NOTINHOSTPRINTERMODE"}, {-43, "NOTFINISHED"},
    {-44, "BUFFERTOOSMALL"}, {-45, "BADCODEPAGE"}, {-46, "CANNOTCREATETEMPFILE"},
    {-47, "NODESTINATION"}, {-99, "LL_ERR_USER_ABORTED"}, {-100, "LL_ERR_BAD_DLLS "},
    {-101, "LL_ERR_NO_LANG_DLL"}, {-102, "LL_ERR_NO_MEMORY"}, {-103, "LL_ERR_WIN32ONLY"},
    {-104, "EXCEPTION"}, {-998, "LL_WRN_REPEAT_DATA"}, {-1000, "LL_ERR_STG_NOSTORAGE"},
    {-1001, "LL_ERR_STG_BADVERSION"}, {-1002, "LL_ERR_STG_READ"}, {-1003, "LL_ERR_STG_WRITE"},
    {-1004, "LL_ERR_STG_UNKNOWNSYSTEM"}, {-1005, "LL_ERR_STG_BADHANDLE"}, {-1006, "LL_ERR_STG_ENDOFLIST"},
    {-1007, "LL_ERR_STG_BADJOB"}, {-1008, "LL_ERR_STG_ACCESSDENIED"}, {-1009, "LL_ERR_STG_BADSTORAGE"},
    {-1010, "LL_ERR_STG_CANNOTGETMETAFILE"},
};

// Column kinds of the data table.
bool isNumberKind(int kind)
{
    // Both kinds are defined to the engine as numbers; DefineFields and DefineVariables treat kind
    // 5 apart from kind 3, writing its value with '.' and standing in NANumber when a cell is
    // missing.
    return kind == 3 || kind == 5;
}

// A date cell: a day count as a date, anything else as its text.
QString dateText(const QVariant& value)
{
    // A double counts as a day count, so 1.5 gives "1899-12-31 12:00:00"; any other type, a
    // QDateTime included, is formatted by CellText.
    return value.typeId() == QMetaType::Double ? TReport::DateTimeText(value.toDouble()) : TReport::CellText(value);
}

}  // namespace

// Moves the current factory out before installing the new one, so the caller can put the old one
// back later. Only drivers constructed afterwards are affected, because the constructor is the
// only place that calls it.
TReport::JobFactory TReport::SetJobFactory(JobFactory f)
{
    JobFactory previous = std::move(factory());
    factory() = std::move(f);
    return previous;
}

// Any exception while making or setting up the job is caught and shown as a message rather than
// passed on. Job is then null, or set up only in part; while it is null every operation returns
// Ll::ErrBadJobHandle.
TReport::TReport(int language) : m_language(language)
{
    WaitCursor wait;
    try {
        // With no factory installed the default ReportJob is made directly; a factory that returns
        // null is turned into a failure by the throw below.
        Job = factory() ? factory()() : std::make_unique<ReportJob>();
        if (!Job)
            throw std::runtime_error("no engine job");
        Job->LlSetDebug(1);
        Job->SetLanguage(language);
        Job->LlSetDlgboxMode(9);
    } catch (...) {
        EngineUi::ShowMessage(QStringLiteral("Internal Error: __fastcall TReport::TReport() : TObject()"));
    }
}

TReport::~TReport()
{
    // Freeing the engine job is covered by the wait cursor, because the reset runs while the
    // WaitCursor is still alive and its destructor runs only afterwards.
    WaitCursor wait;
    Job.reset();
}

QString TReport::ErrorName(int code)
{
    // Linear search through the table; a code that is not listed gives an empty name, so
    // ErrorText(-8) ends in "-8 " with a trailing blank.
    for (const auto& e : kErrors)
        if (e.code == code)
            return QString::fromLatin1(e.name);
    return {};
}

QString TReport::ErrorText(int code)
{
    // For example, ErrorText(-5) gives "Internal Report Error: -5 LL_ERR_NO_BOX".
    return QStringLiteral("Internal Report Error: ") + QString::number(code) + u' ' + ErrorName(code);
}

void TReport::ShowError(int code)
{
    // The flag is tested before the job is asked for its text, so a driver that is silenced makes
    // no engine call here at all.
    if (!ShowErrors)
        return;
    // The engine may say in plain words what went wrong (a project that is not valid, a page that
    // cannot hold what it must show).
    ShowError(code, Job ? Job->LlGetErrorText(code) : QString());
}

void TReport::ShowError(int code, const QString& detail)
{
    if (!ShowErrors)
        return;
    // Without detail only the code line is shown; with detail, a blank line separates the code
    // line from the engine's or the driver's explanation.
    EngineUi::ShowMessage(detail.isEmpty() ? ErrorText(code) : ErrorText(code) + QStringLiteral("\n\n") + detail);
}

QString TReport::DateTimeText(double days)
{
    // Values that are not finite, or that lie beyond ±3,000,000 days, are shown as plain numbers
    // with '.' and never reach QDateTime; the bound also keeps days × 86,400,000 ms far inside
    // qint64.
    if (!std::isfinite(days) || std::fabs(days) > 3e6)
        return FloatToStr(days, QLocale::c());
    // Rounding to whole milliseconds first makes the whole-day test below exact: 2.0 gives
    // 172,800,000 ms, which is a whole day, and "1900-01-01"; 1.5 gives 129,600,000 ms and
    // "1899-12-31 12:00:00".
    const qint64 ms = std::llround(days * 86400000.0);
    // Counting in UTC from 1899-12-30 adds the milliseconds without any time-zone or
    // daylight-saving shift.
    const QDateTime t = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(ms);
    // The whole-day test comes before the time-only one, so 0.0 gives the date "1899-12-30", not
    // "00:00:00". 0.25 gives 21,600,000 ms and "06:00:00", while -0.5 fails both tests and gives
    // "1899-12-29 12:00:00".
    if (ms % 86400000 == 0)
        return t.toString(QStringLiteral("yyyy-MM-dd"));
    if (days >= 0 && days < 1)
        return t.toString(QStringLiteral("HH:mm:ss"));
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString TReport::CellText(const QVariant& value, bool dot)
{
    // With dot set, the C locale gives '.' as the decimal separator; without it, the default
    // QLocale gives the program's own separator.
    switch (value.typeId()) {
    case QMetaType::Double:
        return FloatToStr(value.toDouble(), dot ? QLocale::c() : QLocale());
    case QMetaType::Float:
        // A single-precision value with the digits it holds (0.1f gives "0.1", not "0.100000001490116").
        return FloatToStr(FloatDigits(value.toFloat()), dot ? QLocale::c() : QLocale());
    case QMetaType::QDateTime: {
        const QDateTime t = value.toDateTime();
        // A QDateTime at exactly midnight is shown as a date alone, so it reads the same as a
        // plain QDate.
        return t.time() == QTime(0, 0) ? t.date().toString(QStringLiteral("yyyy-MM-dd"))
                                       : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    default:
        // Other types, strings and integers among them, use QVariant's own conversion; a null
        // variant gives an empty string.
        return value.toString();
    }
}

void TReport::ClearSources()
{
    // Only the pointers are dropped, because the data belongs to the caller; ProjectFile and all
    // settings keep their values for the next operation.
    StringListSource = nullptr;
    ResultSource = nullptr;
    FrameSource = nullptr;
    TableSource = nullptr;
}

int TReport::ProjectType() const
{
    // A table source makes it a list project and no table makes it a card project; the file
    // dialogs, the print start, the designer and the printer setup are all given this same type.
    return TableSource ? Ll::ProjectList : Ll::ProjectCard;
}

QString TReport::ProjectPath() const
{
    // Read as UTF-8 on each call, so the caller may change ProjectFile between operations; null
    // gives an empty path.
    return ProjectFile ? QString::fromUtf8(ProjectFile) : QString();
}

void TReport::DefineVariables()
{
    if (!Job)
        return;
    // Each call starts the variable definitions anew; RunPrint calls this method twice, once
    // before the print start and once after the options dialog.
    Job->LlDefineVariableStart();
    // A definition the engine refuses is reported, and the loop goes on, so one bad name does not
    // stop the other variables.
    const auto define = [this](const QString& name, const QString& contents, int type) {
        if (const int rc = Job->LlDefineVariableExt(name, contents, type); rc < 0)
            ShowError(rc);
    };
    if (StringListSource) {
        // Pairs of name and value; an unpaired last item is ignored.
        const QStringList& list = *StringListSource;
        // Example: {"a", "1", "b"} defines only a = "1"; the i + 1 test keeps the last, unpaired,
        // item from being read as a name without a value.
        for (qsizetype i = 0; i + 1 < list.size(); i += 2)
            define(list[i], list[i + 1], Ll::TypeText);
    }
    if (ResultSource) {
        for (int i = 0; i < ResultSource->Count(); ++i) {
            const TResultItem* item = ResultSource->Item(i);
            // Kind 1 carries a double, written with '.'; kind 3 carries its number already as text
            // and is defined as a number; every other kind is defined as text.
            if (item->Kind == 1)
                define(item->Name, FloatToStr(item->Value, QLocale::c()), Ll::TypeNumber);
            else if (item->Kind == 3)
                define(item->Name, item->Text, Ll::TypeNumber);
            else
                define(item->Name, item->Text, Ll::TypeText);
        }
    }
    // Only row 0 of the frame is used, and a frame with no rows defines no variables at all; a
    // column with no cells, or with a null first cell, gets the frame's MissingText.
    if (FrameSource && FrameSource->RowCount >= 1) {
        for (const auto& col : FrameSource->Columns) {
            const TCell* cell = col->Cells.empty() ? nullptr : col->Cells.front().get();
            // Number columns of kind 5 are written with '.', and other number kinds with the
            // locale's separator; kind 9 goes through dateText.
            if (!cell || cell->Value.isNull())
                define(col->Name, FrameSource->MissingText, Ll::TypeText);
            else if (isNumberKind(col->TypeCode))
                define(col->Name, CellText(cell->Value, col->TypeCode == 5), Ll::TypeNumber);
            else if (col->TypeCode == 9)
                define(col->Name, dateText(cell->Value), Ll::TypeDate);
            else
                define(col->Name, CellText(cell->Value), Ll::TypeText);
        }
    }
}

void TReport::DefineFields(int row)
{
    if (!Job || !TableSource)
        return;
    const TDataFrame& table = *TableSource;
    // -1 asks for the first row. With an empty table it stays -1, and every column below is
    // defined as missing, so the file dialog, the designer and the print start still see each
    // field's name and type.
    if (row == -1 && table.RowCount > 0)
        row = 0;
    for (const auto& col : table.Columns) {
        // The bounds are checked per column, so a column shorter than RowCount gives missing cells
        // for the rows it lacks instead of reading past its end.
        const TCell* cell = row >= 0 && row < col->Count() ? col->Cells[static_cast<std::size_t>(row)].get() : nullptr;
        const bool missing = !cell || cell->Value.isNull();
        const int kind = col->TypeCode;
        QString contents;
        int type = Ll::TypeText;
        // With FieldsAsText every field is defined as text, whatever the column's kind, and
        // missing cells take the table's MissingText.
        if (FieldsAsText) {
            contents = missing ? table.MissingText : CellText(cell->Value);
        } else if (isNumberKind(kind)) {
            type = Ll::TypeNumber;
            // A missing kind-5 cell becomes NANumber written with '.', so the engine still gets a
            // number; other number kinds get MissingText, and a missing cell of kind 3 is passed
            // to the engine as a number field with that text.
            if (kind == 5)
                contents = missing ? FloatToStr(NANumber, QLocale::c()) : CellText(cell->Value, true);
            else
                contents = missing ? table.MissingText : CellText(cell->Value);
        } else if (kind == 9) {
            type = Ll::TypeDate;
            // A missing date becomes NADate through DateTimeText, so the default 0.0 gives
            // "1899-12-30".
            if (missing)
                contents = DateTimeText(NADate);
            else
                contents = dateText(cell->Value);
        } else {
            // Text columns use NAText for missing cells, not the table's MissingText that
            // DefineVariables uses for the same situation.
            contents = missing ? NAText : CellText(cell->Value);
        }
        if (const int rc = Job->LlDefineFieldExt(col->Name, contents, type); rc < 0)
            ShowError(rc);
    }
}

void TReport::PrintTable()
{
    if (!Job || !TableSource)
        return;
    // With zero rows the loop does not run, so the percentage below never divides by zero.
    const int rows = TableSource->RowCount;
    for (int r = 0; r < rows; ++r) {
        // The product is formed in 64 bits because 100 × (r + 1) in int would overflow beyond
        // about 21 million rows; with rows = 3 the box shows 33, 66 and 100.
        const int percentage = static_cast<int>(100LL * (r + 1) / rows);
        if (const int rc = Job->LlPrintSetBoxText(kPrinting, percentage); rc < 0)
            ShowError(rc);
        DefineFields(r);
        // Set after the first LlPrint, so a second refusal of the same line ends the retry instead
        // of looping forever.
        bool freshPage = false;
        // Ll::RepeatData means the line was not printed; the loop below calls LlPrint and then
        // offers the same line again.
        int line = Job->LlPrintFields();
        while (line == Ll::RepeatData) {
            if (freshPage) {
                // Even a new page refuses the line: report it and go on with the next one.
                ShowError(Ll::RepeatData);
                break;
            }
            if (const int rc = Job->LlPrintSetBoxText(kPrinting, percentage); rc < 0)
                ShowError(rc);
            // The out-of-memory code is kept in line, so the test after the loop also ends the
            // outer loop over the rows.
            if (const int rc = Job->LlPrint(); rc == Ll::ErrNoMemory) {
                // Said once, when the run ends.
                line = rc;
                break;
            } else if (rc < 0) {
                ShowError(rc);
            }
            freshPage = true;
            line = Job->LlPrintFields();
        }
        // The user cancelled the run (its file dialog or its progress box), or memory ran out: the lines
        // left would only be thrown away, and defining them keeps the program busy long after.
        if (line == Ll::UserAborted || line == Ll::ErrNoMemory)
            break;
    }
}

int TReport::PrintReport(int printOptions)
{
    // Built before the job check, so even the early return clears the four sources.
    const ForgetSources forget(this);
    if (!Job)
        return Ll::ErrBadJobHandle;
    // The pages are held whole until they are output: a table whose pages cannot fit in the memory
    // left is refused before anything is asked or laid out.
    if (TableSource) {
        // The need is computed from the row and column counts; a negative available value means it
        // is not known, and the check is then skipped.
        const qint64 need = ReportMemory::TableNeed(TableSource->RowCount, qint64(TableSource->Columns.size()));
        const qint64 available = Services::AvailableMemory();
        if (available >= 0 && need > available) {
            ShowError(Ll::ErrNoMemory, ReportJob::NoMemoryText(m_language, need, available));
            return Ll::ErrNoMemory;
        }
    }
    try {
        // RunPrint is a separate method so that a bad_alloc thrown anywhere in the run reaches the
        // one handler below.
        return RunPrint(printOptions);
    } catch (const std::bad_alloc&) {
        // Memory ran out outside the engine's run (the driver's texts of a line): the run ends, and
        // with it the pages it held.
        Job->LlPrintAbort();
        ShowError(Ll::ErrNoMemory, ReportJob::NoMemoryText(m_language));
        return Ll::ErrNoMemory;
    }
}

int TReport::RunPrint(int printOptions)
{
    // The variables are defined, and the fields with row -1, before the file dialog and the print
    // start, so both know every name and type before any line is printed.
    QWidget* parent = parentWindow();
    QString file = ProjectPath();
    const int type = ProjectType();
    Job->LlDefineVariableStart();
    Job->LlDefineFieldStart();
    DefineVariables();
    DefineFields(-1);

    // A cancel here returns before LlPrintWithBoxStart, so there is no started job to abort; a
    // chosen file replaces ProjectPath for the rest of the run.
    if (SelectFile && Job->LlSelectFileDlg(parent, type, file) == Ll::UserAborted)
        return Ll::UserAborted;

    int result = Job->LlPrintWithBoxStart(type, file, printOptions, 2, parent, kPrinting);
    if (result < 0) {
        // Nothing can follow a failed start: show it once and end the run with its code.
        ShowError(result);
        return result;
    }
    if (!ExportFile.isEmpty()) {
        // Example: "/tmp/out.pdf" gives slash = 4, the path "/tmp/" and the file "out.pdf";
        // without a slash, slash = -1, so the path is empty and the file is the whole name.
        const qsizetype slash = ExportFile.lastIndexOf(u'/');
        SetOutputOptionString(Ll::OptionIndexMedium, QStringLiteral("PDF"));
        SetOutputParameter(Ll::ExtensionExport, QStringLiteral("PDF"), QStringLiteral("Export.Path"),
                           ExportFile.left(slash + 1));
        SetOutputParameter(Ll::ExtensionExport, QStringLiteral("PDF"), QStringLiteral("Export.File"),
                           ExportFile.mid(slash + 1));
        SetOutputParameter(Ll::ExtensionExport, QStringLiteral("PDF"), QStringLiteral("Export.Quiet"),
                           QStringLiteral("1"));
        SetOutputParameter(Ll::ExtensionExport, QStringLiteral("PDF"), QStringLiteral("Export.ShowResult"),
                           ShowExportResult ? QStringLiteral("1") : QStringLiteral("0"));
    }
    Job->SetSortVariables(SortVariables);

    if (ShowPrintOptions) {
        const int rc = Job->LlPrintOptionsDialog(parent, QStringLiteral("Configure printing parameters"));
        // After a successful start, a cancel aborts the job so it is not left printing; other
        // failures of the dialog are shown and the run goes on.
        if (rc == Ll::UserAborted) {
            Job->LlPrintAbort();
            return Ll::UserAborted;
        }
        if (rc < 0)
            ShowError(rc);
    }
    QString medium;
    // The medium is read after the options dialog, which may have changed it; "PRV" makes the
    // preview below run even when printOptions asked for another output.
    if (const int rc = Job->LlPrintGetOptionString(Ll::OptionIndexMedium, medium); rc < 0)
        ShowError(rc);
    // The variables are defined a second time, after the start and the options dialog and right
    // before the first LlPrint.
    DefineVariables();
    Job->LlPrint();
    PrintTable();
    // LlPrintFieldsEnd and LlPrintEnd run even when PrintTable stopped early, so the job is always
    // ended, and LlPrintEnd's code becomes the run's result.
    Job->LlPrintFieldsEnd();
    result = Job->LlPrintEnd(0);
    // A dialog of the output that the user cancelled is no error.
    if (result < 0 && result != Ll::UserAborted)
        ShowError(result);

    // The preview is shown either when the caller asked for it or when the medium in effect is
    // "PRV".
    if (printOptions == Ll::OptionPreview || medium == QLatin1String("PRV")) {
        Job->LlPreviewSetTempPath(Paths::TempFolder() + u'/');
        const int display = Job->LlPreviewDisplay(file, QString(), parent);
        if (display < 0)
            ShowError(display);
        // The preview files are deleted after display, whatever the display returned.
        const int deletion = Job->LlPreviewDeleteFiles(file, QString());
        if (deletion < 0)
            ShowError(deletion);
        // A failure of any of the three is the run's result, the first one that failed.
        for (int rc : {display, deletion})
            if (result >= 0 && rc < 0)
                result = rc;
    }
    return result;
}

int TReport::ChooseProject(QWidget* parent, QString& file)
{
    if (!SelectFile)
        return 0;
    // file is both input and output, and holds the chosen project on success. Job is not checked
    // here; both callers return before reaching this call when it is null.
    const int rc = Job->LlSelectFileDlgTitle(parent, kReport, ProjectType(), file);
    if (rc < 0 && rc != Ll::UserAborted)
        ShowError(rc);
    return rc;
}

int TReport::DesignReport()
{
    const ForgetSources forget(this);
    if (!Job)
        return Ll::ErrBadJobHandle;
    QWidget* parent = parentWindow();
    Job->LlDefineVariableStart();
    Job->LlDefineFieldStart();
    DefineVariables();
    DefineFields(-1);
    // Cleared first, so a cancel or a failure leaves it empty instead of holding the previous
    // design's file.
    DesignedFile.clear();
    QString file = ProjectPath();
    int result = ChooseProject(parent, file);
    // When SelectFile is off, ChooseProject returns 0 and the designer opens ProjectPath directly.
    if (result != Ll::UserAborted) {
        Job->SetSortVariables(SortVariables);
        Job->SetProjectKept(KeepProjectFile);
        result = Job->LlDefineLayout(parent, QStringLiteral("Report Designer"), ProjectType(), file);
        if (result < 0 && result != Ll::UserAborted)
            ShowError(result);
        else if (result >= 0)
            DesignedFile = file;
    }
    return result;
}

int TReport::PrinterSetup()
{
    const ForgetSources forget(this);
    if (!Job)
        return Ll::ErrBadJobHandle;
    QWidget* parent = parentWindow();
    QString file = ProjectPath();
    int result = ChooseProject(parent, file);
    if (result != Ll::UserAborted) {
        result = Job->LlPrinterSetup(parent, ProjectType(), file);
        // A cancelled setup aborts the job; other failures are shown, and the code is returned
        // either way.
        if (result == Ll::UserAborted)
            Job->LlPrintAbort();
        else if (result < 0)
            ShowError(result);
    }
    return result;
}

int TReport::SetOutputParameter(int type, const QString& extension, const QString& key, const QString& value)
{
    // Both setters answer Ll::ErrBadJobHandle without a job; RunPrint ignores their codes when it
    // sets the PDF export.
    return Job ? Job->LlXSetParameter(type, extension, key, value) : Ll::ErrBadJobHandle;
}

int TReport::SetOutputOptionString(int index, const QString& value)
{
    return Job ? Job->LlPrintSetOptionString(index, value) : Ll::ErrBadJobHandle;
}
