#pragma once
// Our report engine's job: variables and fields, projects, print runs laid out into the page model,
// output to a printer (QPrinter), a PDF file (QPdfWriter) or the preview (QPrintPreviewDialog over the
// stored pages), the print-options dialog, a progress box with Cancel, the printer setup stored in the
// project and the report designer. Dialogs go through EngineUi (EngineDialogs.h): the host's dialog
// service, else Qt's own dialogs; the progress box is modal while it is up.
//
// Media: "PRN" printer (the default: the project's printer, else the default one, or another the user
// chooses in the print options; without one, or with one that cannot take the report now, the user
// chooses another, the preview or a PDF file; see Printers.h), "PRV" preview (print option Ll::OptionPreview), "PDF" export to
// the file given by the extension parameters "Export.Path" + "Export.File" of type Ll::ExtensionExport,
// extension "PDF" ("Export.Quiet" "0" or no file name asks for the file; "Export.ShowResult" "1" opens
// it afterwards). The medium and the export parameters hold for the next run and are reset when it ends.
#include "report/engine/L10.h"
#include "report/engine/PageModel.h"
#include "report/engine/Printers.h"
#include "report/engine/Project.h"

#include <QMap>
#include <QPageLayout>
#include <memory>
#include <vector>

class ProgressBox;
class QPrinter;
class QProgressDialog;

class QUORBIS_ENGINE_API ReportJob : public TL10_ {
public:
    ReportJob();
    ~ReportJob() override;

    int SetLanguage(int language) override;
    int LlSetDebug(int level) override;
    int LlSetDlgboxMode(unsigned mode) override;
    int LlDefineVariableStart() override;
    int LlDefineVariableExt(const QString& name, const QString& contents, int type) override;
    int LlDefineFieldStart() override;
    int LlDefineFieldExt(const QString& name, const QString& contents, int type) override;
    int SetSortVariables(bool sort) override;
    int LlSelectFileDlg(QWidget* parent, int projectType, QString& file) override;
    int LlSelectFileDlgTitle(QWidget* parent, const QString& title, int projectType, QString& file) override;
    int LlPrintWithBoxStart(int projectType, const QString& file, int printOptions, int boxType, QWidget* parent,
                            const QString& title) override;
    int LlPrintOptionsDialog(QWidget* parent, const QString& text) override;
    int LlPrintGetOptionString(int index, QString& value) override;
    int LlPrintSetOptionString(int index, const QString& value) override;
    int LlXSetParameter(int type, const QString& extension, const QString& key, const QString& value) override;
    int LlPrint() override;
    int LlPrintFields() override;
    int LlPrintFieldsEnd() override;
    int LlPrintEnd(int pages) override;
    int LlPrintAbort() override;
    int LlPrintSetBoxText(const QString& text, int percentage) override;
    int LlPreviewSetTempPath(const QString& path) override;
    int LlPreviewDisplay(const QString& file, const QString& path, QWidget* parent) override;
    int LlPreviewDeleteFiles(const QString& file, const QString& path) override;
    int LlDefineLayout(QWidget* parent, const QString& title, int projectType, QString& file) override;
    int SetProjectKept(bool kept) override;
    int LlPrinterSetup(QWidget* parent, int projectType, const QString& file) override;
    QString LlGetErrorText(int code) const override;

    // What tests and the designer look at.
    const ReportValues& variables() const { return m_variables; }
    const ReportValues& fields() const { return m_fields; }
    bool printing() const { return m_run != nullptr; }
    // The progress box of the running print (null when none is open).
    QProgressDialog* progressBox() const;
    // The pages laid out so far by the running print.
    const std::vector<ReportPage>* runPages() const;
    // The preview file of a project's last preview run (empty when there is none).
    QString previewFile(const QString& projectFile) const;
    // Tests: the output of the next run runs out of memory after its page-th page (0: never).
    static void FailOutputForTesting(int page);
    // Why a run that ran out of memory stopped, and what helps; with the bytes it needs and those
    // free when they are known (need > 0).
    static QString NoMemoryText(int language, qint64 need = 0, qint64 available = 0);

private:
    struct Run;
    class HiddenBox;
    struct Preview {
        QString file;                 // written where the run put it
        std::vector<ReportPage> pages;
        QPageLayout layout;
    };
    // The project of the file, or a new one when there is none. Unchecked, a project that breaks a rule
    // of the loader is read all the same (the designer mends it).
    int loadOrCreate(const QString& file, int projectType, ReportProject& project, bool checked = true);
    bool cancelled();
    // Settles once per run, before its first page is laid out, where the output goes: asks for the
    // PDF file when the export names none (or is not quiet), and offers the preview or a PDF file for
    // a printer that is not there. 0, Ll::UserAborted when the user cancelled, or a failure (a PDF
    // file in a folder that does not exist); the run then ends with that code.
    int settleOutput();
    int choosePdfTarget(HiddenBox& hidden);
    // What stops the run before the next page or line: a failed settling or the progress box's Cancel.
    int stopCode();
    // Notes what went wrong with the code and answers the code.
    int failWith(int code, const QString& text);
    // After each page of output: lets the progress box's Cancel act; false once it was pressed.
    bool outputGoesOn(int page, int pages);
    void endRun();
    // A run that ran out of memory: its pages go, the run ends with Ll::ErrNoMemory at its next call.
    int outOfMemory();
    int printEnd();
    int outputToPrinter(const std::vector<ReportPage>& pages);
    int showPreview(const std::vector<ReportPage>& pages, const QPageLayout& layout, const QString& name,
                    QWidget* parent);
    // Before a print from the preview: warns of a stopped queue, one that refuses jobs and what lies
    // where the printer cannot print; false when the print is not to go on.
    bool previewPrintGoesOn(const QPrinter& printer, const std::vector<ReportPage>& pages, QWidget* parent);
    struct Problem;
    // What stands in the way of printing on the run's printer (with the pages: their parts in its
    // hard margins too).
    Problem printerProblem(const std::vector<ReportPage>* pages);
    // Asks the user until nothing stands in the way, the preview or a PDF file is taken instead, or
    // the run is cancelled (Ll::UserAborted).
    int settlePrinter(HiddenBox& hidden, const std::vector<ReportPage>* pages);
    // The printer setup's choice of a printer for the run; false when the user cancelled.
    bool choosePrinter(QWidget* parent);
    QString unprintableText(const QString& printer, const QMarginsF& hard,
                            const std::vector<Printers::Unprintable>& parts) const;
    // The name of the run's report: its jobs' and PDF file's title.
    QString reportName() const;
    // To the PDF file chosen when the run settled its output.
    int outputToPdf(std::vector<ReportPage>& pages);
    int outputToPreview(std::vector<ReportPage>& pages);

    ReportValues m_variables;
    ReportValues m_fields;
    bool m_sort = false;
    bool m_kept = false;   // the designer does not write over the project's file
    int m_language = 0;
    int m_debug = 0;
    unsigned m_dialogMode = 0;
    QString m_medium;                    // set before or during a run
    QMap<QString, QString> m_export;     // export parameters
    QString m_previewFolder;             // empty: the TEMP folder (Paths::TempFolder)
    QMap<QString, Preview> m_previews;   // by project file
    std::unique_ptr<Run> m_run;
    int m_errorCode = 0;        // the last failure that has a text
    QString m_errorText;
};
