#pragma once
// TQuorbis: the class the report library Quorbis exports. A host makes one, names the report project
// (SetReportFile), hands it its data (SetVariables, SetTable), sets the public switches and runs one
// operation: MakeReport (printer, preview or PDF), DesignReport or PrinterSetup. The data handed over
// is not owned, copied or freed, and is forgotten after each operation: set it again before the next.
// All work is done by the owned driver TReport.
#include "report/QuorbisExport.h"

#include <QString>
#include <QStringList>

class TReport;
class TResult;
class TDataFrame;

class QUORBIS_API TQuorbis {
public:
    // language: the dialog language of the report engine.
    explicit TQuorbis(int language);
    ~TQuorbis();
    TQuorbis(const TQuorbis&) = delete;
    TQuorbis& operator=(const TQuorbis&) = delete;

    static constexpr int ReportFileSize = 8192;

    TReport* Report = nullptr;              // owned; null when it could not be made
    char ReportFile[ReportFileSize] = {};   // project path (UTF-8), zero-terminated
    bool ShowErrors = false;                // show engine errors in a message box
    bool SelectFile = true;                 // let the user choose the project first
    bool ShowPrintOptions = true;           // show the print-options dialog
    bool SortVariables = false;             // the designer lists variables sorted
    bool FieldsAsText = false;              // define every table field as text
    QString ExportFile;                     // not empty: MakeReport exports to this PDF file
    bool ShowExportResult = false;          // open the exported file afterwards
    bool KeepReportFile = false;            // DesignReport never writes over the project: Save asks for a name
    double NANumber = -1e39;                // written for a missing number
    double NADate = 0.0;                    // written for a missing date (days since 1899-12-30)
    QString NAText = QStringLiteral("NA");  // written for a missing text

    // The three operations. Each runs only when the project file exists or SelectFile is set, and
    // returns 0 at once otherwise; else the engine's result (negative an error, -99 cancelled). After a
    // DesignReport that saved, ReportFile names the file the project was saved into (another one when the
    // user saved it under another name).
    int MakeReport(int printOptions);
    int DesignReport();
    int PrinterSetup();

    void SetVariables(const QStringList* list);      // even items names, odd items values
    void SetVariables(const TResult* result);        // every item of the record
    void SetVariables(const TDataFrame* frame);      // row 0 of every column
    void SetTable(const TDataFrame* table);          // one table line per row; makes a list project

    // Copies the path (at most ReportFileSize - 1 bytes, the rest zero); whether that file exists.
    bool SetReportFile(const char* path);
    // Passed to the engine at once; the engine's result, no message.
    int SetOutputParameter(int type, const QString& extension, const QString& key, const QString& value);
    int SetOutputOptionString(int index, const QString& value);
    // The driver's error message for a code (shown while the driver's switch is on).
    void ShowError(int code);

private:
    // Runs an operation of the driver: 0 when the gate is shut, an error without a driver; else after
    // copying the facade's switches (and, withData, the data switches and missing values).
    template <class Operation>
    int Run(bool withData, Operation operation);
    bool Gate();
    // ShowErrors, SelectFile, ShowPrintOptions and the project; the data switches and missing values.
    void CopyCommon();
    void CopyData();
};
