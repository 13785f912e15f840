#pragma once
// The options dialog TFormOptions: the store of every analysis and result setting and the modal
// dialog in which the user edits them. Other code reads some of its controls directly and the numeric
// settings from the members that ReadSettingsFromControls converts from the edits.
// Option files are ini files with the section "FormOptions": one key per setting control (its name),
// in the order of the dialog's component list, then the dialog's geometry, the colour keys and the
// feature selections "CheckListResults<i>"; section "General" key "Version" (written only). A valid
// option file holds the dialog's identifier "VXKQ001" under "EditProgram".
// Window positions of the program's forms live in "PVGeneral.ini" beside the program.
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "settings/Language.h"

#include <QDateTime>
#include <QDialog>
#include <QMetaObject>
#include <QPoint>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class CheckListBox;
class ColorBox;
class ImageView;
class TPVImage;
class LabeledEdit;
class Memo;
class OptionsHost;
class Panel;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class RadioGroup;
class TAnalysisImage;

class TFormOptions : public QDialog, public LanguageTexts {
    Q_OBJECT
public:
    // The identifier a valid option file holds under "EditProgram".
    static const QString ProgramIdentifier;   // "VXKQ001"
    // Value of a text that is not a number.
    static constexpr double NoNumber = -1e10;

    explicit TFormOptions(QWidget* parent = nullptr);
    ~TFormOptions() override;

    // The host that shows what the store reports (main window, previews); null: the one that does nothing.
    // Not owned.
    void SetHost(OptionsHost* host);
    OptionsHost& Host() const;

    // --- numbers and settings ---
    // A number in either notation: "," is tried as the decimal separator first when the text holds one,
    // "." otherwise, then the other one; blanks around it, a sign and an exponent are allowed. A text
    // that is no number under either gives -1e10 and, with showError, the message NoFloat.
    static double ParseFloat(const QString& text, bool showError);
    // A number the user typed as the locale's grouping of thousands ("2.200" or "3.000.000" in a German
    // window) is refused: the message NoFloatGrouping (NoFloatGroupingWhole) shows how to type it, and
    // the result is true. False, without a word, for any other text.
    static bool RefuseGroupedNumber(const QString& text);
    // An edit's number as the options read it: ParseFloat of its text, except that a text the user typed
    // as such a grouping is no number (-1e10 without a message: the input check names it).
    static double EditNumber(const QLineEdit* edit, bool showError);
    // Fills the settings members from the controls.
    void ReadSettingsFromControls();
    // Corrects the inclusion circle and the test area that do not fit a picture of the given size
    // (message LInclusionExclusionCorrection once), then ReadSettingsFromControls. True when
    // something was corrected.
    bool FitRegionsToPicture(const QSize& picture);
    // The same for a view whose picture is the one to analyse (the bitmap of an ImageView, the pixmap
    // of any other label).
    bool FitRegionsToPicture(const QLabel* view);

    // --- option files ---
    // Writes the controls, the form's geometry, the version, the colours and the feature selections
    // into the file (keys of other names stay), in one write. A write that fails is reported
    // (LSaveResult) and leaves the options marked as changed; false then.
    bool SaveOptions(QWidget* form, const QString& fileName);
    // Reads all of it back from the file (only an empty name stands for the program's default ini
    // file). A file that does not exist changes nothing; false then.
    bool LoadOptions(QWidget* form, const QString& fileName);
    // Every value an option file holds, taken into memory (no file is read or written), and put back.
    IniFile TakeSnapshot();
    void RestoreSnapshot(IniFile& snapshot);
    // Whether an option now differs from what the dialog held when it was shown (its snapshot for
    // Cancel). The dialog's own place and size are no option.
    bool OptionsDifferFromShown();
    // The options that differ so: their keys in lower case, those of a section other than the dialog's
    // after the section's name and "/".
    QStringList OptionsChangedSinceShown();
    // Whether an analysis reads the option of this key (any letter case), so that a change of it makes
    // an analysis done before stale. Not read by it: the result and detail files and the save kind, the
    // report template, the features and statistic the grids show, the scale, the histogram, the marker
    // colours and the test analysis' own settings; every other key, also one not known here, is.
    static bool IsAnalysisOption(const QString& key);
    // Every control, the modified mark and the settings members back to what they were when the dialog
    // was last shown, as Cancel puts them; also once the dialog has closed.
    void RevertToShown();
    // The file exists and holds the text of EditProgram (compared with regard to case) under
    // "EditProgram".
    bool IsValidOptionsFile(const QString& fileName) const;
    // Loads a valid option file and makes it the file in use; an invalid one is reported
    // (OptionsIniTempWrong) and changes nothing. Windows paths the file gave the path options are
    // named (ReportWindowsPaths).
    bool LoadOptionsFile(const QString& fileName);
    // The path options (result file, detail file, report template) that hold Windows paths, named in
    // one message (LOptionPathsWindows) with the option file's name; nothing when there are none. The
    // options keep the texts: the file may be shared with Windows computers, and saving options writes
    // them back as they were.
    void ReportWindowsPaths(const QString& fileName);
    // The input check; when it passes, the options are written into the working copy. The check's result.
    bool ValidateAndSaveOptions();
    // Start-up: the built-in start values, the default option file (or the messages saying it cannot
    // be loaded), the settings members and the dependent controls. True when the default file was loaded.
    bool InitOptions();

