#pragma once
// The job component of our report engine, with the operations and codes the report driver speaks.
// Every operation answers 0 (or a positive value) on success, a negative code on an error, Ll::UserAborted
// when the user cancelled a dialog, and LlPrintFields answers Ll::RepeatData when the line needs a new page.
// The abstract class lets the driver run against a recording fake in tests; ReportJob (ReportJob.h) is
// the engine itself.
#include "report/engine/EngineExport.h"

#include <QString>

class QWidget;

namespace Ll {
enum : int {
    ProjectList = 2,   // a project with a table
    ProjectCard = 3,   // a project of text blocks only

    TypeText = 0x10000000,
    TypeNumber = 0x08000000,
    TypeDate = 0x04000002,

    OptionPreview = 0x200,      // print option: to the preview
    OptionIndexMedium = 2,      // print-option-string index of the output medium
    ExtensionExport = 1,        // extension parameter type: export

    // Result codes (the driver's error table names them).
    ErrBadJobHandle = -1,
    ErrBadObjectType = -3,
    ErrPrintingJob = -4,
    ErrNoBox = -5,
    ErrAlreadyPrinting = -6,
    ErrNotYetPrinting = -7,
    ErrNoProject = -10,
    ErrNoPrinter = -11,
    ErrPrinting = -12,
    ErrNoPreviewMode = -16,
    ErrNoPreviewFiles = -17,
    ErrParameter = -18,
    ErrCfgNotFound = -22,
    ErrCfgBadFile = -24,
    ErrNoTableObject = -28,
    ErrCfgBadMode = -33,
    ErrSavePrinterCfg = -39,
    ErrNoValidPages = -41,
    ErrCannotCreateTempFile = -46,
    ErrNoDestination = -47,
    UserAborted = -99,
    ErrNoMemory = -102,
    RepeatData = -998,
};
}  // namespace Ll

class QUORBIS_ENGINE_API TL10_ {
public:
    virtual ~TL10_();

    virtual int SetLanguage(int language) = 0;
    virtual int LlSetDebug(int level) = 0;
    virtual int LlSetDlgboxMode(unsigned mode) = 0;

    // Variables and fields: Start empties the set; Ext defines or replaces one by name (types Ll::Type*).
    virtual int LlDefineVariableStart() = 0;
    virtual int LlDefineVariableExt(const QString& name, const QString& contents, int type) = 0;
    virtual int LlDefineFieldStart() = 0;
    virtual int LlDefineFieldExt(const QString& name, const QString& contents, int type) = 0;
    // Sorts the variables and fields in the designer's lists.
    virtual int SetSortVariables(bool sort) = 0;

    // Project file dialogs; the chosen file comes back through file.
    virtual int LlSelectFileDlg(QWidget* parent, int projectType, QString& file) = 0;
    virtual int LlSelectFileDlgTitle(QWidget* parent, const QString& title, int projectType, QString& file) = 0;

    // A print run: start (loads the project, opens the progress box), options, pages, lines, end.
    virtual int LlPrintWithBoxStart(int projectType, const QString& file, int printOptions, int boxType,
                                    QWidget* parent, const QString& title) = 0;
    virtual int LlPrintOptionsDialog(QWidget* parent, const QString& text) = 0;
    virtual int LlPrintGetOptionString(int index, QString& value) = 0;
    virtual int LlPrintSetOptionString(int index, const QString& value) = 0;
    virtual int LlXSetParameter(int type, const QString& extension, const QString& key, const QString& value) = 0;
    virtual int LlPrint() = 0;
    virtual int LlPrintFields() = 0;
    virtual int LlPrintFieldsEnd() = 0;
    virtual int LlPrintEnd(int pages) = 0;
    virtual int LlPrintAbort() = 0;
    virtual int LlPrintSetBoxText(const QString& text, int percentage) = 0;

    // The preview of the last run for a project.
    virtual int LlPreviewSetTempPath(const QString& path) = 0;
    virtual int LlPreviewDisplay(const QString& file, const QString& path, QWidget* parent) = 0;
    virtual int LlPreviewDeleteFiles(const QString& file, const QString& path) = 0;

    // The designer and the printer setup of a project. The designer saves the project itself; file comes
    // back as the file it saved into (another one when the user saved under another name).
    virtual int LlDefineLayout(QWidget* parent, const QString& title, int projectType, QString& file) = 0;
    virtual int LlPrinterSetup(QWidget* parent, int projectType, const QString& file) = 0;

    // Whether the designer keeps the project's file as it is: its Save then asks for another name.
    virtual int SetProjectKept(bool kept);

    // What went wrong, in plain words, when the last operation that failed answered this code (a
    // project that is not valid, a page that cannot hold what it must show); empty when there is
    // nothing to add to the code's name.
    virtual QString LlGetErrorText(int code) const;
};
