#pragma once
// The language form and the translation of forms.
// TFormLanguage is a hidden form whose label captions are the program's message texts: each caption
// is a format with "%s" places, built in German and replaced from the language file "PVLang.ini" when
// the program starts. The same file translates every form: one section per form (named after the
// form), keys "Form.Caption", "Form.Comp.Caption", "Form.Comp.Hint", "Form.Comp.Lines[i]",
// "Form.Comp.Items[i]" (also the standard colours of a colour box), "Form.Comp.EditLabel.Caption",
// "Form.Comp.BottomAxis.Caption", for a value-list editor "Form.Comp.<entry name>", and for the file
// dialogs of a form that has them "Form.Dialog.Title" and "Form.Dialog.Filter".
// The message helpers take exactly ten string arguments; callers pass "" for those a text does not use.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

class IniFile;
class QGroupBox;
class QLabel;
class ValueListEditor;
struct Component;

class TFormLanguage : public QDialog {
    Q_OBJECT
public:
    explicit TFormLanguage(QWidget* parent = nullptr);
    ~TFormLanguage() override;

    // The two group boxes that hold the message labels.
    QGroupBox* l = nullptr;
    QGroupBox* Dialogs = nullptr;

    // Messages (in the group box l).
    QLabel* TrueColor = nullptr;
    QLabel* InternalError1 = nullptr;
    QLabel* NoImage = nullptr;
    QLabel* FMemoryStream = nullptr;
    QLabel* NoFloat = nullptr;
    // A number typed as the locale's grouping of thousands ("2.200" in a German window): the text, then
    // how to type it (without the points, and with the decimal comma where the text has one point).
    QLabel* NoFloatGrouping = nullptr;
    QLabel* NoFloatGroupingWhole = nullptr;
    QLabel* OptionsIniTempWrong = nullptr;
    QLabel* LNoDefaultOptionFile = nullptr;
    QLabel* LUseLastOptions = nullptr;
    QLabel* LInclusionExclusionCorrection = nullptr;
    QLabel* SettinigsBackgroundMedian = nullptr;
    QLabel* SettingsFilterMean = nullptr;
    QLabel* SettingsThres = nullptr;
    QLabel* SettingsExclForm = nullptr;
    QLabel* SettingsExclDiameter = nullptr;
    QLabel* SettingsExclMargins = nullptr;
    QLabel* SettingsMaxForm = nullptr;
    QLabel* SettingsMaxSize = nullptr;
    QLabel* SettingsMeasure = nullptr;
    QLabel* SettingsBrightCompare = nullptr;
    QLabel* SettingsFormCompare = nullptr;
    QLabel* SettingsSizeCompare = nullptr;
    QLabel* LabelWaterShedPercentile = nullptr;
    QLabel* LabeGeneralOptionslMinMax = nullptr;
    QLabel* LSaveFileExtension = nullptr;
    QLabel* LabelSmallImageOptionAna = nullptr;
    QLabel* LWarnSmallAnaRegion = nullptr;
    QLabel* LLoadOptionsError = nullptr;
    QLabel* SettingsReservedFileName = nullptr;
    QLabel* LOptSaveErrorFileNotExist = nullptr;
    // Paths of the options that cannot be used as file names here: the message after loading an option
    // file (its name, then the Windows paths, each on a line of its own), the message that refuses a
    // save or print (the paths, each on a line of its own), and the two forms of such a line.
    QLabel* LOptionPathsWindows = nullptr;
    QLabel* LPathsUnusable = nullptr;
    QLabel* LPathWindows = nullptr;
    QLabel* LPathNoFolder = nullptr;
    QLabel* LResultFileMissing = nullptr;
    QLabel* LResultFileDetailMissing = nullptr;
    QLabel* LSaveResult = nullptr;
    QLabel* LSaveImageError = nullptr;
    QLabel* LWorkbookPartTooLarge = nullptr;
    QLabel* LWorkbookLocked = nullptr;
    QLabel* LWorkbookChanged = nullptr;
    // A workbook without the sheet written into; the wait for another station's save (its box and
    // button, and its cancellation); why a workbook cannot be written; the end of a refused save.
    QLabel* LWorkbookNoSheet = nullptr;
    QLabel* LWorkbookWait = nullptr;
    QLabel* LWorkbookWaitCancel = nullptr;
    QLabel* LWorkbookWaitCancelled = nullptr;
    QLabel* LWorkbookNoPermission = nullptr;
    QLabel* LWorkbookCannotRead = nullptr;
    QLabel* LWorkbookReadOnlyDisk = nullptr;
    QLabel* LWorkbookDiskFull = nullptr;
    QLabel* LWorkbookWriteFailed = nullptr;
    // What is wrong with a workbook's content (no workbook, damaged, a totals row in the way), and the
    // file that holds the whole new workbook where a copy into the file stopped part way.
    QLabel* LWorkbookNotWorkbook = nullptr;
    QLabel* LWorkbookDamaged = nullptr;
    QLabel* LWorkbookTotalsRow = nullptr;
    QLabel* LWorkbookKeptBeside = nullptr;
    QLabel* LSaveNoneWritten = nullptr;
    QLabel* LSaveDetailNotWritten = nullptr;
    QLabel* LExcelErrorTitle = nullptr;
    QLabel* LExcelInterface = nullptr;
    QLabel* LExcelOpen = nullptr;
    QLabel* LExcelClose = nullptr;
    QLabel* LExcelSheet = nullptr;
    QLabel* LExcelWrite = nullptr;
    QLabel* LExcelRead = nullptr;
    QLabel* LExcelSave = nullptr;
    QLabel* LExcelQuit = nullptr;
    // Pictures: memory that ran out for a picture (width, height), a picture refused because its
    // analysis needs more memory than there is (file, width, height, megabytes needed and available),
    // 16-bit data that keeps few grey levels as 8 bits (file, largest value, levels; a Yes/No question),
    // a file of several pictures (file, count) and the grey pictures of more than 8 bits not read.
    QLabel* LPictureMemory = nullptr;
    QLabel* LPictureMemoryNeeded = nullptr;
    QLabel* LPictureFewLevels = nullptr;
    QLabel* LPicturePages = nullptr;
    QLabel* LPictureDepth = nullptr;
    // A report that cannot get the memory it needs.
    QLabel* LReportMemory = nullptr;