    void SetOptionsModified(bool modified);
    void SetOptionsFileName(const QString& name);
    // The panel and the colour member both take the colour (0x00BBGGRR).
    void SetPanelColour(Panel* panel, int& member, int colour);
    // The colour member takes the colour selected in the box.
    void StoreBoxColour(const ColorBox* box, int& member);

    // The file's modification time as text (locale short date, long time) and its size as text
    // ("n Byte", "x.y KB" above 1024 bytes, "x.y MB" above 1048576); both stay as they are when
    // there is no such file.
    static void GetFileDateAndSize(const QString& fileName, QString& date, QString& size);
    // The form's position and size from / into "PVGeneral.ini" beside the program (section
    // "FormOptions", keys form name + "Left", "Top", "Width", "Height" of the area inside the frame in
    // its normal, not maximised state, and + "Maximized"). Loading brings a form wholly onto the
    // screen it comes to, frame and all (moved onto it, and made smaller where it is larger); false when the file does not exist. Saving leaves the keys of
    // a form that was never shown as they are, makes the file, and gives false when it cannot.
    static bool LoadWindowGeometry(QWidget* form);
    static bool SaveWindowGeometry(QWidget* form);
    // ReportLanguage from the language file (section "LL10", key "LL_Language", 2 when missing);
    // false, and no change, when the file does not exist.
    bool ReadReportLanguage(const QString& fileName);

    // --- the dialog's helpers the store uses ---
    // The input check of all numeric edits (the first failure reported, corrected where a default
    // exists, its sheet brought to the front while the dialog is visible).
    bool ValidateOptionInputs();
    // Brings the tab sheet that holds the control to the front and focuses the control.
    void ShowControlPage(QWidget* control);
    // Empties the histogram bounds that need it and fills HistogramMin/Max/Classes. Always true.
    bool ReadHistogramSettings();
    // Buttons and cursor by TestState, then the dependent controls of the artefact and separation boxes.
    // While a test analysis runs, Start, OK and Cancel stay disabled whatever the state says.
    void UpdateTestControls();
    // The extensions of the result files against the save kind (".TXT" for text, ".XLS" for Excel);
    // a wrong one is reported (LSaveFileExtension) unless the file name is empty. True when both fit
    // (the detail file only counts when it is to be written).
    bool CheckResultFileExtensions();
    // Text of a panel (0..4) of the dialog's status bar.
    QString StatusPanelText(int panel) const;
    void SetStatusPanelText(int panel, const QString& text);

    // Handlers.
    void ComboBoxThresholdKindChange();
    void CheckBoxExclFormPreClick();
    void CheckBoxSeparationClick();
    void CheckBoxConvexityClick();
    void CheckBoxAreaClick();
    void CheckBoxFormClick();
    void CheckBoxUseUnitClick();
    void CheckBoxAutoMinMaxClick();
    void CheckBoxResultDetailClick();
    void ButtonSelectAllClick();
    void ButtonReleaseAllClick();
    void ButtonResultFileClick();
    void ButtonResultFileDetailClick();
    void SpeedButton3Click();
    void CheckBoxActivateCircleClick();
    void CheckBoxActivateBorderClick();
    void CheckBoxActivateTestClick();
    void ComboBoxColorChange();

