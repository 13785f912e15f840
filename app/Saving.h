#pragma once
// Saving the results of an analysis: the saved result record (one line of the result text file or
// one row of the result workbook), the per-object detail file, the marked picture as BMP or JPEG,
// and the per-object report table that the report library prints.
// Everything here is a function of its inputs; the main window's commands call these with its own
// members (the current record, the analysis, the options, the detail view).
#include "app/Manualselection.h"

#include <QString>
#include <functional>
#include <memory>

class ProgressBar;
class TAnalysisImage;
class TDataFrame;
class TFormOptions;
class TResult;
class TSingleResult;

// What a save takes from the options besides the files: the unit and scale, and the options file in
// force.
struct TSaveSettings {
    TUnitScale Unit;
    QString OptionsFileName;
};
TSaveSettings SaveSettingsOf(const TFormOptions* options);

// The 83 keys of the saved record, in record order.
const QStringList& SavedRecordKeys();

// The saved record built from the current result record: texts copied ("Count", "ManIncl", "ManExcl",
// "Porosity" and "EdgePercent" as double items with the record's text, so that a workbook gets number
// cells for them and a text file the same text), "Area" and "ObjectArea"
// divided by s², "Density" multiplied by s² (its sentinel -1 stays -1), the options file's name and
// folder, and for the 22 features mean, SD and median read from the record's short keys ("BrightMean"
// feeds "BrightnessMean"), sizes divided by s², lengths by s, a deviation of -1 never divided. A
// feature without a value (the record has no entry, or an empty one) gives an empty text, never 0.
// Finally every text "-1" is emptied.
std::unique_ptr<TResult> BuildSavedRecord(const TResult& current, const TSaveSettings& settings);

// Builds the saved record and writes it into file: text (a header line of the 83 names when the file
// is new, then one line) or workbook (one row; the workbook is closed afterwards). The writer's
// result; on a workbook's failure, cause (may be null) receives what the workbook connection knows of
// its cause (TResult::LastError).
bool WriteResultRecord(const TResult& current, const QString& file, bool excel, const TSaveSettings& settings,
                       QString* cause = nullptr);

// Whether the workbook layer can be started (a TExcelOLE probe).
bool StartExcel();

// The save command between its state changes: the result record into the options' ResultFile (text
// or workbook by RadioGroupSaveKind, the workbook probed first; on a failed probe the options' marker
// "Tag" of RadioGroupSaveKind becomes -1 and the language file's "FormLanguage.NoExcel" is shown),
// then, with CheckBoxResultDetail, the detail file through the analysis's ExportSingleResults. The
// messages go through the dialog seam. excelStarted receives the probe's answer (unchanged without a
// probe). probe null: StartExcel. A workbook save takes the lock files of both workbooks (waiting for
// another station's save in a box with a cancel button) and reads both and gives them their rows
// before it writes either; whatever refuses either (another program holding it, a missing sheet
// "Tabelle1", no right to write) writes neither, and one box names the file and why, in the
// program's language. Saving again then writes every row once.
struct TSaveResultsInput {
    const TResult* Current = nullptr;
    TAnalysisImage* Analysis = nullptr;
    TFormOptions* Options = nullptr;
    QString LanguageFile;
    ProgressBar* Bar = nullptr;
    std::function<bool()> Probe;
};
void SaveResultFiles(const TSaveResultsInput& input, bool& excelStarted);

// Sets a state for its lifetime and another one when it ends, also when an exception leaves the scope.
class TStateGuard {
public:
    TStateGuard(std::function<void(int)> set, int during, int after) : m_set(std::move(set)), m_after(after)
    {
        if (m_set)
            m_set(during);
    }
    ~TStateGuard()
    {
        if (m_set)
            m_set(m_after);
    }
    TStateGuard(const TStateGuard&) = delete;
    TStateGuard& operator=(const TStateGuard&) = delete;

private:
    std::function<void(int)> m_set;
    int m_after;
};

// The detail view's picture of its last view mode, at the picture's own size, written to file: ".BMP"
// as a BMP file, ".JPG" as a JPEG file (default quality), by the extension in any case; any other
// extension writes nothing. The file is written beside and renamed over the target. False when
// nothing was written.
bool SaveMarkedPicture(TFormManualSelection& view, const QString& file);
// The save-picture command: the save dialog (JPEG or BMP, default extension "jpg", asks before
// overwriting), then SaveMarkedPicture; LSaveImageError when it fails. Cancel does nothing.
void SaveMarkedPictureCommand(TFormManualSelection& view, const QString& filter);

// The per-object report table: 29 columns, one row per object of Status 4 or 9 not added by the user,
// in list order; null when building failed.
std::unique_ptr<TDataFrame> BuildReportTable(const TResult& current, const TSingleResult& objects,
                                             const QString& picturePath, const TUnitScale& unit);
