/*
 * Each host call is passed to the owned TReport. The setters only store data pointers on the
 * driver. Every operation goes through Run, which first checks the gate (the project file exists
 * or SelectFile is on), then answers kNoDriver if there is no driver, copies the facade's switches
 * onto the driver and calls the operation. When the gate is shut, Run returns 0 and the driver's
 * sources are cleared.
 */
#include "report/Dll_quorbis.h"

#include "report/Report.h"
#include "report/engine/EngineDialogs.h"

#include <QFileInfo>

#include <cstring>

namespace {

// What an operation answers when the facade has no driver.
constexpr int kNoDriver = -104;

bool isFile(const char* path)
{
    return QFileInfo(QString::fromUtf8(path)).isFile();
}

}  // namespace

TQuorbis::TQuorbis(int language)
{
    try {
        // If construction throws, Report stays null and a message is shown; operations that pass
        // the gate then answer kNoDriver.
        Report = new TReport(language);
    } catch (...) {
        Report = nullptr;
        EngineUi::ShowMessage(QStringLiteral("Internal Error: Report = new TReport(NULL)"));
    }
}

TQuorbis::~TQuorbis()
{
    try {
        delete Report;
    } catch (...) {
    }
}

bool TQuorbis::Gate()
{
    // isFile is false for a directory or a missing path, so only an existing file or SelectFile
    // opens the gate.
    if (isFile(ReportFile) || SelectFile)
        return true;
    // The operation does not run; the data handed for it is forgotten all the same.
    if (Report)
        Report->ClearSources();
    return false;
}

void TQuorbis::CopyCommon()
{
    Report->ShowErrors = ShowErrors;
    Report->SelectFile = SelectFile;
    Report->ShowPrintOptions = ShowPrintOptions;
    Report->ProjectFile = ReportFile;
}

void TQuorbis::CopyData()
{
    Report->SortVariables = SortVariables;
    Report->FieldsAsText = FieldsAsText;
    Report->NANumber = NANumber;
    Report->NADate = NADate;
    Report->NAText = NAText;
}

template <class Operation>
int TQuorbis::Run(bool withData, Operation operation)
{
    // The gate is checked before the driver, so with no project and SelectFile off the answer is 0
    // even without a driver.
    if (!Gate())
        return 0;
    if (!Report)
        return kNoDriver;
    CopyCommon();
    if (withData)
        CopyData();
    return operation();
}

int TQuorbis::MakeReport(int printOptions)
{
    return Run(true, [this, printOptions] {
        Report->ExportFile = ExportFile;
        Report->ShowExportResult = ShowExportResult;
        return Report->PrintReport(printOptions);
    });
}

int TQuorbis::DesignReport()
{
    return Run(true, [this] {
        Report->KeepProjectFile = KeepReportFile;
        const int result = Report->DesignReport();
        // ReportFile changes only for a non-negative result with a designed name; a cancel (-99)
        // leaves it as it was.
        if (result >= 0 && !Report->DesignedFile.isEmpty())
            SetReportFile(Report->DesignedFile.toUtf8().constData());
        return result;
    });
}

int TQuorbis::PrinterSetup()
{
    return Run(false, [this] { return Report->PrinterSetup(); });
}

void TQuorbis::SetVariables(const QStringList* list)
{
    if (Report)
        Report->StringListSource = list;
}

void TQuorbis::SetVariables(const TResult* result)
{
    if (Report)
        Report->ResultSource = result;
}

void TQuorbis::SetVariables(const TDataFrame* frame)
{
    if (Report)
        Report->FrameSource = frame;
}

void TQuorbis::SetTable(const TDataFrame* table)
{
    if (Report)
        Report->TableSource = table;
}

bool TQuorbis::SetReportFile(const char* path)
{
    // Because the buffer is cleared first, a null path leaves ReportFile empty, and the gate then
    // depends on SelectFile alone.
    std::memset(ReportFile, 0, sizeof ReportFile);
    if (!path)
        return false;
    // At most 8191 bytes are copied and the memset left the last byte zero, so the path always
    // ends in a terminator; a longer path is cut short.
    std::strncpy(ReportFile, path, sizeof ReportFile - 1);
    return isFile(ReportFile);
}

int TQuorbis::SetOutputParameter(int type, const QString& extension, const QString& key, const QString& value)
{
    return Report ? Report->SetOutputParameter(type, extension, key, value) : kNoDriver;
}

int TQuorbis::SetOutputOptionString(int index, const QString& value)
{
    return Report ? Report->SetOutputOptionString(index, value) : kNoDriver;
}

void TQuorbis::ShowError(int code)
{
    if (Report)
        Report->ShowError(code);
}