    // The dialog's life: shown (snapshot of every control in memory for Cancel, also written into the
    // working copy; the previews), asked to close with a modal result (Mr::Ok or another; canClose false
    // refuses), closed (working copy and previews deleted). The dialog runs them itself when it is shown
    // and when it is done.
    void FormShow();
    void FormCloseQuery(int modalResult, bool& canClose);
    // The titles and filters of the file dialogs from the language file.
    void TranslateTexts(const IniFile& ini) override;
    void FormClose();
    // Lays out the two preview panels and fits the options preview to its picture's aspect.
    void FormResize();
    // An edit lost the focus to another control of the dialog: the input check.
    void EditExit();
    void TabSheetResultSavingExit();
    // The histogram inputs: sender is one of the three histogram edits.
    void LabeledEditHistogramNumberChange(LabeledEdit* sender);
    void BitBtnOkClick();
    // One of the five colour buttons of the marker sheet.
    void ButtonColorInclClick(QObject* sender);
    void ButtonMeasureClick();
    void ButtonRegionSelectClick();

    // --- preview pictures and test analysis ---
    bool LoadPreviewPictures();
    // whole: the preview's bitmap at the picture's own size (what the region selection and the test
    // analysis take); else at the size the view shows it.
    bool LoadOptionsPicture(bool whole = false);
    bool LoadTestPicture(bool whole = false);
    void ShowPictureFileInfo(const QString& fileName);
    // Fits the region settings to the options preview's picture, clears the analysis region of its
    // grey plane and outlines it; sets SmallAnalysisRegion. False while the dialog is not open, or
    // without a picture.
    bool CheckAnalysisRegion();
    // The frame of the test area on the options preview (only while the test area is switched on).
    void DrawTestAreaFrame();
    void RunTestAnalysis();
    void ShowTestStatistics();
    void ButtonTestStartClick();
    void ButtonTestStopClick();
    // The mouse over the test preview at (X, Y) in control pixels: the object there, if any.
    void ImageOptSmallMouseMove(int X, int Y);
    // A test analysis is on the stack (also after Stop, until it has returned).
    bool TestRunning() const { return m_testRunning; }

    // A test result figure as the result grids show it: rounded to the given decimals, with more than
    // five whole digits or below 0.01 in the exponent form ("1.2346E+05", "3.31E-03").
    static QString FixedText(double value, int digits);
    // The edits that hold numbers (every edit but the file names and the program identifier), each with
    // its key in option files.
    struct NumberEdit {
        QString key;
        QLineEdit* edit;
    };
    std::vector<NumberEdit> NumberEdits() const;

    // --- settings members (filled by ReadSettingsFromControls unless said otherwise) ---
    std::array<int, 4> ExclMargins{1, 1, 1, 1};   // left, right, up, down
    float CircleCenterX = 0.0f;
    float CircleCenterY = 0.0f;
    float CircleRadius = 99999.0f;
    int ColorChannel = -1;   // 0 grey, 1 red, 2 green, 3 blue; -1 none selected
    float RelThresCol = 0.0f;
    float RelThresForm = 0.0f;
    float MinFormFactor = 0.0f;
    float MaxFormFactor = 0.0f;
    float MinBright = 0.0f;
    float MaxBright = 0.0f;
    float WaterShedPercentile = 0.0f;
    float FormExcl = 0.0f;
    int MedianBackgroundRadius = 0;
    int MeanFilterRadius = 0;
    int MinSize = 0;
    int MaxSize = 0;
    QString ResultFile;
    QString ResultFileDetail;
    double Measure = -1.0;   // pixels per unit; -1.0 when EditMeasure holds no number
    QString PicturePath;     // set by the Open command
    double HistogramMin = NoNumber;   // -1e10: taken from the data
    double HistogramMax = NoNumber;
    int HistogramClasses = 8;
    bool OptionsModified = false;        // SetOptionsModified
    QString OptionsFileName;             // SetOptionsFileName
    QString WorkingOptionsFile;          // InitOptions
    QString DefaultOptionsFile;          // InitOptions
    int ReportLanguage = 0;              // ReadReportLanguage
    unsigned char TestState = 0;         // 0 no test picture, 1 ready, 2 running, 3 done
    std::unique_ptr<TAnalysisImage> OptionsPreview;   // shown in ImageOpt; null while none is loaded
    std::unique_ptr<TAnalysisImage> TestPreview;      // shown in ImageOptSmall
    bool SmallAnalysisRegion = false;    // the analysis region covers less than 10 % of the picture

