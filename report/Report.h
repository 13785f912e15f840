#pragma once
// TReport: the report driver. It drives one job of the report engine (TL10_): turns the host's data
// (a list of name/value pairs, a result record, row 0 of a data table, and a table of lines) into
// variables and fields, runs the print loop with its progress box, exports to PDF, shows the preview,
// opens the designer and the printer setup, and turns engine codes into messages. TQuorbis owns it
// and copies its settings into it before each operation. Every operation ends with the four data
// sources cleared, whatever happened; without an engine job every operation answers
// Ll::ErrBadJobHandle.
#include "report/QuorbisExport.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TL10_;
class TResult;
class TDataFrame;
class QVariant;
class QWidget;

class QUORBIS_API TReport {
public:
    explicit TReport(int language);
    ~TReport();
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    std::unique_ptr<TL10_> Job;                    // the engine job; null when it could not be made
    const char* ProjectFile = nullptr;             // zero-terminated path (UTF-8), not owned
    const QStringList* StringListSource = nullptr; // even items names, odd items values; not owned
    const TResult* ResultSource = nullptr;         // not owned
    const TDataFrame* FrameSource = nullptr;       // row 0 gives variables; not owned
    const TDataFrame* TableSource = nullptr;       // one table line per row; not owned
    bool ShowErrors = true;
    bool SelectFile = true;
    bool ShowPrintOptions = true;
    bool SortVariables = false;
    bool FieldsAsText = false;
    double NANumber = 0.0;
    double NADate = 0.0;      // days since 1899-12-30
    QString NAText;
    QString ExportFile;
    bool ShowExportResult = true;
    bool KeepProjectFile = false;   // the designer does not write over the project: Save asks for a name
    QString DesignedFile;           // after DesignReport: the file the designer saved into; empty if none

    int PrintReport(int printOptions);
    int DesignReport();
    int PrinterSetup();
    void DefineVariables();
    void DefineFields(int row);
    void PrintTable();
    int SetOutputParameter(int type, const QString& extension, const QString& key, const QString& value);
    int SetOutputOptionString(int index, const QString& value);
    // Shows "Internal Report Error: <code> <name>" when ShowErrors is on.
    void ShowError(int code);
    // The same with what went wrong in plain words below it.
    void ShowError(int code, const QString& detail);
    // Forgets the four data sources (every operation does so when it ends).
    void ClearSources();

    // The name of an engine code; empty for a code without one.
    static QString ErrorName(int code);
    // "Internal Report Error: " + code + " " + name.
    static QString ErrorText(int code);
    // A day count (days since 1899-12-30) as text: "yyyy-MM-dd" for a whole day, "HH:mm:ss" for a
    // time below one day, "yyyy-MM-dd HH:mm:ss" otherwise.
    static QString DateTimeText(double days);
    // A cell value as text: numbers with the locale's separator (with '.' when dot is set), dates as
    // DateTimeText, anything else as its string.
    static QString CellText(const QVariant& value, bool dot = false);

    // How new drivers make their engine job (tests put a recording job in); returns the previous one.
    using JobFactory = std::function<std::unique_ptr<TL10_>()>;
    static JobFactory SetJobFactory(JobFactory factory);

private:
    int m_language = 0;
    // The print run with its table; PrintReport ends it when memory runs out.
    int RunPrint(int printOptions);
    // Clears the four sources when an operation ends, however it ends.
    struct ForgetSources {
        explicit ForgetSources(TReport* report) : r(report) {}
        ~ForgetSources() { r->ClearSources(); }
        TReport* r;
    };
    int ProjectType() const;
    QString ProjectPath() const;
    // The designer's and the printer setup's file choice when SelectFile is on (a failure other than
    // a cancel is shown); 0 when it is off.
    int ChooseProject(QWidget* parent, QString& file);
};