    // Step prompts of the test analysis and the questions at close (in the group box Dialogs).
    QLabel* LabelStepAnaBackground = nullptr;
    QLabel* LabelStepRegionsThres = nullptr;
    QLabel* LabelStepSeparationObjects = nullptr;
    QLabel* LabelStepOptionsSize = nullptr;
    QLabel* LabelStepBright = nullptr;
    QLabel* LabelStepForm = nullptr;
    QLabel* DSaveOptions = nullptr;
    QLabel* DefaultSaveOptions = nullptr;
    // Options accepted in the options dialog that change the analysis while it holds corrections by
    // hand (their number): taken over, or (Cancel) the previous options kept with the corrections.
    QLabel* LDropCorrections = nullptr;
    // The histogram's line when not every object is shown (shown, total, percent with its sign), and
    // the message when the options' minimum lies above their maximum.
    QLabel* LHistogramPart = nullptr;
    QLabel* LHistogramBounds = nullptr;

    // Display names of the shape features, filled by the translation.
    ValueListEditor* ValueListEditorResultNames = nullptr;

    // The language file read whole into memory, or null when there is no such file.
    static std::unique_ptr<IniFile> OpenLanguageFile(const QString& fileName);
    // Translates one form and its registered components from the open language file.
    static void TranslateComponents(QWidget* form, const IniFile& ini);
    // Translates every form made at start-up, in the order of creation. False when the file does not
    // exist; then nothing changes.
    static bool TranslateAllForms(const QString& fileName);
    // Qt's own texts (file dialogs, standard buttons) in the language the language file names
    // ("FormLanguage.Locale", such as "de"), from Qt's translations; where the system names no locale of
    // its own, dates and times follow that language too (else the system's conventions). A file that names no
    // language (or none) leaves Qt's texts and the dates as the system gives them. True when Qt's
    // translation of that language was found.
    static bool LoadQtTranslations(const QString& fileName);
    // The dates Qt writes in the system's locale (the file dialogs' columns) follow the environment as the
    // program starts. Where it names no locale of its own (LC_ALL unset, LC_TIME and LANG unset, "C" or
    // "POSIX"), the value for LC_TIME that puts them in the language the language file names ("de_DE"),
    // else empty.
    static QString TimeLocaleForEnvironment(const QString& fileName, const QString& lcAll, const QString& lcTime,
                                            const QString& lang);
    // Translates one form. False when the file does not exist; then nothing changes.
    static bool TranslateForm(const QString& fileName, QWidget* form);

    // The label's current caption as format, shown in the plain message box (application title, OK).
    static void ShowLanguageMessage(const QLabel* label, const QString& a1, const QString& a2,
                                    const QString& a3, const QString& a4, const QString& a5,
                                    const QString& a6, const QString& a7, const QString& a8,
                                    const QString& a9, const QString& a10);
    // The label's current caption as format, shown in the application's message box with the given
    // flags; returns the button pressed.
    static int LabelMessageBox(const QLabel* label, int flags, const QString& a1, const QString& a2,
                               const QString& a3, const QString& a4, const QString& a5,
                               const QString& a6, const QString& a7, const QString& a8,
                               const QString& a9, const QString& a10);
    // A format shown in the application's message box with the given flags; returns the button pressed.
    static int LanguageMessageBox(const QString& format, int flags, const QString& a1, const QString& a2,
                                  const QString& a3, const QString& a4, const QString& a5,
                                  const QString& a6, const QString& a7, const QString& a8,
                                  const QString& a9, const QString& a10);
};

// The language form made at start-up (set by whoever creates it).
extern TFormLanguage* FormLanguage;

// A form with texts beside its components (the titles and filters of its file dialogs), which the
// translation of the form sets as well.
class LanguageTexts {
public:
    virtual ~LanguageTexts() = default;
    virtual void TranslateTexts(const IniFile& ini) = 0;
};

// A file dialog's title and filter from the keys Form + "." + dialog + ".Title" and ".Filter" in the
// form's section; a missing or empty value keeps the text.
void TranslateFileDialog(const IniFile& ini, const QString& form, const QString& dialog, QString* title,
                         QString* filter);

// A message of the language form with up to three arguments: the caption of the named label of
// FormLanguage as its format, shown in the plain message box (the format is empty while no language
// form is registered).
inline void LanguageMessage(QLabel* TFormLanguage::*label, const QString& a1 = QString(), const QString& a2 = QString(),
                            const QString& a3 = QString())
{
    const QString e;
    TFormLanguage::ShowLanguageMessage(FormLanguage ? FormLanguage->*label : nullptr, a1, a2, a3, e, e, e, e, e, e, e);
}

// The caption of the named label of FormLanguage, or its built-in text while no language form is
// registered.
QString LanguageCaption(QLabel* TFormLanguage::*label);

// That caption as a format with its arguments and, below it after a blank line, what more is known of
// the cause (nothing when cause is empty).
QString LanguageText(QLabel* TFormLanguage::*label, const QStringList& arguments, const QString& cause = QString());

// Sets a published string property ("Caption", "Hint") of a component; an empty value, or a property
// the component's class does not publish, changes nothing.
void SetStringProperty(const Component& component, const QString& property, const QString& value);