    // Colours 0x00BBGGRR, each named after its option-file key.
    struct TColours {
        int ColorAutoIncl = 65280;
        int ColorManualIncl = 32768;
        int ColorManualExcl = 65535;
        int ColorExcl = 65280;
        int ColorAutoExcl = 255;
        int ColorShape = 32768;
    } Colours;

    // --- controls ---
    QStatusBar* StatusBar1 = nullptr;
    Panel* PanelImages = nullptr;
    Panel* PanelLeft = nullptr;
    Panel* PanelImageOpt = nullptr;
    ImageView* ImageOpt = nullptr;
    Panel* PanelRight = nullptr;
    ImageView* ImageOptSmall = nullptr;
    Panel* PanelBottom = nullptr;
    QTabWidget* PageControl1 = nullptr;
    Panel* PanelButtons = nullptr;
    QPushButton* ButtonTestStart = nullptr;
    QPushButton* ButtonTestStop = nullptr;
    QPushButton* BitBtnOk = nullptr;
    QPushButton* BitBtnCancel = nullptr;
    QCheckBox* CheckBoxStepWise = nullptr;

    QWidget* TabSheetColor = nullptr;
    Memo* MemoColor = nullptr;
    QCheckBox* CheckBoxInvertImage = nullptr;
    RadioGroup* RadioGroupColor = nullptr;
    QCheckBox* CheckBoxAbsoluteValueDifference = nullptr;

    QWidget* TabSheetExclusion = nullptr;
    Memo* MemoExclusion = nullptr;
    QGroupBox* GroupBoxRegions = nullptr;
    QCheckBox* CheckBoxActivateCircle = nullptr;
    QCheckBox* CheckBoxActivateBorder = nullptr;
    QCheckBox* CheckBoxActivateTest = nullptr;
    QPushButton* ButtonRegionSelect = nullptr;

    QWidget* TabSheetAnalysisI = nullptr;
    Memo* MemoAnalysisI = nullptr;
    QGroupBox* GroupBoxPreprocessing = nullptr;
    QLabel* LabelMedianBackground = nullptr;
    QLineEdit* EditMedianBackground = nullptr;
    QLabel* LabelMeanFilter = nullptr;
    QLineEdit* EditMeanFilter = nullptr;
    QLabel* LabelThresholdKind = nullptr;
    QComboBox* ComboBoxThresholdKind = nullptr;
    QLabel* LabelThresObject = nullptr;
    QLineEdit* EditRelThresCol = nullptr;
    QLabel* LabelThresFixed = nullptr;
    QLineEdit* EditThresFixed = nullptr;
    QLabel* LabelMedian = nullptr;
    QLineEdit* EditMedian = nullptr;
    QGroupBox* GroupBoxArtefacts = nullptr;
    QCheckBox* CheckBoxExclFormPre = nullptr;
    QLabel* LabelRelThresForm = nullptr;
    QLineEdit* EditRelThresForm = nullptr;
    QLabel* LabelFormExcl = nullptr;
    QLineEdit* EditFormExcl = nullptr;
    QCheckBox* CheckBoxExclFormLower = nullptr;
    QLabel* LabelCheckBoxExclFormLower = nullptr;

    QWidget* TabSheetAnalysisII = nullptr;
    Memo* MemoAnalysisII = nullptr;
    QGroupBox* GroupBoxObjectSelection = nullptr;
    QLabel* LabelMinimum = nullptr;
    QLabel* LabelMaximum = nullptr;
    QLabel* LabelSize = nullptr;
    QLineEdit* EditMinSize = nullptr;
    QLineEdit* EditMaxSize = nullptr;
    QLabel* LabelFormFactor = nullptr;
    QLineEdit* EditMinFormFaktor = nullptr;
    QLineEdit* EditMaxFormFaktor = nullptr;
    QLabel* LabelBright = nullptr;
    QLineEdit* EditMinBright = nullptr;
    QLineEdit* EditMaxBright = nullptr;
    QGroupBox* GroupBoxHoles = nullptr;
    QCheckBox* CheckBoxRemoveHoles = nullptr;

    QWidget* TabSheetWaterShed = nullptr;
    Memo* MemoWaterShed = nullptr;
    QGroupBox* GroupBoxSeparation = nullptr;
    QCheckBox* CheckBoxSeparation = nullptr;
    QRadioButton* RadioButtonExactWS = nullptr;
    QRadioButton* RadioButtonFastWS = nullptr;
    QGroupBox* GroupBoxSeparationRegion = nullptr;
    QLabel* LabelEditPercentile = nullptr;
    QLineEdit* EditWaterShedPercentile = nullptr;
    QGroupBox* GroupBoxExclusion = nullptr;
    QCheckBox* CheckBoxConvexity = nullptr;
    QLineEdit* EditConvexity = nullptr;
    QCheckBox* CheckBoxArea = nullptr;
    QLineEdit* EditAreaExclusion = nullptr;
    QCheckBox* CheckBoxForm = nullptr;
    QLineEdit* EditFormExclusion = nullptr;

    QWidget* TabSheetResult = nullptr;
    Memo* MemoResults = nullptr;
    QGroupBox* GroupBoxInfoObject = nullptr;
    QLabel* LabelResSizeSingle = nullptr;
    QLabel* StaticTextResSizeSingle = nullptr;
    QLabel* LabelResBrightSingle = nullptr;
    QLabel* StaticTextResBrightSingle = nullptr;
    QLabel* LabelResFormSingle = nullptr;
    QLabel* StaticTextResFormSingle = nullptr;
    QLabel* LabelResConvSingle = nullptr;
    QLabel* StaticTextResConvSingle = nullptr;
    QLabel* LabelResUnitSingle = nullptr;
    QGroupBox* GroupBoxAllObjects = nullptr;
    QLabel* LabelResSize = nullptr;
    QLabel* StaticTextResSize = nullptr;
    QLabel* LabelResBright = nullptr;
    QLabel* StaticTextResBright = nullptr;
    QLabel* LabelResForm = nullptr;
    QLabel* StaticTextResForm = nullptr;
    QLabel* LabelResConv = nullptr;
    QLabel* StaticTextResConv = nullptr;
    QLabel* LabelResUnit = nullptr;
    QGroupBox* GroupBoxThreshold = nullptr;
    QLabel* Label9 = nullptr;

    QWidget* TabSheetSelectResults = nullptr;
    Memo* MemoSelectParams = nullptr;
    CheckListBox* CheckListResults = nullptr;
    QPushButton* ButtonSelectAll = nullptr;
    QPushButton* ButtonReleaseAll = nullptr;
    QLabel* LabelStatistic = nullptr;
    QComboBox* ComboBoxStatistic = nullptr;

    QWidget* TabSheetMeasure = nullptr;
    Memo* MemoMeasure = nullptr;
    QGroupBox* GroupBoxMeasure = nullptr;
    QLabel* LabelMeasure = nullptr;
    QLineEdit* EditMeasure = nullptr;
    QComboBox* ComboBoxMeasureUnit = nullptr;
    QPushButton* ButtonMeasure = nullptr;
    QCheckBox* CheckBoxUseUnit = nullptr;

    QWidget* TabSheetHistogramm = nullptr;
    Memo* MemoHistogram = nullptr;
    LabeledEdit* LabeledEditHistogramMin = nullptr;
    LabeledEdit* LabeledEditHistogramMax = nullptr;
    LabeledEdit* LabeledEditHistogramNumber = nullptr;
    QLabel* LabelHistogramKind = nullptr;
    QComboBox* ComboBoxHistogramKind = nullptr;
    QCheckBox* CheckBoxAutoMinMax = nullptr;

    QWidget* TabSheetMarker = nullptr;
    Memo* MemoMarker = nullptr;
    QGroupBox* GroupBoxResultDisplay = nullptr;
    Panel* PanelButtonColorIncl = nullptr;
    QPushButton* ButtonColorIncl = nullptr;
    QLabel* LabelColorIncl = nullptr;
    Panel* PanelButtonColorManualIncl = nullptr;
    QPushButton* ButtonColorManualIncl = nullptr;
    QLabel* LabelColorManualIncl = nullptr;
    Panel* PanelButtonColorManualExcl = nullptr;
    QPushButton* ButtonColorManualExcl = nullptr;
    QLabel* LabelColorManualExcl = nullptr;
    Panel* PanelButtonColorExclAna = nullptr;
    QPushButton* ButtonColorExclAna = nullptr;
    QLabel* LabelColorExclAna = nullptr;
    Panel* PanelButtonColorShape = nullptr;
    QPushButton* ButtonColorShape = nullptr;
    QLabel* LabelColorShape = nullptr;
    QGroupBox* GroupBoxRegionColours = nullptr;
    QLabel* LabelColorBoxInclusion = nullptr;
    ColorBox* ColorBoxInclusion = nullptr;
    QLabel* LabelColorBoxExclusion = nullptr;
    ColorBox* ColorBoxExclusion = nullptr;
    QLabel* LabelColorBoxTest = nullptr;
    ColorBox* ColorBoxTest = nullptr;

    QWidget* TabSheetResultSaving = nullptr;
    Memo* MemoResultSaving = nullptr;
    QGroupBox* GroupBoxResultFiles = nullptr;
    QLabel* LabelResultFile = nullptr;
    QLineEdit* EditResultFile = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLineEdit* EditResultFileDetail = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QCheckBox* CheckBoxResultDetail = nullptr;
    RadioGroup* RadioGroupSaveKind = nullptr;

    QWidget* TabSheetPrint = nullptr;
    Memo* MemoPrint = nullptr;
    QLabel* LabelPrintFile = nullptr;
    QLineEdit* EditPrintFile = nullptr;
    QToolButton* SpeedButton3 = nullptr;

    QWidget* TabSheet1 = nullptr;
    QLabel* LabelExclLeft = nullptr;
    QLineEdit* EditExclLeft = nullptr;
    QLabel* LabelExclRight = nullptr;
    QLineEdit* EditExclRight = nullptr;
    QLabel* LabelExclUp = nullptr;
    QLineEdit* EditExclUp = nullptr;
    QLabel* LabelExclDown = nullptr;
    QLineEdit* EditExclDown = nullptr;
    QLabel* LabelSmallExclLeft = nullptr;
    QLineEdit* EditSmallExclLeft = nullptr;
    QLabel* LabelSmallWidth = nullptr;
    QLineEdit* EditSmallWidth = nullptr;
    QLabel* LabelSmallExclUp = nullptr;
    QLineEdit* EditSmallExclUp = nullptr;
    QLabel* LabelSmallHeight = nullptr;
    QLineEdit* EditSmallHeight = nullptr;
    QLabel* LabelExclDiam = nullptr;
    QLineEdit* EditExclDiam = nullptr;
    QLabel* LabelExclX = nullptr;
    QLineEdit* EditExclX = nullptr;
    QLabel* LabelExclY = nullptr;
    QLineEdit* EditExclY = nullptr;
    QLineEdit* EditProgram = nullptr;

    // The file dialogs the dialog and the main window's option commands use.
    FileDialogRequest OpenDialogEinstellungen;
    FileDialogRequest SaveDialogEinstellungen;
    FileDialogRequest SaveDialogErgebnisAsText;
    FileDialogRequest SaveDialogErgebnisAsExcel;
    FileDialogRequest SaveDialogPrint;

protected:
    void done(int result) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The settings members as ReadSettingsFromControls and the histogram inputs left them.
    struct SettingsMembers {
        std::array<int, 4> ExclMargins;
        float CircleCenterX, CircleCenterY, CircleRadius;
        int ColorChannel;
        float RelThresCol, RelThresForm, MinFormFactor, MaxFormFactor, MinBright, MaxBright;
        float WaterShedPercentile, FormExcl;
        int MedianBackgroundRadius, MeanFilterRadius, MinSize, MaxSize;
        QString ResultFile, ResultFileDetail;
        double Measure, HistogramMin, HistogramMax;
        int HistogramClasses;
    };
    SettingsMembers StoreSettingsMembers() const;
    void RestoreSettingsMembers(const SettingsMembers& m);

    void BuildForm();
    void ConnectHandlers();
    void FocusChanged(QWidget* old, QWidget* now);
    // Whether leaving the field for the control must stay without a message: the way out of the
    // dialog ("Abbrechen"), the switch that turns the field on and off, or another page.
    bool LeavesWithoutCheck(const QWidget* field, const QWidget* control);
    // The tab sheet that holds the control; null for a control outside the pages.
    QWidget* SheetOf(const QWidget* control);
    // The histogram bounds read from their edits; unless they are automatic, a minimum above the
    // maximum is reported and its edit shown. False then.
    bool CheckHistogramBounds();
    // Region and colour handlers do their work only while the dialog is open and no test runs.
    bool RegionHandlersActive() const;
    void RegionSettingsChanged();
    void SetTestState(unsigned char state);
    // A new analysis object on PicturePath in the view, the old one deleted first; true when it loaded.
    // The picture is loaded once (PreviewPicture); the view's bitmap is made at the size the view shows
    // it unless whole.
    bool LoadPreview(std::unique_ptr<TAnalysisImage>& preview, ImageView* view, bool whole);
    // The holder of PicturePath the previews are made of: the host's, or one loaded here and kept while
    // the file is unchanged and the dialog open. Null when the file does not load.
    const TPVImage* PreviewPicture();
    // Previews made at the size shown are made again, with what was drawn on them, when their view's
    // size changed.
    void RemakePreviewsAtShownSize();
    // Every option the option file holds, into / from an ini object (no file access of its own).
    void WriteOptions(QWidget* form, IniFile& ini);
    void ReadOptions(QWidget* form, IniFile& ini);
    bool IsValidOptions(const IniFile& ini) const;
    // Every option into the working copy on disk, silently.
    void WriteWorkingCopy();
    void ChooseResultFile(QLineEdit* edit);

    OptionsHost* m_host = nullptr;
    bool m_testRunning = false;        // RunTestAnalysis is on the stack
    bool m_restoringSnapshot = false;  // Cancel is loading the snapshot back
    bool m_inExit = false;             // an exit handler is running
    bool m_dialogOpen = false;         // between FormShow and FormClose
    std::unique_ptr<ImageView> m_pictureView;   // the view of m_picture (never shown)
    std::unique_ptr<TPVImage> m_picture;        // PreviewPicture's own holder
    QString m_picturePath;                      // its file, with the size and time it had
    qint64 m_pictureSize = -1;
    QDateTime m_pictureTime;
    bool m_regionShown = false;        // the options preview shows the region's outline
    bool m_frameShown = false;         // and the test area's frame
    QSize m_testViewSize;              // the size of ImageOptSmall its preview was made for
    bool m_remaking = false;           // RemakePreviewsAtShownSize is on the stack
    IniFile m_snapshotAtShow{QString(), IniFile::Buffered};   // what Cancel puts back, in memory only
    bool m_modifiedAtShow = false;
    // The frame's place as the dialog last had it: when it closed, or as an option file placed it.
    // Once the dialog has closed, Qt's own geometry of it may hold the frame's place or that of the area
    // inside the frame, depending on when the window system's last report came in.
    std::optional<QPoint> m_framePlace;
    SettingsMembers m_membersAtShow{};
    QString m_testThresholdText;       // the thresholds the last test analysis found
    int m_testLeft = 0;                // where the test analysis cropped the test picture
    int m_testTop = 0;
    QMetaObject::Connection m_resultDetailClick;
    QMetaObject::Connection m_focusChanged;
    std::array<QLabel*, 5> m_statusPanels{};
};

// The options dialog made at start-up (set by whoever creates it).
extern TFormOptions* FormOptions;

// The check before a command writes (or prints with) the files of the options: the names (empty ones
// left out; relative ones taken relative to relativeTo, or to the current folder) that cannot be used
// here (CheckFilePath) are named in one message (LPathsUnusable), each with its cause, and the result
// is false; the caller then writes nothing. True when every name can be used.
bool FilePathsUsable(const QStringList& files, const QString& relativeTo = QString());
