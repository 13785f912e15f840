/*
 * Builds and runs the options dialog of an image analysis program, with its preview pictures, its
 * settings tabs and a test analysis run on a preview. The controls are the record of every option.
 * WriteOptions and ReadOptions move them to and from an IniFile, which is either an option file on
 * disk or a snapshot held in memory. ReadSettingsFromControls turns them into the numeric members
 * that the analysis side reads. FormShow keeps a snapshot, the members and the modified mark, and
 * Cancel in FormCloseQuery puts all three back; OK validates the inputs and writes a working copy.
 * Focus moves run checks of single fields under the m_inExit guard. The region handlers run only
 * while m_dialogOpen is set and no test analysis holds m_testRunning.
 */
#include "settings/Options.h"

#include "analysis/Analysisimage.h"
#include "platform/Numbers.h"
#include "platform/ScreenFit.h"
#include "platform/Services.h"
#include "platform/Components.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Widgets.h"
#include "settings/Formtoinifti.h"
#include "settings/Language.h"
#include "settings/OptionsHost.h"
#include "settings/Versioninfo.h"
#include "settings/Vxutil_core.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QPushButton>
#include <QPainter>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QStatusBar>
#include <QScrollBar>
#include <QTabBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

// The dialog's global pointer; the destructor clears it only when it still points at that dialog,
// so another instance is never cleared by mistake.
TFormOptions* FormOptions = nullptr;

// InitOptions puts this into the hidden EditProgram edit, and IsValidOptions accepts only files
// whose EditProgram key holds the same text, so an ini file of another kind is refused.
const QString TFormOptions::ProgramIdentifier = QStringLiteral("VXKQ001");

namespace {

// Serves both as the dialog's object name and as the ini section of its keys. The geometry keys
// are this name followed by Top, Left, Width, Height and Maximized.
const QString kSection = QStringLiteral("FormOptions");
// The property of a number field that holds its text as an option file gave it.
constexpr char kReadText[] = "optionFileText";
// Lives in the program folder and holds the window places by form name. It is kept apart from
// option files: only LoadWindowGeometry and SaveWindowGeometry touch it.
const QString kGeneralFile = QStringLiteral("PVGeneral.ini");
// Background of the result texts of the test analysis (0x00BBGGRR).
constexpr int kResultTextColour = 13492705;

// Keeps a help memo as high as its text, wrapped at the memo's width, needs (up to a limit, beyond
// which it scrolls): a hint is read whole in any language and at any width of the dialog.
class HelpMemoHeight : public QObject {
public:
    // Beyond six lines the memo stops growing and its text scrolls, so a long help text cannot
    // take the height that the preview pictures need.
    static constexpr int MaxLines = 6;
    // As the memo's child the filter is deleted with the memo, so m_memo never outlives it. It
    // refits on resize, font and text changes, and once at once so that the first layout already
    // has the right height.
    explicit HelpMemoHeight(Memo* memo) : QObject(memo), m_memo(memo)
    {
        memo->installEventFilter(this);
        connect(memo, &QPlainTextEdit::textChanged, this, &HelpMemoHeight::fit);
        fit();
    }
    // Returning false lets the memo handle the event as usual; the filter only watches. The Resize
    // caused by fit's own setFixedHeight comes back here, finds the height unchanged and stops.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
            fit();
        return false;
    }
    // The lines the text takes at that width of the memo.
    static int Lines(const QPlainTextEdit* memo, int width)
    {
        const QTextDocument* doc = memo->document();
        // As wrapped beside the scroll bar, so that a scroll bar that shows for a moment cannot make
        // it one line longer than the room it gets (and the cursor's pixels).
        const qreal room = width - 2 * memo->frameWidth() - 2 * doc->documentMargin()
                           - memo->verticalScrollBar()->sizeHint().width() - memo->cursorWidth() - 1;
        // Each block is laid out by its own QTextLayout, apart from the memo's layout, so the
        // count does not depend on whether the memo has laid itself out yet.
        int lines = 0;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            QTextLayout layout(block.text(), memo->font());
            layout.setTextOption(doc->defaultTextOption());
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // A room of zero or less, as in a memo squeezed to almost nothing, is clamped to
                // one pixel. The layout then still ends, with about one word per line.
                line.setLineWidth(std::max<qreal>(room, 1));
                ++lines;
            }
            layout.endLayout();
        }
        // An empty memo still counts one line, so it never collapses below one line's height.
        return std::max(lines, 1);
    }

private:
    void fit()
    {
        // Example: 3 lines at a line spacing of 16, a frame of 1 and a document margin of 4 give
        // 48 + 2 + 8 + 1 = 59 pixels. Eight lines are capped at six.
        const int lines = std::min(Lines(m_memo, m_memo->width()), MaxLines);
        const int height = lines * m_memo->fontMetrics().lineSpacing() + 2 * m_memo->frameWidth()
                           + 2 * int(std::ceil(m_memo->document()->documentMargin())) + 1;
        // The height is set only when it differs, so the resize this causes ends the loop on its
        // second pass.
        if (m_memo->height() != height || m_memo->minimumHeight() != height)
            m_memo->setFixedHeight(height);
    }
    // Borrowed, not owned: the memo is the filter's parent and so always outlives it.
    Memo* m_memo;
};

// The OptionsHost used while no host is set, so Host() never hands out a null reference. It is a
// single static object, made on first use and shared.
OptionsHost& NullHost()
{
    static OptionsHost host;
    return host;
}

// A double as the nearest float; beyond the float range it becomes an infinity of its sign.
float ToFloat(double v)
{
    if (v > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    // A NaN fails both comparisons and arrives here, where the cast keeps it a NaN.
    return static_cast<float>(v);
}

// A region edit as an integer; a text that is no integer counts as -1.
qint64 RegionValue(const QLineEdit* edit)
{
    int v = 0;
    // The result is widened to qint64 so that the sums and differences in FitRegionsToPicture
    // cannot overflow int.
    return IniFile::parseInteger(edit->text(), v) ? v : -1;
}

// Where a picture is shown in a control when it is fitted in proportionally and centred: scale s
// (picture pixels per control pixel) and the offset of its top left corner. False while the picture
// or the control has no size.
struct FitPlacement {
    double s = 0.0;
    int offX = 0;
    int offY = 0;
};
// Fills p and returns true only when both sizes are positive, so callers never divide by a zero
// scale.
bool PlaceFitted(const QSize& picture, const QSize& control, FitPlacement& p)
{
    if (picture.width() <= 0 || picture.height() <= 0 || control.width() <= 0 || control.height() <= 0)
        return false;
    const double W = picture.width(), H = picture.height();
    // The larger of the two ratios, so that the whole picture fits. Example: a picture of 800x600
    // in a control of 400x400 gives s = max(2, 1.5) = 2, a shown size of 400x300, offX = 0 and
    // offY = (400 - 300) / 2 = 50.
    p.s = std::max(W / control.width(), H / control.height());
    p.offX = TruncToInt((control.width() - W / p.s) * 0.5);
    p.offY = TruncToInt((control.height() - H / p.s) * 0.5);
    return true;
}

// The test preview's control: the bitmap fitted in proportionally and centred, enlarged or reduced.
class FittedImageView : public ImageView {
public:
    using ImageView::ImageView;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (PartOrigin()) {   // a bitmap made at the size shown
            ImageView::paintEvent(event);
            return;
        }
        FitPlacement p;
        // While the bitmap or the control has no size, nothing is painted.
        if (!PlaceFitted(Bitmap().size(), size(), p))
            return;
        QPainter painter(this);
        // The picture scaled by 1/s at the centred offset; drawImage does the scaling, so the
        // bitmap itself stays at its own size.
        const QRectF target(p.offX, p.offY, Bitmap().width() / p.s, Bitmap().height() / p.s);
        painter.drawImage(target, Bitmap());
    }
};

// Colours a label's background from the program's integer colour form. Without autoFillBackground
// a QLabel does not paint its Window role, and the colour would not show.
void SetLabelBackground(QLabel* label, int colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, ColorBox::toQColor(colour));
    label->setPalette(pal);
    label->setAutoFillBackground(true);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Construction

TFormOptions::TFormOptions(QWidget* parent) : QDialog(parent)
{
    // The object name is kSection: the geometry keys and the lookups by form name use it. It is
    // set before the controls are built.
    setObjectName(kSection);
    setWindowTitle(QStringLiteral("Optionen"));
    // The controls must exist before ConnectHandlers wires their signals and before the enable
    // handlers below read them.
    BuildForm();
    ConnectHandlers();

    // The dependent controls as their boxes stand.
    CheckBoxUseUnitClick();
    CheckBoxAutoMinMaxClick();
    CheckBoxSeparationClick();

    // A Measure of -1 stands for no scale, the value that ReadSettingsFromControls also gives when
    // EditMeasure holds no number.
    Measure = -1.0;
    SetOptionsModified(false);
    // These go through RegionSettingsChanged, which does nothing unless m_dialogOpen is set, as
    // FormShow sets it. Here they load no picture.
    CheckBoxActivateCircleClick();
    CheckBoxActivateBorderClick();
    CheckBoxActivateTestClick();
    // The result texts start empty on their coloured background; RunTestAnalysis clears them again
    // before each run.
    for (QLabel* text : {StaticTextResSize, StaticTextResBright, StaticTextResForm, StaticTextResConv,
                         StaticTextResSizeSingle, StaticTextResBrightSingle, StaticTextResFormSingle,
                         StaticTextResConvSingle}) {
        text->clear();
        SetLabelBackground(text, kResultTextColour);
    }
}

// Runs before the child widgets are destroyed, so the application-wide focus connection has to go
// first.
TFormOptions::~TFormOptions()
{
    // The children are destroyed after this destructor; a focus moving while they go must not reach
    // a dialog that is no longer one.
    disconnect(m_focusChanged);
    // Only this instance's own pointer is cleared.
    if (FormOptions == this)
        FormOptions = nullptr;
}

// The host is not owned. A null pointer is allowed and makes Host() fall back to NullHost.
void TFormOptions::SetHost(OptionsHost* host)
{
    m_host = host;
}

// Every call to the main program goes through this, so the dialog also works, doing less, without
// a host.
OptionsHost& TFormOptions::Host() const
{
    return m_host ? *m_host : NullHost();
}

// Creates every widget, registers it by name in the ComponentList and lays it out; it also sets
// the file dialog requests. The constructor calls it once, before ConnectHandlers.
void TFormOptions::BuildForm()
{
    // The registry keeps each control under its object name with a class tag. SheetOf,
    // FocusChanged and the transfer of the controls to and from ini files find controls through
    // it.
    ComponentList& c = ComponentList::Of(this);
    // The captions are UTF-8 literals with umlauts; reading them as Latin-1 would garble them.
    const auto u8 = [](const char* text) { return QString::fromUtf8(text); };
    // Each helper creates a widget under its parent and registers it under the given name. The
    // labels use plain text so that a caption is never taken as rich text.
    const auto label = [&](QWidget* parent, const char* name, const char* caption) {
        auto* l = new QLabel(u8(caption), parent);
        l->setTextFormat(Qt::PlainText);
        return c.add(VclClass::Label, l, u8(name));
    };
    const auto edit = [&](QWidget* parent, const char* name, const char* text) {
        return c.add(VclClass::Edit, new QLineEdit(u8(text), parent), u8(name));
    };
    const auto check = [&](QWidget* parent, const char* name, const char* caption, bool checked = false) {
        auto* box = new QCheckBox(u8(caption), parent);
        box->setChecked(checked);
        return c.add(VclClass::CheckBox, box, u8(name));
    };
    const auto button = [&](QWidget* parent, const char* name, const char* caption) {
        return c.add(VclClass::Button, new QPushButton(u8(caption), parent), u8(name));
    };
    const auto group = [&](QWidget* parent, const char* name, const char* caption) {
        return c.add(VclClass::GroupBox, new QGroupBox(u8(caption), parent), u8(name));
    };
    const auto combo = [&](QWidget* parent, const char* name, const QStringList& items, int index) {
        auto* box = new QComboBox(parent);
        box->addItems(items);
        box->setCurrentIndex(index);
        return c.add(VclClass::ComboBox, box, u8(name));
    };
    // A read-only help memo in the tooltip colours; HelpMemoHeight keeps it as tall as its text
    // needs.
    const auto memo = [&](QWidget* parent, const char* name) {
        auto* m = new Memo(parent);
        m->setReadOnly(true);
        QPalette pal = m->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
        pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
        m->setPalette(pal);
        // As high as its help needs at its width; the pictures above take the height left.
        new HelpMemoHeight(m);
        return c.add(VclClass::Memo, m, u8(name));
    };
    const auto panel = [&](QWidget* parent, const char* name) {
        return c.add(VclClass::Panel, new Panel(parent), u8(name));
    };
    // The page is created without a parent, and addTab reparents it into the tab widget.
    const auto sheet = [&](const char* name, const char* caption) {
        auto* page = new QWidget;
        PageControl1->addTab(page, u8(caption));
        return c.add(VclClass::TabSheet, page, u8(name));
    };
    // A fixed least width keeps the result columns from shifting as the texts of a test run come
    // and go.
    const auto staticText = [&](QWidget* parent, const char* name) {
        auto* l = new QLabel(parent);
        l->setTextFormat(Qt::PlainText);
        l->setMinimumWidth(90);
        return c.add(VclClass::StaticText, l, u8(name));
    };
    const auto speedButton = [&](QWidget* parent, const char* name) {
        auto* b = new QToolButton(parent);
        b->setText(QStringLiteral("..."));
        return c.add(VclClass::SpeedButton, b, u8(name));
    };

    // The starting size is set first, then the least size; OpenWideEnough may then widen the
    // dialog beyond it.
    resize(903, 556);
    ScreenFit::SetLeastSize(this, QSize(600, 450));
    // It opens wide enough for all its tabs where the screen allows.
    ScreenFit::OpenWideEnough(this);
    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    // Status bar with five panels.
    StatusBar1 = c.add(VclClass::StatusBar, new QStatusBar(this), u8("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Panels 0 to 2 show the picture's file name, date and size, panel 3 its pixel size, and panel
    // 4 the option file name. Only the last panel stretches (factor 1).
    const int widths[5] = {200, 130, 100, 100, 50};
    for (int i = 0; i < 5; ++i) {
        auto* p = new QLabel(StatusBar1);
        p->setTextFormat(Qt::PlainText);
        p->setMinimumWidth(widths[i]);
        StatusBar1->addWidget(p, i == 4 ? 1 : 0);
        m_statusPanels[i] = p;
    }

    // Preview pictures.
    PanelImages = panel(this, "PanelImages");
    PanelLeft = panel(PanelImages, "PanelLeft");
    PanelImageOpt = panel(PanelLeft, "PanelImageOpt");
    ImageOpt = c.add(VclClass::Image, new ImageView(PanelImageOpt), u8("ImageOpt"));
    ImageOpt->SetStretch(true);
    ImageOpt->setMinimumSize(1, 1);
    (new QVBoxLayout(PanelImageOpt))->addWidget(ImageOpt);
    PanelImageOpt->layout()->setContentsMargins(0, 0, 0, 0);
    PanelRight = panel(PanelImages, "PanelRight");
    ImageOptSmall = c.add(VclClass::Image, new FittedImageView(PanelRight), u8("ImageOptSmall"));
    ImageOptSmall->setMinimumSize(1, 1);
    (new QVBoxLayout(PanelRight))->addWidget(ImageOptSmall);
    // Through eventFilter, a resize of the panel re-places the previews, and a resize of either
    // view remakes its sampled bitmap.
    PanelImages->installEventFilter(this);
    ImageOpt->installEventFilter(this);
    ImageOptSmall->installEventFilter(this);

    // Settings and buttons.
    PanelBottom = panel(this, "PanelBottom");
    auto* bottomLayout = new QHBoxLayout(PanelBottom);
    PageControl1 = c.add(VclClass::PageControl, new QTabWidget(PanelBottom), u8("PageControl1"));
    bottomLayout->addWidget(PageControl1, 1);
    PanelButtons = panel(PanelBottom, "PanelButtons");
    bottomLayout->addWidget(PanelButtons);
    auto* buttons = new QVBoxLayout(PanelButtons);
    ButtonTestStart = button(PanelButtons, "ButtonTestStart", "Testanalyse Start");
    ButtonTestStop = button(PanelButtons, "ButtonTestStop", "Testanalyse Stop");
    BitBtnOk = c.add(VclClass::BitBtn, new QPushButton(u8("Übernehmen"), PanelButtons), u8("BitBtnOk"));
    BitBtnCancel = c.add(VclClass::BitBtn, new QPushButton(u8("Abbrechen"), PanelButtons), u8("BitBtnCancel"));
    // Return confirms the dialog; no other button takes it.
    for (QPushButton* b : {ButtonTestStart, ButtonTestStop, BitBtnCancel})
        b->setAutoDefault(false);
    // OK is the only default button, so Return goes through OK's handler and then through done and
    // its checks.
    BitBtnOk->setDefault(true);
    // On by default; RunTestAnalysis copies it into the test preview's StepWise just before the
    // analysis.
    CheckBoxStepWise = check(PanelButtons, "CheckBoxStepWise", "Schrittweise Testanalyse", true);
    for (QWidget* w : std::initializer_list<QWidget*>{ButtonTestStart, ButtonTestStop, BitBtnOk, BitBtnCancel,
                                                      CheckBoxStepWise})
        buttons->addWidget(w);
    buttons->addStretch(1);

    formLayout->addWidget(PanelImages, 1);
    formLayout->addWidget(PanelBottom);
    formLayout->addWidget(StatusBar1);
    // The settings area keeps at least 250 pixels, and the pictures, with stretch 1, get the
    // height that is left.
    PanelBottom->setMinimumHeight(250);

    // Colour choice.
    TabSheetColor = sheet("TabSheetColor", "Farbauswahl");
    {
        auto* l = new QVBoxLayout(TabSheetColor);
        MemoColor = memo(TabSheetColor, "MemoColor");
        CheckBoxInvertImage = check(TabSheetColor, "CheckBoxInvertImage", "Bild invertieren");
        // The selected item's index, 0 to 3 in the order of the items below, becomes ColorChannel
        // in ReadSettingsFromControls.
        RadioGroupColor = c.add(VclClass::RadioGroup, new RadioGroup(TabSheetColor), u8("RadioGroupColor"));
        RadioGroupColor->setTitle(u8("Farbe"));
        RadioGroupColor->setItems({u8("grau"), u8("rot"), u8("grün"), u8("blau")});
        CheckBoxAbsoluteValueDifference =
            check(TabSheetColor, "CheckBoxAbsoluteValueDifference", "Betrag Differenzbild");
        for (QWidget* w : std::initializer_list<QWidget*>{MemoColor, CheckBoxInvertImage, RadioGroupColor,
                                                          CheckBoxAbsoluteValueDifference})
            l->addWidget(w);
        l->addStretch(1);
    }

    // Analysis region.
    TabSheetExclusion = sheet("TabSheetExclusion", "Analysebereich");
    {
        auto* l = new QVBoxLayout(TabSheetExclusion);
        MemoExclusion = memo(TabSheetExclusion, "MemoExclusion");
        GroupBoxRegions = group(TabSheetExclusion, "GroupBoxRegions", "Analysebereiche");
        auto* g = new QVBoxLayout(GroupBoxRegions);
        CheckBoxActivateCircle = check(GroupBoxRegions, "CheckBoxActivateCircle", "Einschluss verwenden");
        CheckBoxActivateBorder = check(GroupBoxRegions, "CheckBoxActivateBorder", "Ausschluss verwenden");
        CheckBoxActivateTest = check(GroupBoxRegions, "CheckBoxActivateTest", "Testbereich verkleinern");
        ButtonRegionSelect = button(GroupBoxRegions, "ButtonRegionSelect", "Analysebereich einstellen");
        for (QWidget* w : std::initializer_list<QWidget*>{CheckBoxActivateCircle, CheckBoxActivateBorder,
                                                          CheckBoxActivateTest, ButtonRegionSelect})
            g->addWidget(w);
        l->addWidget(MemoExclusion);
        l->addWidget(GroupBoxRegions);
        l->addStretch(1);
    }

    // Picture pre-processing and artefacts. The edits are made in the order of their keys.
    TabSheetAnalysisI = sheet("TabSheetAnalysisI", "Bild");
    {
        auto* l = new QGridLayout(TabSheetAnalysisI);
        MemoAnalysisI = memo(TabSheetAnalysisI, "MemoAnalysisI");
        GroupBoxPreprocessing = group(TabSheetAnalysisI, "GroupBoxPreprocessing", "Bildvorverarbeitung");
        auto* g = new QGridLayout(GroupBoxPreprocessing);
        LabelMedianBackground = label(GroupBoxPreprocessing, "LabelMedianBackground", "Medianfilter Hintergrund");
        // The edit holds a diameter. ReadSettingsFromControls halves it into
        // MedianBackgroundRadius, so 0 gives a radius of 0.
        EditMedianBackground = edit(GroupBoxPreprocessing, "EditMedianBackground", "0");
        EditMedianBackground->setToolTip(u8("0 bedeutet es wird keine hintergrundkorrektur durchgeführt"));
        LabelMeanFilter = label(GroupBoxPreprocessing, "LabelMeanFilter", "Mittelwertfilter");
        EditMeanFilter = edit(GroupBoxPreprocessing, "EditMeanFilter", "0");
        EditMeanFilter->setToolTip(u8("0 bedeutet es wird kein Mittelwertfilter verwendet"));
        LabelThresObject = label(GroupBoxPreprocessing, "LabelThresObject", "Schwelle Objekte Faktor");
        EditRelThresCol = edit(GroupBoxPreprocessing, "EditRelThresCol", "1.0");
        LabelThresholdKind = label(GroupBoxPreprocessing, "LabelThresholdKind", "Schwellenbestimmung Objekte");
        // Index 3, the fourth item, is the fixed threshold. ComboBoxThresholdKindChange enables
        // EditThresFixed for it and EditRelThresCol for the other items.
        ComboBoxThresholdKind = combo(GroupBoxPreprocessing, "ComboBoxThresholdKind",
                                      {u8("SIS"), u8("Bimodal"), u8("Bimodal log"), u8("Fest")}, 0);
        LabelMedian = label(GroupBoxPreprocessing, "LabelMedian", "Medianfilter");
        EditMedian = edit(GroupBoxPreprocessing, "EditMedian", "0");
        LabelThresFixed = label(GroupBoxPreprocessing, "LabelThresFixed", "Feste Schwelle");
        EditThresFixed = edit(GroupBoxPreprocessing, "EditThresFixed", "128");
        // The rows are shown in this order, not in the order the edits were created.
        const std::pair<QWidget*, QWidget*> rows[] = {
            {LabelMedianBackground, EditMedianBackground}, {LabelMeanFilter, EditMeanFilter},
            {LabelMedian, EditMedian}, {LabelThresholdKind, ComboBoxThresholdKind},
            {LabelThresObject, EditRelThresCol}, {LabelThresFixed, EditThresFixed}};
        int r = 0;
        for (const auto& [left, right] : rows) {
            g->addWidget(left, r, 0);
            g->addWidget(right, r++, 1);
        }

        GroupBoxArtefacts = group(TabSheetAnalysisI, "GroupBoxArtefacts", "Artefakte");
        auto* a = new QGridLayout(GroupBoxArtefacts);
        LabelFormExcl = label(GroupBoxArtefacts, "LabelFormExcl", "Formfaktor Grenze");
        EditFormExcl = edit(GroupBoxArtefacts, "EditFormExcl", "1");
        LabelRelThresForm = label(GroupBoxArtefacts, "LabelRelThresForm", "Schwelle Artefakte");
        EditRelThresForm = edit(GroupBoxArtefacts, "EditRelThresForm", "0.8");
        CheckBoxExclFormLower = check(GroupBoxArtefacts, "CheckBoxExclFormLower", "");
        LabelCheckBoxExclFormLower = label(GroupBoxArtefacts, "LabelCheckBoxExclFormLower",
                                           "Ausschluss von Objekten mit kleinerem Formfaktor");
        LabelCheckBoxExclFormLower->setWordWrap(true);
        CheckBoxExclFormPre = check(GroupBoxArtefacts, "CheckBoxExclFormPre", "Artefaktkorrektur");
        a->addWidget(CheckBoxExclFormPre, 0, 0, 1, 2);
        a->addWidget(LabelRelThresForm, 1, 0);
        a->addWidget(EditRelThresForm, 1, 1);
        a->addWidget(LabelFormExcl, 2, 0);
        a->addWidget(EditFormExcl, 2, 1);
        auto* lower = new QHBoxLayout;
        lower->addWidget(CheckBoxExclFormLower);
        lower->addWidget(LabelCheckBoxExclFormLower, 1);
        a->addLayout(lower, 3, 0, 1, 2);
        // The artefact fields start disabled; CheckBoxExclFormPreClick enables them with their box
        // and is called again from UpdateTestControls.
        for (QWidget* w : std::initializer_list<QWidget*>{EditRelThresForm, EditFormExcl, CheckBoxExclFormLower,
                                                          LabelRelThresForm, LabelFormExcl,
                                                          LabelCheckBoxExclFormLower})
            w->setEnabled(false);

        l->addWidget(MemoAnalysisI, 0, 0, 1, 2);
        l->addWidget(GroupBoxPreprocessing, 1, 0);
        l->addWidget(GroupBoxArtefacts, 1, 1);
        l->setRowStretch(2, 1);
    }

    // Object criteria.
    TabSheetAnalysisII = sheet("TabSheetAnalysisII", "Objekte");
    {
        auto* l = new QVBoxLayout(TabSheetAnalysisII);
        MemoAnalysisII = memo(TabSheetAnalysisII, "MemoAnalysisII");
        GroupBoxObjectSelection =
            group(TabSheetAnalysisII, "GroupBoxObjectSelection", "Kriterien für Objektauswahl");
        auto* g = new QGridLayout(GroupBoxObjectSelection);
        LabelMinimum = label(GroupBoxObjectSelection, "LabelMinimum", "Minimum");
        LabelMaximum = label(GroupBoxObjectSelection, "LabelMaximum", "Maximum");
        LabelSize = label(GroupBoxObjectSelection, "LabelSize", "Größe [Pixel]");
        EditMinSize = edit(GroupBoxObjectSelection, "EditMinSize", "0");
        EditMaxSize = edit(GroupBoxObjectSelection, "EditMaxSize", "10000");
        LabelFormFactor = label(GroupBoxObjectSelection, "LabelFormFactor", "Formfaktor");
        EditMinFormFaktor = edit(GroupBoxObjectSelection, "EditMinFormFaktor", "0");
        EditMaxFormFaktor = edit(GroupBoxObjectSelection, "EditMaxFormFaktor", "1");
        LabelBright = label(GroupBoxObjectSelection, "LabelBright", "Helligkeit");
        EditMinBright = edit(GroupBoxObjectSelection, "EditMinBright", "0");
        EditMaxBright = edit(GroupBoxObjectSelection, "EditMaxBright", "255");
        g->addWidget(LabelMinimum, 0, 1);
        g->addWidget(LabelMaximum, 0, 2);
        // Row 0 holds the Minimum and Maximum headers, so each feature row goes one row lower (r +
        // 1).
        const std::array<std::array<QWidget*, 3>, 3> rows{{{LabelSize, EditMinSize, EditMaxSize},
                                                           {LabelFormFactor, EditMinFormFaktor, EditMaxFormFaktor},
                                                           {LabelBright, EditMinBright, EditMaxBright}}};
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                g->addWidget(rows[r][col], r + 1, col);
        GroupBoxHoles = group(TabSheetAnalysisII, "GroupBoxHoles", "Einschlüsse");
        CheckBoxRemoveHoles = check(GroupBoxHoles, "CheckBoxRemoveHoles", "Einschlüsse entfernen");
        (new QVBoxLayout(GroupBoxHoles))->addWidget(CheckBoxRemoveHoles);
        l->addWidget(MemoAnalysisII);
        l->addWidget(GroupBoxObjectSelection);
        l->addWidget(GroupBoxHoles);
        l->addStretch(1);
    }

    // Separation of touching objects.
    TabSheetWaterShed = sheet("TabSheetWaterShed", "Trennung");
    {
        auto* l = new QGridLayout(TabSheetWaterShed);
        MemoWaterShed = memo(TabSheetWaterShed, "MemoWaterShed");
        GroupBoxSeparationRegion = group(TabSheetWaterShed, "GroupBoxSeparationRegion", "Trennungsparameter");
        auto* p = new QHBoxLayout(GroupBoxSeparationRegion);
        LabelEditPercentile = label(GroupBoxSeparationRegion, "LabelEditPercentile", "Trennschärfe");
        EditWaterShedPercentile = edit(GroupBoxSeparationRegion, "EditWaterShedPercentile", "1.0");
        p->addWidget(LabelEditPercentile);
        p->addWidget(EditWaterShedPercentile);
        GroupBoxExclusion = group(TabSheetWaterShed, "GroupBoxExclusion", "Ausschlußkriterien");
        auto* e = new QGridLayout(GroupBoxExclusion);
        CheckBoxConvexity = check(GroupBoxExclusion, "CheckBoxConvexity", "Konvexität kleiner als");
        CheckBoxConvexity->setEnabled(false);
        EditConvexity = edit(GroupBoxExclusion, "EditConvexity", "1.0");
        CheckBoxArea = check(GroupBoxExclusion, "CheckBoxArea", "Größe größer als");
        EditAreaExclusion = edit(GroupBoxExclusion, "EditAreaExclusion", "0.0");
        CheckBoxForm = check(GroupBoxExclusion, "CheckBoxForm", "Formfaktor kleiner als");
        EditFormExclusion = edit(GroupBoxExclusion, "EditFormExclusion", "1.0");
        e->addWidget(CheckBoxConvexity, 0, 0);
        e->addWidget(EditConvexity, 0, 1);
        e->addWidget(CheckBoxArea, 1, 0);
        e->addWidget(EditAreaExclusion, 1, 1);
        e->addWidget(CheckBoxForm, 2, 0);
        e->addWidget(EditFormExclusion, 2, 1);
        GroupBoxSeparation = group(TabSheetWaterShed, "GroupBoxSeparation", "Objektbereiche trennen");
        auto* s = new QVBoxLayout(GroupBoxSeparation);
        CheckBoxSeparation = check(GroupBoxSeparation, "CheckBoxSeparation", "Bereiche trennen");
        RadioButtonExactWS = c.add(VclClass::RadioButton, new QRadioButton(u8("Exakter Watershed"), GroupBoxSeparation),
                                   u8("RadioButtonExactWS"));
        // The exact variant is checked by default, so the two radio buttons always start with one
        // of them set.
        RadioButtonExactWS->setChecked(true);
        RadioButtonFastWS = c.add(VclClass::RadioButton, new QRadioButton(u8("Schneller Watershed"), GroupBoxSeparation),
                                  u8("RadioButtonFastWS"));
        s->addWidget(CheckBoxSeparation);
        s->addWidget(RadioButtonExactWS);
        s->addWidget(RadioButtonFastWS);
        l->addWidget(MemoWaterShed, 0, 0, 1, 3);
        l->addWidget(GroupBoxSeparation, 1, 0);
        l->addWidget(GroupBoxSeparationRegion, 1, 1);
        l->addWidget(GroupBoxExclusion, 1, 2);
        l->setRowStretch(2, 1);
    }

    // Results of the test analysis.
    TabSheetResult = sheet("TabSheetResult", "Testergebnis");
    {
        auto* outer = new QVBoxLayout(TabSheetResult);
        MemoResults = memo(TabSheetResult, "MemoResults");
        outer->addWidget(MemoResults);
        auto* l = new QHBoxLayout;
        outer->addLayout(l);
        outer->addStretch(1);
        // Builds one result group with four label and value rows. The group for the chosen object
        // gets names ending in Single; the branch at the end stores the widgets in the matching
        // members.
        const auto resultGroup = [&](const char* name, const char* caption, bool single) {
            QGroupBox* g = group(TabSheetResult, name, caption);
            auto* grid = new QGridLayout(g);
            const char* const rowNames[4][2] = {
                {"LabelResSize", "StaticTextResSize"}, {"LabelResBright", "StaticTextResBright"},
                {"LabelResForm", "StaticTextResForm"}, {"LabelResConv", "StaticTextResConv"}};
            const char* const captions[4] = {"Größe", "Helligkeit", "Formfaktor", "Konvexität"};
            std::array<QLabel*, 4> texts{};
            std::array<QLabel*, 4> labels{};
            for (int r = 0; r < 4; ++r) {
                // With single set, for example, "LabelResSize" becomes "LabelResSizeSingle", so
                // the two groups never register the same name.
                const QByteArray suffix = single ? "Single" : "";
                labels[r] = label(g, (QByteArray(rowNames[r][0]) + suffix).constData(), captions[r]);
                texts[r] = staticText(g, (QByteArray(rowNames[r][1]) + suffix).constData());
                grid->addWidget(labels[r], r, 0);
                grid->addWidget(texts[r], r, 1);
            }
            // The unit label stands beside the first row only, the size row.
            QLabel* unit = label(g, single ? "LabelResUnitSingle" : "LabelResUnit", "px");
            grid->addWidget(unit, 0, 2);
            if (single) {
                GroupBoxInfoObject = g;
                LabelResSizeSingle = labels[0];
                LabelResBrightSingle = labels[1];
                LabelResFormSingle = labels[2];
                LabelResConvSingle = labels[3];
                StaticTextResSizeSingle = texts[0];
                StaticTextResBrightSingle = texts[1];
                StaticTextResFormSingle = texts[2];
                StaticTextResConvSingle = texts[3];
                LabelResUnitSingle = unit;
            } else {
                GroupBoxAllObjects = g;
                LabelResSize = labels[0];
                LabelResBright = labels[1];
                LabelResForm = labels[2];
                LabelResConv = labels[3];
                StaticTextResSize = texts[0];
                StaticTextResBright = texts[1];
                StaticTextResForm = texts[2];
                StaticTextResConv = texts[3];
                LabelResUnit = unit;
            }
            l->addWidget(g);
        };
        resultGroup("GroupBoxInfoObject", "Info gewähltes Objekt", true);
        resultGroup("GroupBoxAllObjects", "Alle Objekte", false);
        GroupBoxThreshold = group(TabSheetResult, "GroupBoxThreshold", "Schwelle");
        Label9 = label(GroupBoxThreshold, "Label9", "Schwelle : ");
        (new QVBoxLayout(GroupBoxThreshold))->addWidget(Label9);
        // Below the two result groups, so that they keep their width in a narrow dialog.
        outer->insertWidget(2, GroupBoxThreshold);
    }

    // Shape features and statistics.
    TabSheetSelectResults = sheet("TabSheetSelectResults", "Parameter");
    {
        auto* l = new QGridLayout(TabSheetSelectResults);
        MemoSelectParams = memo(TabSheetSelectResults, "MemoSelectParams");
        // Each item's checked state is stored by its index under the keys CheckListResults0,
        // CheckListResults1 and so on. WriteOptions and ReadOptions walk the items in that order.
        CheckListResults = c.add(VclClass::CheckListBox, new CheckListBox(TabSheetSelectResults),
                                 u8("CheckListResults"));
        ButtonSelectAll = button(TabSheetSelectResults, "ButtonSelectAll", "Alles wählen");
        ButtonReleaseAll = button(TabSheetSelectResults, "ButtonReleaseAll", "Auswahl löschen");
        LabelStatistic = label(TabSheetSelectResults, "LabelStatistic", "Statistikoption");
        ComboBoxStatistic = combo(TabSheetSelectResults, "ComboBoxStatistic",
                                  {u8("Standardabweichung"), u8("Median")}, 0);
        ComboBoxStatistic->setToolTip(
            u8("Wählen Sie hier aus welche statistische Operation durchgeführt werden soll"));
        l->addWidget(MemoSelectParams, 0, 0, 1, 2);
        l->addWidget(CheckListResults, 1, 0, 5, 1);
        l->addWidget(ButtonSelectAll, 1, 1);
        l->addWidget(ButtonReleaseAll, 2, 1);
        l->addWidget(LabelStatistic, 3, 1);
        l->addWidget(ComboBoxStatistic, 4, 1);
        l->setRowStretch(5, 1);
    }

    // Scale.
    TabSheetMeasure = sheet("TabSheetMeasure", "Maßstab");
    {
        auto* l = new QVBoxLayout(TabSheetMeasure);
        MemoMeasure = memo(TabSheetMeasure, "MemoMeasure");
        GroupBoxMeasure = group(TabSheetMeasure, "GroupBoxMeasure", "Masßstab setzen");
        auto* g = new QGridLayout(GroupBoxMeasure);
        LabelMeasure = label(GroupBoxMeasure, "LabelMeasure", "Pixel pro Einheit");
        EditMeasure = edit(GroupBoxMeasure, "EditMeasure", "");
        // Index 2 is selected at first. ButtonMeasureClick passes the index to the scale window
        // and takes the unit it returns.
        ComboBoxMeasureUnit = combo(GroupBoxMeasure, "ComboBoxMeasureUnit",
                                    {u8("Pixel/nm"), u8("Pixel/µm"), u8("Pixel/mm"), u8("Pixel/cm"), u8("Pixel/m"),
                                     u8("Pixel/km")},
                                    2);
        ButtonMeasure = button(GroupBoxMeasure, "ButtonMeasure", "Maßstab grafisch ermitteln");
        CheckBoxUseUnit = check(GroupBoxMeasure, "CheckBoxUseUnit", "Einheiten verwenden");
        g->addWidget(CheckBoxUseUnit, 0, 0, 1, 3);
        g->addWidget(LabelMeasure, 1, 0);
        g->addWidget(EditMeasure, 1, 1);
        g->addWidget(ComboBoxMeasureUnit, 1, 2);
        g->addWidget(ButtonMeasure, 2, 0, 1, 3);
        l->addWidget(MemoMeasure);
        l->addWidget(GroupBoxMeasure);
        l->addStretch(1);
    }

    // Histogram.
    TabSheetHistogramm = sheet("TabSheetHistogramm", "Histogramm");
    {
        auto* l = new QGridLayout(TabSheetHistogramm);
        MemoHistogram = memo(TabSheetHistogramm, "MemoHistogram");
        // A histogram field with its caption built in. Its inner QLineEdit is what the number
        // reading and the focus checks use.
        const auto labeled = [&](const char* name, const char* caption, const char* text) {
            auto* e = new LabeledEdit(TabSheetHistogramm);
            e->setEditLabelCaption(u8(caption));
            e->setText(u8(text));
            return c.add(VclClass::LabeledEdit, e, u8(name));
        };
        LabeledEditHistogramMin = labeled("LabeledEditHistogramMin", "Minimum", "0");
        LabeledEditHistogramMax = labeled("LabeledEditHistogramMax", "Maximum", "100");
        LabeledEditHistogramNumber = labeled("LabeledEditHistogramNumber", "Anzahl Klassen", "8");
        LabelHistogramKind = label(TabSheetHistogramm, "LabelHistogramKind", "Parameter");
        // Starts without items and without a selection; InitOptions selects the first item once
        // there are items.
        ComboBoxHistogramKind = combo(TabSheetHistogramm, "ComboBoxHistogramKind", {}, -1);
        CheckBoxAutoMinMax = check(TabSheetHistogramm, "CheckBoxAutoMinMax", "Grenzen automatisch setzen", true);
        l->addWidget(MemoHistogram, 0, 0, 1, 3);
        l->addWidget(LabelHistogramKind, 1, 0);
        l->addWidget(ComboBoxHistogramKind, 1, 1, 1, 2);
        l->addWidget(LabeledEditHistogramMin, 2, 0);
        l->addWidget(LabeledEditHistogramMax, 2, 1);
        l->addWidget(LabeledEditHistogramNumber, 2, 2);
        l->addWidget(CheckBoxAutoMinMax, 3, 0, 1, 3);
        l->setRowStretch(4, 1);
    }

    // Marker colours.
    TabSheetMarker = sheet("TabSheetMarker", "Markierungen");
    {
        auto* l = new QGridLayout(TabSheetMarker);
        MemoMarker = memo(TabSheetMarker, "MemoMarker");
        GroupBoxResultDisplay = group(TabSheetMarker, "GroupBoxResultDisplay", "Ergebnisanzeige");
        auto* g = new QGridLayout(GroupBoxResultDisplay);
        // Pointers to the member variables, so that one loop can create, colour and store all five
        // marker rows.
        struct Marker {
            Panel** panel;
            QPushButton** button;
            QLabel** label;
            const char* names[3];
            const char* caption;
            int colour;
        };
        // These are only the panels' first colours; InitOptions and ReadOptions repaint them from
        // Colours.
        const Marker markers[] = {
            {&PanelButtonColorIncl, &ButtonColorIncl, &LabelColorIncl,
             {"PanelButtonColorIncl", "ButtonColorIncl", "LabelColorIncl"}, "Einschluss Analyse", 0x00FF00},
            {&PanelButtonColorManualIncl, &ButtonColorManualIncl, &LabelColorManualIncl,
             {"PanelButtonColorManualIncl", "ButtonColorManualIncl", "LabelColorManualIncl"}, "Manueller Einschluss",
             0x008000},
            {&PanelButtonColorManualExcl, &ButtonColorManualExcl, &LabelColorManualExcl,
             {"PanelButtonColorManualExcl", "ButtonColorManualExcl", "LabelColorManualExcl"}, "Manueller Ausschluss",
             0x000080},
            {&PanelButtonColorExclAna, &ButtonColorExclAna, &LabelColorExclAna,
             {"PanelButtonColorExclAna", "ButtonColorExclAna", "LabelColorExclAna"}, "Ausschluss Analyse", 0x0000FF},
            {&PanelButtonColorShape, &ButtonColorShape, &LabelColorShape,
             {"PanelButtonColorShape", "ButtonColorShape", "LabelColorShape"}, "Markierungen", 0xFFFF00},
        };
        int r = 0;
        for (const Marker& m : markers) {
            *m.panel = panel(GroupBoxResultDisplay, m.names[0]);
            (*m.panel)->setColor(ColorBox::toQColor(m.colour));
            (*m.panel)->setFixedSize(24, 24);
            *m.button = button(GroupBoxResultDisplay, m.names[1], "...");
            (*m.button)->setFixedWidth(32);
            *m.label = label(GroupBoxResultDisplay, m.names[2], m.caption);
            g->addWidget(*m.panel, r, 0);
            g->addWidget(*m.button, r, 1);
            g->addWidget(*m.label, r++, 2);
        }
        GroupBoxRegionColours = group(TabSheetMarker, "GroupBoxRegionColours", "Analysebereich - Auswahl");
        auto* rc = new QGridLayout(GroupBoxRegionColours);
        // Registers a colour box with its label and gives the label back through boxLabel, since
        // the helper returns only the box.
        const auto colourBox = [&](const char* labelName, const char* caption, const char* name, int colour,
                                   QLabel*& boxLabel) {
            boxLabel = label(GroupBoxRegionColours, labelName, caption);
            auto* box = new ColorBox(GroupBoxRegionColours);
            box->setSelected(colour);
            return c.add(VclClass::ColorBox, box, u8(name));
        };
        ColorBoxInclusion = colourBox("LabelColorBoxInclusion", "Einschluss", "ColorBoxInclusion", 0x00FF00,
                                      LabelColorBoxInclusion);
        ColorBoxExclusion = colourBox("LabelColorBoxExclusion", "Ausschluss", "ColorBoxExclusion", 0x0000FF,
                                      LabelColorBoxExclusion);
        ColorBoxTest = colourBox("LabelColorBoxTest", "Testbereich", "ColorBoxTest", 0xFF0000, LabelColorBoxTest);
        rc->addWidget(LabelColorBoxInclusion, 0, 0);
        rc->addWidget(ColorBoxInclusion, 0, 1);
        rc->addWidget(LabelColorBoxExclusion, 1, 0);
        rc->addWidget(ColorBoxExclusion, 1, 1);
        rc->addWidget(LabelColorBoxTest, 2, 0);
        rc->addWidget(ColorBoxTest, 2, 1);
        l->addWidget(MemoMarker, 0, 0, 1, 2);
        l->addWidget(GroupBoxResultDisplay, 1, 0);
        l->addWidget(GroupBoxRegionColours, 1, 1);
        l->setRowStretch(2, 1);
    }

    // Result files.
    TabSheetResultSaving = sheet("TabSheetResultSaving", "Speichern");
    {
        auto* l = new QVBoxLayout(TabSheetResultSaving);
        MemoResultSaving = memo(TabSheetResultSaving, "MemoResultSaving");
        GroupBoxResultFiles = group(TabSheetResultSaving, "GroupBoxResultFiles", "Ergebnisdateien");
        auto* g = new QGridLayout(GroupBoxResultFiles);
        LabelResultFile = label(GroupBoxResultFiles, "LabelResultFile", "Ergebnisdatei");
        EditResultFile = edit(GroupBoxResultFiles, "EditResultFile", "");
        SpeedButton1 = speedButton(GroupBoxResultFiles, "SpeedButton1");
        EditResultFileDetail = edit(GroupBoxResultFiles, "EditResultFileDetail", "");
        SpeedButton2 = speedButton(GroupBoxResultFiles, "SpeedButton2");
        CheckBoxResultDetail = check(GroupBoxResultFiles, "CheckBoxResultDetail", "Detailergebnisse speichern");
        // Index 0 is text, 1 is the workbook kind. ChooseResultFile and CheckResultFileExtensions
        // both branch on this index.
        RadioGroupSaveKind = c.add(VclClass::RadioGroup, new RadioGroup(GroupBoxResultFiles),
                                   u8("RadioGroupSaveKind"));
        RadioGroupSaveKind->setColumns(2);
        RadioGroupSaveKind->setItems({u8("Text"), u8("Excel")});
        RadioGroupSaveKind->setItemIndex(0);
        g->addWidget(LabelResultFile, 0, 0);
        g->addWidget(EditResultFile, 0, 1);
        g->addWidget(SpeedButton1, 0, 2);
        g->addWidget(CheckBoxResultDetail, 1, 0);
        g->addWidget(EditResultFileDetail, 1, 1);
        g->addWidget(SpeedButton2, 1, 2);
        g->addWidget(RadioGroupSaveKind, 2, 0, 1, 3);
        l->addWidget(MemoResultSaving);
        l->addWidget(GroupBoxResultFiles);
        l->addStretch(1);
    }

    // Report template.
    TabSheetPrint = sheet("TabSheetPrint", "Drucken");
    {
        auto* l = new QGridLayout(TabSheetPrint);
        MemoPrint = memo(TabSheetPrint, "MemoPrint");
        LabelPrintFile = label(TabSheetPrint, "LabelPrintFile", "Druckvorlage");
        // The list template that ships beside the program (a name without a folder is looked for there).
        EditPrintFile = edit(TabSheetPrint, "EditPrintFile", "PVReport.lst");
        SpeedButton3 = speedButton(TabSheetPrint, "SpeedButton3");
        l->addWidget(MemoPrint, 0, 0, 1, 3);
        l->addWidget(LabelPrintFile, 1, 0);
        l->addWidget(EditPrintFile, 1, 1);
        l->addWidget(SpeedButton3, 1, 2);
        l->setRowStretch(2, 1);
    }

    // The region values, changed only through the region selection: a hidden, disabled sheet.
    TabSheet1 = sheet("TabSheet1", "TMP");
    {
        auto* l = new QGridLayout(TabSheet1);
        // One row of the region sheet: where its label and edit pointers go, their names, the
        // caption and the starting text.
        struct Row {
            QLabel** label;
            QLineEdit** edit;
            const char* labelName;
            const char* caption;
            const char* name;
            const char* text;
        };
        const Row rows[] = {
            {&LabelExclLeft, &EditExclLeft, "LabelExclLeft", "links", "EditExclLeft", "1"},
            {&LabelExclRight, &EditExclRight, "LabelExclRight", "rechts", "EditExclRight", "1"},
            {&LabelExclUp, &EditExclUp, "LabelExclUp", "oben", "EditExclUp", "1"},
            {&LabelExclDown, &EditExclDown, "LabelExclDown", "unten", "EditExclDown", "1"},
            {&LabelSmallExclLeft, &EditSmallExclLeft, "LabelSmallExclLeft", "Position links", "EditSmallExclLeft", "10"},
            {&LabelSmallWidth, &EditSmallWidth, "LabelSmallWidth", "Breite", "EditSmallWidth", "100"},
            {&LabelSmallExclUp, &EditSmallExclUp, "LabelSmallExclUp", "Position oben", "EditSmallExclUp", "10"},
            {&LabelSmallHeight, &EditSmallHeight, "LabelSmallHeight", "Höhe", "EditSmallHeight", "100"},
            {&LabelExclDiam, &EditExclDiam, "LabelExclDiam", "Durchmesser in Pixel", "EditExclDiam", "100"},
            {&LabelExclX, &EditExclX, "LabelExclX", "Mittelpunkt x-Koord.", "EditExclX", "100"},
            {&LabelExclY, &EditExclY, "LabelExclY", "Mittelpunkt y-Koord.", "EditExclY", "100"},
        };
        int r = 0;
        for (const Row& row : rows) {
            *row.label = label(TabSheet1, row.labelName, row.caption);
            *row.edit = edit(TabSheet1, row.name, row.text);
            (*row.edit)->setReadOnly(true);
            (*row.edit)->setEnabled(false);
            // Eleven rows in two column pairs: rows 0 to 5 fill grid columns 0 and 1, the rest
            // columns 2 and 3. Example: r = 8 goes to grid row 2, columns 2 and 3.
            l->addWidget(*row.label, r % 6, (r / 6) * 2);
            l->addWidget(*row.edit, r % 6, (r / 6) * 2 + 1);
            ++r;
        }
        // Hidden, but saved and loaded like every control, so each option file carries the program
        // identifier that IsValidOptions checks.
        EditProgram = edit(TabSheet1, "EditProgram", "VXKQ001");
        EditProgram->setVisible(false);
        int index = PageControl1->indexOf(TabSheet1);
        // A hidden last tab throws the tab bar's scrolling off (the current tab is pushed to the right
        // end, the tabs after it out of sight), so the hidden sheet goes first; nobody sees where it is.
        PageControl1->tabBar()->moveTab(index, 0);
        // moveTab changed the sheet's index, so it is looked up again before the tab is hidden and
        // disabled.
        index = PageControl1->indexOf(TabSheet1);
        PageControl1->setTabVisible(index, false);
        PageControl1->setTabEnabled(index, false);
    }

    // The dialog opens on the separation sheet.
    PageControl1->setCurrentWidget(TabSheetWaterShed);

    // Each filter is a list of description and pattern pairs joined by "|".
    OpenDialogEinstellungen.title = u8("Einstellungen öffnen");
    OpenDialogEinstellungen.filter = u8("Einstellungen (*.ini)|*.ini|Alle Dateien|*.*");
    SaveDialogEinstellungen.title = u8("Einstellungen speichern");
    SaveDialogEinstellungen.filter = OpenDialogEinstellungen.filter;
    SaveDialogEinstellungen.defaultExt = u8("ini");
    // A save of the options over an existing file asks first; the result dialogs are not set to
    // ask.
    SaveDialogEinstellungen.overwritePrompt = true;
    SaveDialogErgebnisAsText.defaultExt = u8("txt");
    SaveDialogErgebnisAsText.filter = u8("Text (*.txt)|*.txt|Alle Dateien|*.*");
    // The workbook layer writes Office Open XML workbooks: new files get their extension, .xlsx.
    SaveDialogErgebnisAsExcel.defaultExt = u8("xlsx");
    SaveDialogErgebnisAsExcel.filter = u8("Excel (*.xlsx;*.xls)|*.xlsx;*.xls|Alle Dateien|*.*");
    SaveDialogPrint.defaultExt = u8("lst");
    SaveDialogPrint.filter = u8("Report|*.lst|Alle|*.*");
}

// Wires every control to its handler. It needs the widgets from BuildForm, and it runs before the
// constructor's first direct handler calls.
void TFormOptions::ConnectHandlers()
{
    connect(ComboBoxThresholdKind, &QComboBox::currentIndexChanged, this, &TFormOptions::ComboBoxThresholdKindChange);
    connect(CheckBoxExclFormPre, &QCheckBox::toggled, this, &TFormOptions::CheckBoxExclFormPreClick);
    connect(CheckBoxSeparation, &QCheckBox::toggled, this, &TFormOptions::CheckBoxSeparationClick);
    // The holes box toggles through the same handler, which reads only CheckBoxSeparation.
    connect(CheckBoxRemoveHoles, &QCheckBox::toggled, this, &TFormOptions::CheckBoxSeparationClick);
    connect(CheckBoxConvexity, &QCheckBox::toggled, this, &TFormOptions::CheckBoxConvexityClick);
    connect(CheckBoxArea, &QCheckBox::toggled, this, &TFormOptions::CheckBoxAreaClick);
    connect(CheckBoxForm, &QCheckBox::toggled, this, &TFormOptions::CheckBoxFormClick);
    connect(CheckBoxUseUnit, &QCheckBox::toggled, this, &TFormOptions::CheckBoxUseUnitClick);
    connect(CheckBoxAutoMinMax, &QCheckBox::toggled, this, &TFormOptions::CheckBoxAutoMinMaxClick);
    // The connection is kept so that InitOptions can cut it while loading, where a checked box
    // must not open a file chooser.
    m_resultDetailClick =
        connect(CheckBoxResultDetail, &QCheckBox::toggled, this, &TFormOptions::CheckBoxResultDetailClick);
    connect(ButtonSelectAll, &QPushButton::clicked, this, &TFormOptions::ButtonSelectAllClick);
    connect(ButtonReleaseAll, &QPushButton::clicked, this, &TFormOptions::ButtonReleaseAllClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFormOptions::ButtonResultFileClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &TFormOptions::ButtonResultFileDetailClick);
    connect(SpeedButton3, &QToolButton::clicked, this, &TFormOptions::SpeedButton3Click);
    connect(CheckBoxActivateCircle, &QCheckBox::toggled, this, &TFormOptions::CheckBoxActivateCircleClick);
    connect(CheckBoxActivateBorder, &QCheckBox::toggled, this, &TFormOptions::CheckBoxActivateBorderClick);
    connect(CheckBoxActivateTest, &QCheckBox::toggled, this, &TFormOptions::CheckBoxActivateTestClick);
    connect(CheckBoxInvertImage, &QCheckBox::toggled, this, &TFormOptions::ComboBoxColorChange);
    connect(RadioGroupColor, &RadioGroup::itemIndexChanged, this, &TFormOptions::ComboBoxColorChange);
    connect(CheckBoxAbsoluteValueDifference, &QCheckBox::toggled, this, &TFormOptions::ComboBoxColorChange);
    connect(BitBtnOk, &QPushButton::clicked, this, [this] {
        // Nothing to take over when no option changed: the dialog closes as with Cancel (done).
        if (OptionsDifferFromShown())
            BitBtnOkClick();
        // accept() ends in done(Accepted), where FormCloseQuery checks the inputs and may keep the
        // dialog open. BitBtnOkClick has already read the members and redrawn the region by then.
        accept();
    });
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonTestStart, &QPushButton::clicked, this, &TFormOptions::ButtonTestStartClick);
    connect(ButtonTestStop, &QPushButton::clicked, this, &TFormOptions::ButtonTestStopClick);
    // One handler serves all five colour buttons; it finds its row by the button it is given.
    for (QPushButton* b : {ButtonColorIncl, ButtonColorManualIncl, ButtonColorManualExcl, ButtonColorExclAna,
                           ButtonColorShape})
        connect(b, &QPushButton::clicked, this, [this, b] { ButtonColorInclClick(b); });
    connect(ButtonMeasure, &QPushButton::clicked, this, &TFormOptions::ButtonMeasureClick);
    connect(ButtonRegionSelect, &QPushButton::clicked, this, &TFormOptions::ButtonRegionSelectClick);
    connect(LabeledEditHistogramNumber, &LabeledEdit::textChanged, this,
            [this] { LabeledEditHistogramNumberChange(LabeledEditHistogramNumber); });
    // The coordinates are control pixels; ImageOptSmallMouseMove maps them onto the test picture.
    connect(ImageOptSmall, &ImageView::mouseMoved, this,
            [this](Qt::KeyboardModifiers, int x, int y) { ImageOptSmallMouseMove(x, y); });
    // An application-wide signal, so the connection is kept and cut in the destructor.
    m_focusChanged = connect(qApp, &QApplication::focusChanged, this, &TFormOptions::FocusChanged);
}

// ---------------------------------------------------------------------------------------------------------------
// Numbers and settings

double TFormOptions::ParseFloat(const QString& text, bool showError)
{
    // ReadNumber decides what counts as a number. On failure the caller gets the NoNumber
    // sentinel, and the message comes only when showError asks for it.
    if (const std::optional<double> value = ReadNumber(text))
        return *value;
    if (showError)
        LanguageMessage(&TFormLanguage::NoFloat);
    return NoNumber;
}

// Returns true and shows a message when UngroupedForms finds readings of the text as thousands
// grouping; false means the text is left to the usual number reading.
bool TFormOptions::RefuseGroupedNumber(const QString& text)
{
    const QStringList forms = UngroupedForms(text);
    if (forms.isEmpty())
        return false;
    // With two or more readings the message names the first two; with one, the whole-number
    // message names it.
    if (forms.size() > 1)
        LanguageMessage(&TFormLanguage::NoFloatGrouping, text.trimmed(), forms[0], forms[1]);
    else
        LanguageMessage(&TFormLanguage::NoFloatGroupingWhole, text.trimmed(), forms[0]);
    return true;
}

// Gives NoNumber without a message for a text the user typed with thousands grouping; the refusal
// itself is reported by RefuseGroupedNumber.
double TFormOptions::EditNumber(const QLineEdit* edit, bool showError)
{
    // Only what the user typed: a text loaded from an option file keeps the tolerant reading.
    if (edit->isModified() && IsGroupedNumber(edit->text()))
        return NoNumber;
    return ParseFloat(edit->text(), showError);
}

// Turns the controls into the members that the analysis reads. It is called after loading, after a
// region fit, before the region is drawn and on OK; each of these wants fresh members.
void TFormOptions::ReadSettingsFromControls()
{
    // Every field is read with showError set, so each unreadable field reports itself.
    const auto number = [](const QLineEdit* edit) { return EditNumber(edit, true); };

    // The edits hold diameters; the members take the radius truncated. Example: 5 gives 2, 0 gives
    // 0.
    MedianBackgroundRadius = TruncToInt(number(EditMedianBackground) * 0.5);
    MeanFilterRadius = TruncToInt(number(EditMeanFilter) * 0.5);

    // The circle comes from the edits only while inclusion is switched on; otherwise it covers the
    // whole picture.
    if (CheckBoxActivateCircle->isChecked()) {
        CircleCenterX = ToFloat(number(EditExclX));
        CircleCenterY = ToFloat(number(EditExclY));
        CircleRadius = ToFloat(number(EditExclDiam) * 0.5);
    } else {
        // A preview whose picture failed to load has no size and counts as none.
        if (OptionsPreview && OptionsPreview->Width > 0 && OptionsPreview->Height > 0) {
            const int width = OptionsPreview->Width, height = OptionsPreview->Height;
            CircleCenterX = static_cast<float>(width / 2);
            CircleCenterY = static_cast<float>(height / 2);
            // A radius of twice width plus height lies far outside the picture. Example: 800x600
            // gives centre 400, 300 and radius 2800.
            CircleRadius = static_cast<float>((double(width) + height) * 2.0);
        } else {
            // Without a usable preview only the radius is set, to a value large enough for any
            // picture; the centre keeps its last value.
            CircleRadius = 99999.0f;
        }
    }

    FormExcl = ToFloat(number(EditFormExcl));
    MinFormFactor = ToFloat(number(EditMinFormFaktor));
    MaxFormFactor = ToFloat(number(EditMaxFormFaktor));
    MinBright = ToFloat(number(EditMinBright));
    MaxBright = ToFloat(number(EditMaxBright));
    WaterShedPercentile = ToFloat(number(EditWaterShedPercentile));
    RelThresCol = ToFloat(number(EditRelThresCol));
    RelThresForm = ToFloat(number(EditRelThresForm));

    // The colour choice as the radio index, 0 to 3.
    ColorChannel = RadioGroupColor->itemIndex();

    ResultFile = EditResultFile->text();
    ResultFileDetail = EditResultFileDetail->text();

    MaxSize = TruncToInt(number(EditMaxSize));
    MinSize = TruncToInt(number(EditMinSize));

    // With the border switched off every margin is 1. RunTestAnalysis relies on these same values
    // when no test area is set.
    if (CheckBoxActivateBorder->isChecked()) {
        ExclMargins[0] = TruncToInt(number(EditExclLeft));
        ExclMargins[1] = TruncToInt(number(EditExclRight));
        ExclMargins[2] = TruncToInt(number(EditExclUp));
        ExclMargins[3] = TruncToInt(number(EditExclDown));
    } else {
        ExclMargins = {1, 1, 1, 1};
    }

    // Read without a message; a field without a number leaves Measure at -1, the value for no
    // scale.
    const double measure = EditNumber(EditMeasure, false);
    Measure = measure == NoNumber ? -1.0 : measure;
}

// Resets whichever region does not fit the picture, shows one message if any reset happened, and
// always reads the members again. Returns whether something was reset.
bool TFormOptions::FitRegionsToPicture(const QSize& picture)
{
    // Without a picture there is nothing to fit the regions to.
    if (picture.width() <= 0 || picture.height() <= 0)
        return false;
    // 64-bit throughout, so that sums such as X + r cannot overflow even for huge values in the
    // edits.
    const qint64 W = picture.width();
    const qint64 H = picture.height();
    bool corrected = false;

    // The inclusion circle fits when its bounding square overlaps the picture.
    const qint64 X = RegionValue(EditExclX);
    const qint64 Y = RegionValue(EditExclY);
    const qint64 r = RegionValue(EditExclDiam) / 2;
    // Example: W = 800, H = 600, X = 900, r = 50 gives X - r + 1 = 851, which is not below 800, so
    // the circle is reset to centre 400, 300 and a diameter of 800.
    if (!(X - r + 1 < W && X + r - 1 > 0 && Y - r + 1 < H && Y + r - 1 > 0)) {
        EditExclX->setText(QString::number(W / 2));
        EditExclY->setText(QString::number(H / 2));
        EditExclDiam->setText(QString::number(std::max(W, H)));
        corrected = true;
    }

    // The test area must lie inside the picture, one pixel from its border.
    const qint64 L = RegionValue(EditSmallExclLeft);
    const qint64 U = RegionValue(EditSmallExclUp);
    const qint64 w = RegionValue(EditSmallWidth);
    const qint64 h = RegionValue(EditSmallHeight);
    // Example: W = 800, L = 10, w = 100 gives 110 <= 799 and fits. The reset values 1 and W - 2
    // give 1 + 798 = 799, which just meets the limit.
    if (!(L > 0 && L + w <= W - 1 && U > 0 && U + h <= H - 1 && h > 0 && w > 0)) {
        EditSmallExclLeft->setText(QStringLiteral("1"));
        EditSmallExclUp->setText(QStringLiteral("1"));
        EditSmallHeight->setText(QString::number(H - 2));
        EditSmallWidth->setText(QString::number(W - 2));
        corrected = true;
    }

    // One message covers both resets.
    if (corrected)
        LanguageMessage(&TFormLanguage::LInclusionExclusionCorrection);
    // Read even when nothing was reset, so the members always match the edits after this call.
    ReadSettingsFromControls();
    return corrected;
}

bool TFormOptions::FitRegionsToPicture(const QLabel* view)
{
    // An ImageView's bitmap is used first, then a plain label's pixmap. A null view gives an empty
    // size, and so false.
    if (const auto* image = qobject_cast<const ImageView*>(view))
        return FitRegionsToPicture(image->Bitmap().size());
    const QPixmap picture = view ? view->pixmap() : QPixmap();
    return FitRegionsToPicture(picture.size());
}

// ---------------------------------------------------------------------------------------------------------------
// Option files

namespace {

// The colours of the option file: each key and the member that holds it.
struct ColourKey {
    const char* key;
    int TFormOptions::TColours::*member;
};
// One table for both directions, so writing and reading always handle the same keys in the same
// order.
constexpr ColourKey kColourKeys[] = {
    {"ColorAutoIncl", &TFormOptions::TColours::ColorAutoIncl},
    {"ColorManualIncl", &TFormOptions::TColours::ColorManualIncl},
    {"ColorManualExcl", &TFormOptions::TColours::ColorManualExcl},
    {"ColorExcl", &TFormOptions::TColours::ColorExcl},
    {"ColorAutoExcl", &TFormOptions::TColours::ColorAutoExcl},
    {"ColorShape", &TFormOptions::TColours::ColorShape},
};

}  // namespace

void TFormOptions::WriteOptions(QWidget* form, IniFile& ini)
{
    // The controls first, then the form's place and size; the lines below then overwrite some of
    // those keys.
    TransferFormControls(true, form, ini);
    TransferFormGeometry(true, form, ini);
    // A number field that shows what was read, in the window's separator, writes it in its own form.
    if (form == this)
        for (const NumberEdit& n : NumberEdits()) {
            const QString read = n.edit->property(kReadText).toString();
            // Example: a file held "0.5" and a comma locale shows "0,5"; while the field still
            // shows "0,5", the file gets "0.5" back. Once the user types another value, the
            // transferred text stands.
            if (!read.isEmpty() && n.edit->text() != read && n.edit->text() == LocalisedNumberText(read))
                ini.writeString(kSection, n.key, read);
        }
    // For the hidden dialog, the frame place it recorded replaces the Top and Left that the
    // geometry transfer wrote.
    if (form == this && !isVisible() && m_framePlace) {
        ini.writeInteger(kSection, objectName() + QStringLiteral("Top"), m_framePlace->y());
        ini.writeInteger(kSection, objectName() + QStringLiteral("Left"), m_framePlace->x());
    }

    // Only the digits of the program's version are written: the dots are removed.
    QString version = VerInfo(Paths::ProgramFile()).GetVerInfo(2);
    version.remove(u'.');
    ini.writeString(QStringLiteral("General"), QStringLiteral("Version"), version);

    // The colour members, which no control holds, are written from Colours.
    for (const ColourKey& c : kColourKeys)
        ini.writeInteger(kSection, QLatin1String(c.key), Colours.*c.member);
    // The colour boxes' keys hold their colours, not the item indexes the controls transfer wrote.
    ini.writeInteger(kSection, QStringLiteral("ColorBoxInclusion"), ColorBoxInclusion->selected());
    ini.writeInteger(kSection, QStringLiteral("ColorBoxExclusion"), ColorBoxExclusion->selected());
    ini.writeInteger(kSection, QStringLiteral("ColorBoxTest"), ColorBoxTest->selected());

    // One boolean per check-list item, keyed by its index.
    for (int i = 0; i < CheckListResults->count(); ++i)
        ini.writeBool(kSection, QStringLiteral("CheckListResults") + QString::number(i), CheckListResults->checked(i));
}

// The reverse of WriteOptions: controls, geometry (except while Cancel restores), number texts,
// colours, box colours and the check list, then the panels repainted.
void TFormOptions::ReadOptions(QWidget* form, IniFile& ini)
{
    // Setting the controls fires their handlers; a caller that restores a snapshot sets
    // m_restoringSnapshot first so that the handlers hold back.
    TransferFormControls(false, form, ini);
    // Cancel leaves the dialog where it is: its place and size are no option, and a visible window
    // moved to the place its frame had lands with its inside there under a window manager.
    if (!(form == this && m_restoringSnapshot)) {
        TransferFormGeometry(false, form, ini);
        // Where the frame goes: a window without its platform window takes the place it is moved to
        // as its frame's, one with it reads it back.
        if (form == this)
            m_framePlace = testAttribute(Qt::WA_WState_Created) ? pos() : geometry().topLeft();
    }
    // The number fields show the window's decimal separator, whichever separator the file holds; each
    // keeps the text as read, which a save writes back while the field shows it unchanged.
    if (form == this)
        for (const NumberEdit& n : NumberEdits()) {
            const QString read = n.edit->text();
            // The raw text is kept before it is localised; WriteOptions compares against it to
            // write the file's own form back.
            n.edit->setProperty(kReadText, read);
            if (const QString shown = LocalisedNumberText(read); shown != read)
                n.edit->setText(shown);
        }

    // A missing key keeps the current colour, since the current value is the default of the read.
    for (const ColourKey& c : kColourKeys)
        Colours.*c.member = ini.readInteger(kSection, QLatin1String(c.key), Colours.*c.member);

    // Each box is read under its own object name, the key WriteOptions writes the colour to.
    for (ColorBox* box : {ColorBoxInclusion, ColorBoxExclusion, ColorBoxTest})
        box->setSelected(ini.readInteger(kSection, box->objectName(), box->selected()));

    // A feature whose key is missing is not selected.
    for (int i = 0; i < CheckListResults->count(); ++i)
        CheckListResults->setChecked(
            i, ini.readBool(kSection, QStringLiteral("CheckListResults") + QString::number(i), false));

    // The panels are repainted from Colours. Member and colour are the same value here, so only
    // the panel changes.
    SetPanelColour(PanelButtonColorIncl, Colours.ColorAutoIncl, Colours.ColorAutoIncl);
    SetPanelColour(PanelButtonColorManualIncl, Colours.ColorManualIncl, Colours.ColorManualIncl);
    SetPanelColour(PanelButtonColorManualExcl, Colours.ColorManualExcl, Colours.ColorManualExcl);
    SetPanelColour(PanelButtonColorExclAna, Colours.ColorAutoExcl, Colours.ColorAutoExcl);
    SetPanelColour(PanelButtonColorShape, Colours.ColorShape, Colours.ColorShape);
}

namespace {

// Option files are named: an empty name is no option file (elsewhere it stands for the program's own
// ini file, which must never be read or written as one). Every option-file reader and writer goes
// through these two.
QString OptionFileToLoad(const QString& fileName)
{
    return fileName.isEmpty() ? QString() : FormToIni::FindLoadFile(fileName);
}

QString OptionFileToSave(const QString& fileName)
{
    return fileName.isEmpty() ? QString() : FormToIni::ResolveSaveFile(fileName);
}

}  // namespace

// Writes the options to a named file. On failure, including an empty name, it reports and returns
// false.
bool TFormOptions::SaveOptions(QWidget* form, const QString& fileName)
{
    // An empty name resolves to no file; the write is skipped and the failure message follows.
    const QString file = OptionFileToSave(fileName);
    if (!file.isEmpty()) {
        IniFile ini(file, IniFile::Buffered);
        WriteOptions(form, ini);
        // Nothing reaches the disk until updateFile writes the buffered content; only its success
        // counts.
        if (ini.updateFile())
            return true;
    }
    // The message names the resolved file, which is empty when no name was given.
    LanguageMessage(&TFormLanguage::LSaveResult, file);
    // The working copy is the dialog's own snapshot; any other file held the user's options.
    if (file != WorkingOptionsFile)
        SetOptionsModified(true);
    return false;
}

// Returns false, without a message, when no file is found; otherwise it reads the file into the
// form and returns true.
bool TFormOptions::LoadOptions(QWidget* form, const QString& fileName)
{
    const QString file = OptionFileToLoad(fileName);
    if (file.isEmpty())
        return false;
    // The file is read once; everything below comes from that one reading.
    IniFile ini(file, IniFile::Buffered);
    ReadOptions(form, ini);
    return true;
}

// Captures every option the way a save would write it, but in memory; FormShow and LoadOptionsFile
// keep one to go back to.
IniFile TFormOptions::TakeSnapshot()
{
    // No file name: nothing is read, and it is never written.
    IniFile snapshot(QString(), IniFile::Buffered);
    WriteOptions(this, snapshot);
    return snapshot;
}

// Puts a snapshot's values back into the controls. For Cancel, RevertToShown sets
// m_restoringSnapshot around the call.
void TFormOptions::RestoreSnapshot(IniFile& snapshot)
{
    ReadOptions(this, snapshot);
}

namespace {

// Every value of an option snapshot by section and key (any letter case), without the form's place and
// size.
QMap<QString, QString> OptionValues(const IniFile& ini, const QString& form)
{
    // Everything is lowercased, since ini keys are compared without regard to case.
    const QString section = form.toLower();
    const QStringList place = {section + QStringLiteral("top"), section + QStringLiteral("left"),
                               section + QStringLiteral("height"), section + QStringLiteral("width")};
    QMap<QString, QString> values;
    // Each value is stored under "section" + newline + "key". The dialog's own place and size are
    // left out, so moving or resizing the dialog counts as no change.
    for (const QString& s : ini.readSections())
        for (const QString& key : ini.readSection(s))
            if (s.toLower() != section || !place.contains(key.toLower()))
                values.insert(s.toLower() + u'\n' + key.toLower(), ini.readString(s, key, QString()));
    return values;
}

}  // namespace

bool TFormOptions::OptionsDifferFromShown()
{
    return !OptionsChangedSinceShown().isEmpty();
}

// Compares a fresh snapshot with the one taken when the dialog was shown. It returns the changed
// names in map order, lowercased and each once.
QStringList TFormOptions::OptionsChangedSinceShown()
{
    const QMap<QString, QString> now = OptionValues(TakeSnapshot(), objectName());
    const QMap<QString, QString> shown = OptionValues(m_snapshotAtShow, objectName());
    const QString section = objectName().toLower();
    QStringList changed;
    const auto note = [&](const QString& where) {
        const qsizetype cut = where.indexOf(u'\n');
        // Keys of the dialog's own section are named by the key alone, others as "section/key".
        // Example: "general" + newline + "version" becomes "general/version", the form
        // IsAnalysisOption lists.
        const QString name = where.left(cut) == section ? where.mid(cut + 1) : QString(where).replace(cut, 1, u'/');
        if (!changed.contains(name))
            changed << name;
    };
    // A value that differs or a key that is new counts as changed.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (shown.value(it.key(), QString()) != it.value() || !shown.contains(it.key()))
            note(it.key());
    // A key that is gone counts as well.
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        if (!now.contains(it.key()))
            note(it.key());
    return changed;
}

// Takes a name as OptionsChangedSinceShown gives it and tells whether a change of it calls for a
// new analysis.
bool TFormOptions::IsAnalysisOption(const QString& key)
{
    // What the result gathering, the grids, the histogram, the saving and printing and the drawing of
    // the objects' marks read: all of it is taken anew from a kept analysis.
    static const QStringList notRead = {
        // result files, save kind, report template
        "editresultfile", "editresultfiledetail", "checkboxresultdetail", "radiogroupsavekind", "editprintfile",
        // what the grids show, the scale, the histogram
        "comboboxstatistic", "editmeasure", "comboboxmeasureunit", "checkboxuseunit", "labelededithistogrammin",
        "labelededithistogrammax", "labelededithistogramnumber", "comboboxhistogramkind", "checkboxautominmax",
        // the colours of the objects' marks, of the region before an analysis and of the test area
        "colorautoincl", "colormanualincl", "colormanualexcl", "colorautoexcl", "colorshape", "colorexcl",
        "colorboxexclusion", "colorboxtest",
        // the test analysis of the options dialog
        "checkboxstepwise", "checkboxactivatetest", "editsmallexclleft", "editsmallwidth", "editsmallexclup",
        "editsmallheight",
        // the option file's identifier and the version of the program that wrote it
        "editprogram", "general/version"};
    // Compared lowercased, matching the names OptionsChangedSinceShown gives. Example:
    // "EditMinSize" becomes "editminsize", which is not in the list, so it is an analysis option.
    const QString k = key.toLower();
    // Every check-list entry, whatever its index, is a non-analysis option.
    if (k.startsWith(QStringLiteral("checklistresults")))
        return false;
    return !notRead.contains(k);
}

// Undoes the dialog's session for Cancel: mark, controls and members as FormShow kept them.
void TFormOptions::RevertToShown()
{
    // The mark goes back first, then the controls, then the members.
    SetOptionsModified(m_modifiedAtShow);
    {
        // The rollback restores the flag's previous value on leaving the block, so ReadOptions
        // keeps the dialog's place and the detail-file chooser stays shut.
        const QScopedValueRollback<bool> restoring(m_restoringSnapshot, true);
        RestoreSnapshot(m_snapshotAtShow);
    }
    // The members come last: restoring the controls runs handlers such as CheckBoxAutoMinMaxClick,
    // which rewrite histogram members that this call then puts back.
    RestoreSettingsMembers(m_membersAtShow);
}

bool TFormOptions::IsValidOptions(const IniFile& ini) const
{
    // An empty identifier is refused outright; otherwise it must equal what EditProgram holds, the
    // value InitOptions put there.
    const QString id = ini.readString(kSection, QStringLiteral("EditProgram"), QString());
    return !id.isEmpty() && id == EditProgram->text();
}

bool TFormOptions::IsValidOptionsFile(const QString& fileName) const
{
    const QString file = OptionFileToLoad(fileName);
    if (file.isEmpty())
        return false;
    // The file is read once, into a temporary buffer, only for this check.
    return IsValidOptions(IniFile(file, IniFile::Buffered));
}

// Loads a named option file only if it carries the identifier, and keeps the previous options if
// the load does not keep it.
bool TFormOptions::LoadOptionsFile(const QString& fileName)
{
    const QString file = OptionFileToLoad(fileName);
    if (!file.isEmpty()) {
        // Checked and loaded from one reading of the file, so the check holds for what is loaded.
        IniFile ini(file, IniFile::Buffered);
        if (IsValidOptions(ini)) {
            // The identifier and a snapshot are kept before reading, so that a load that changes
            // the identifier can be undone.
            const QString identifier = EditProgram->text();
            IniFile snapshot = TakeSnapshot();
            ReadOptions(this, ini);
            // The file name, the status panel and the path report change only after a good load.
            if (EditProgram->text() == identifier) {
                SetOptionsFileName(fileName);
                SetStatusPanelText(4, OptionsFileName);
                ReportWindowsPaths(fileName);
                return true;
            }
            // Whatever the load left in the identifier, the options stay as they were.
            RestoreSnapshot(snapshot);
        }
    }
    // One message for every failure: no file, a wrong identifier, or an undone load.
    LanguageMessage(&TFormLanguage::OptionsIniTempWrong, fileName);
    return false;
}

// Warns once about the result and report file fields whose text IsWindowsPath flags.
void TFormOptions::ReportWindowsPaths(const QString& fileName)
{
    QStringList paths;
    for (const QLineEdit* edit : {EditResultFile, EditResultFileDetail, EditPrintFile})
        if (IsWindowsPath(edit->text()))
            paths << edit->text();
    // The same path in two fields is listed once.
    paths.removeDuplicates();
    if (!paths.isEmpty())
        LanguageMessage(&TFormLanguage::LOptionPathsWindows, fileName, QStringLiteral("\n\n") + paths.join(u'\n'));
}

// Returns true only when CheckFilePath finds nothing wrong with any file; otherwise it shows every
// problem in a single message.
bool FilePathsUsable(const QStringList& files, const QString& relativeTo)
{
    QStringList refused;
    for (const QString& file : files) {
        // Each problem adds one message line; a file without a problem adds none.
        switch (CheckFilePath(file, relativeTo)) {
        case PathProblem::None:
            break;
        case PathProblem::WindowsPath:
            refused << LanguageText(&TFormLanguage::LPathWindows, {file});
            break;
        case PathProblem::MissingFolder:
            refused << LanguageText(&TFormLanguage::LPathNoFolder, {file, FolderOfPath(file, relativeTo)});
            break;
        }
    }
    // Identical lines, as from the same path given twice, are shown once.
    refused.removeDuplicates();
    if (refused.isEmpty())
        return true;
    LanguageMessage(&TFormLanguage::LPathsUnusable, QStringLiteral("\n\n") + refused.join(u'\n'));
    return false;
}

bool TFormOptions::ValidateAndSaveOptions()
{
    // The working copy is written only when every input passed.
    if (!ValidateOptionInputs())
        return false;
    WriteWorkingCopy();
    return true;
}

void TFormOptions::WriteWorkingCopy()
{
    // The program never reads the working copy back (Cancel has its snapshot in memory), so a write
    // that fails (a full disk, a temporary folder removed) is not worth a message. Without a name
    // there is nothing to write: an empty name would stand for the program's own ini file.
    const QString file = OptionFileToSave(WorkingOptionsFile);
    if (file.isEmpty())
        return;
    IniFile copy(file, IniFile::Buffered);
    WriteOptions(this, copy);
    // Its result is ignored on purpose, as the comment above explains.
    copy.updateFile();
}

// Sets the dialog up at program start: identifier, file names, colours, then the default options
// or the working copy, then the members and the enable states. Returns true only when the default
// file was loaded.
bool TFormOptions::InitOptions()
{
    // Loading a checked box must not open the file chooser.
    disconnect(m_resultDetailClick);

    // The first colour choice and the identifier are set before loading; a file that holds keys
    // for them overwrites them.
    RadioGroupColor->setItemIndex(0);
    EditProgram->setText(ProgramIdentifier);

    // A temporary name for the working copy; FormShow writes it and FormClose deletes it.
    WorkingOptionsFile = TempFileName(QStringLiteral("VXPVC"), QStringLiteral("ini"));
    DefaultOptionsFile = Paths::ProgramFolder() + QStringLiteral("/VXPVdefault.ini");
    // The option file name shown at first is the default file, even when that file fails to load.
    SetOptionsFileName(DefaultOptionsFile);

    SetPanelColour(PanelButtonColorIncl, Colours.ColorAutoIncl, 65280);
    SetPanelColour(PanelButtonColorManualIncl, Colours.ColorManualIncl, 32768);
    SetPanelColour(PanelButtonColorManualExcl, Colours.ColorManualExcl, 65535);
    SetPanelColour(PanelButtonColorExclAna, Colours.ColorAutoExcl, 255);
    StoreBoxColour(ColorBoxInclusion, Colours.ColorExcl);
    StoreBoxColour(ColorBoxExclusion, Colours.ColorAutoExcl);
    SetPanelColour(PanelButtonColorShape, Colours.ColorShape, 32768);

    bool loaded = false;
    // The default file must exist and carry the identifier; otherwise the user is told, and the
    // working copy is tried in its place.
    if (IsValidOptionsFile(DefaultOptionsFile)) {
        LoadOptions(this, DefaultOptionsFile);
        Host().SetMainStatusText(4, QStringLiteral(" - DEFAULT OPTIONS - "));
        ReportWindowsPaths(DefaultOptionsFile);
        loaded = true;
    } else {
        LanguageMessage(&TFormLanguage::LNoDefaultOptionFile);
        LanguageMessage(&TFormLanguage::LUseLastOptions);
        // The working copy is taken only when it passes the same check.
        if (IsValidOptionsFile(WorkingOptionsFile))
            LoadOptions(this, WorkingOptionsFile);
        else
            LanguageMessage(&TFormLanguage::OptionsIniTempWrong, WorkingOptionsFile);
        Host().SetMainStatusText(4, QStringLiteral(" ??? "));
    }

    // The members now match the loaded controls. State 0 means no test picture, so Test Start
    // stays disabled.
    ReadSettingsFromControls();
    TestState = 0;
    UpdateTestControls();

    // The enable states are set here directly, since the handler connections may not have fired
    // during the load.
    const bool autoBounds = CheckBoxAutoMinMax->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{LabeledEditHistogramMin, LabeledEditHistogramMax,
                                                      LabeledEditHistogramNumber})
        w->setEnabled(!autoBounds);
    const bool units = CheckBoxUseUnit->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxMeasureUnit, LabelMeasure, EditMeasure, ButtonMeasure})
        w->setEnabled(units);
    ReadHistogramSettings();
    // An unselected histogram kind becomes the first item when there is one.
    if (ComboBoxHistogramKind->currentIndex() < 0 && ComboBoxHistogramKind->count() > 0)
        ComboBoxHistogramKind->setCurrentIndex(0);

    // No working copy stays on disk; the dialog writes it when it is shown.
    if (!WorkingOptionsFile.isEmpty() && QFileInfo::exists(WorkingOptionsFile))
        QFile::remove(WorkingOptionsFile);

    // Enables the threshold edit that the loaded kind uses.
    ComboBoxThresholdKindChange();

    // Reconnected last, after every control has its loaded value.
    m_resultDetailClick =
        connect(CheckBoxResultDetail, &QCheckBox::toggled, this, &TFormOptions::CheckBoxResultDetailClick);
    // False means the default file was not used, whether or not the working copy loaded.
    return loaded;
}

// Each change of the mark is passed on to the host, so what the main window shows follows the
// flag.
void TFormOptions::SetOptionsModified(bool modified)
{
    OptionsModified = modified;
    Host().ShowOptionFileName();
}

// The host is told about every new name.
void TFormOptions::SetOptionsFileName(const QString& name)
{
    OptionsFileName = name;
    Host().ShowOptionFileName();
}

// The panel may be null; the member is set in any case.
void TFormOptions::SetPanelColour(Panel* panel, int& member, int colour)
{
    if (panel)
        panel->setColor(ColorBox::toQColor(colour));
    member = colour;
}

void TFormOptions::StoreBoxColour(const ColorBox* box, int& member)
{
    member = box->selected();
}

// Leaves date and size untouched for an empty name or a path that is no file, so callers pass
// empty strings.
void TFormOptions::GetFileDateAndSize(const QString& fileName, QString& date, QString& size)
{
    const QFileInfo info(fileName);
    // The check is made on the QFileInfo already built; an empty name is caught before anything
    // else.
    if (fileName.isEmpty() || !info.isFile())
        return;
    const QLocale dates = DateLocale();
    const QDateTime modified = info.lastModified();
    // As the platform writes a date and time: the time is left out at midnight.
    date = dates.toString(modified.date(), QLocale::ShortFormat);
    if (modified.time() != QTime(0, 0))
        date += u' ' + dates.toString(modified.time(), LongTimeFormat(dates));

    const qint64 bytes = info.size();
    // The limits are strict. Example: exactly 1024 bytes shows "1024 Byte", 1536 bytes is divided
    // to 1.5 and shown in KB, and 2097152 bytes shows as 2 in MB.
    if (bytes > 1048576)
        size = FloatToStrFixed(bytes / 1048576.0, 18, 1) + QStringLiteral(" MB");
    else if (bytes > 1024)
        size = FloatToStrFixed(bytes / 1024.0, 18, 1) + QStringLiteral(" KB");
    else
        size = QString::number(bytes) + QStringLiteral(" Byte");
}

namespace {

// The area inside the frame of a form in its normal state (also while it is maximised).
QRect NormalGeometry(const QWidget* form)
{
    const QRect normal = form->normalGeometry();
    // A maximised window whose normal geometry is not valid falls back to its current geometry.
    return (form->isMaximized() || form->isFullScreen()) && normal.isValid() ? normal : form->geometry();
}

}  // namespace

// Looks up the title and filter of each of the five file dialogs in the language ini, under the
// form name and the dialog's name.
void TFormOptions::TranslateTexts(const IniFile& ini)
{
    const QString form = objectName();
    TranslateFileDialog(ini, form, QStringLiteral("OpenDialogEinstellungen"), &OpenDialogEinstellungen.title,
                        &OpenDialogEinstellungen.filter);
    TranslateFileDialog(ini, form, QStringLiteral("SaveDialogEinstellungen"), &SaveDialogEinstellungen.title,
                        &SaveDialogEinstellungen.filter);
    TranslateFileDialog(ini, form, QStringLiteral("SaveDialogErgebnisAsText"), &SaveDialogErgebnisAsText.title,
                        &SaveDialogErgebnisAsText.filter);
    TranslateFileDialog(ini, form, QStringLiteral("SaveDialogErgebnisAsExcel"), &SaveDialogErgebnisAsExcel.title,
                        &SaveDialogErgebnisAsExcel.filter);
    TranslateFileDialog(ini, form, QStringLiteral("SaveDialogPrint"), &SaveDialogPrint.title, &SaveDialogPrint.filter);
}

// Places a form from the program folder's geometry file. It returns false for a null form or a
// missing file.
bool TFormOptions::LoadWindowGeometry(QWidget* form)
{
    if (!form)
        return false;
    // The geometry file is looked for in the program folder only.
    const QString file = Paths::ProgramFolder() + u'/' + kGeneralFile;
    if (!QFileInfo(file).isFile())
        return false;
    const IniFile ini(file, IniFile::Buffered);
    const QString name = form->objectName();
    // A missing key keeps the form's current normal place or size.
    const QRect current = NormalGeometry(form);
    // Every value is clamped before use, so a damaged file cannot give an absurd place or size.
    const int left = FormToIni::ClampFormPosition(ini.readInteger(kSection, name + "Left", current.x()));
    const int top = FormToIni::ClampFormPosition(ini.readInteger(kSection, name + "Top", current.y()));
    const int width = FormToIni::ClampFormSize(ini.readInteger(kSection, name + "Width", current.width()));
    const int height = FormToIni::ClampFormSize(ini.readInteger(kSection, name + "Height", current.height()));
    const bool maximized = ini.readBool(kSection, name + "Maximized", false);
    // The same area inside the frame as was saved, so that a window does not move by its frame
    // from one run to the next; wholly on the screen it comes to, frame and all (a place saved on a
    // larger screen is moved onto this one, a size larger than it made smaller).
    form->setGeometry(ScreenFit::FitInto(QRect(left, top, width, height), ScreenFit::FrameMargins(form),
                                         ScreenFit::AvailableAreas(), form->minimumSize()));
    // Maximised after the geometry is set, so that the normal geometry it goes back to is the
    // saved one.
    if (maximized)
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    return true;
}

// Writes the form's normal place, size and maximised state to the geometry file. It returns true,
// writing nothing, for a form never shown in this run.
bool TFormOptions::SaveWindowGeometry(QWidget* form)
{
    if (!form)
        return false;
    // A form never shown in this run keeps the position the file holds. A shown form keeps its window
    // object: closing a dialog (or the window manager closing a window) destroys only the platform
    // window and clears WA_WState_Created.
    const bool shown = form->testAttribute(Qt::WA_WState_Created)
                       || (form->windowHandle() && form->testAttribute(Qt::WA_WState_ExplicitShowHide));
    if (!shown)
        return true;
    // Any exception while the file is opened or written becomes a false return.
    try {
        IniFile ini(Paths::ProgramFolder() + u'/' + kGeneralFile, IniFile::Buffered);
        const QString name = form->objectName();
        // The normal geometry, so that a maximised window stores the size it goes back to; the
        // maximised state is a key of its own.
        const QRect normal = NormalGeometry(form);
        ini.writeInteger(kSection, name + "Left", normal.x());
        ini.writeInteger(kSection, name + "Top", normal.y());
        ini.writeInteger(kSection, name + "Width", normal.width());
        ini.writeInteger(kSection, name + "Height", normal.height());
        // Stored apart, so that LoadWindowGeometry maximises only after placing the normal
        // geometry.
        ini.writeBool(kSection, name + "Maximized", form->isMaximized());
        return ini.updateFile();
    } catch (...) {
        return false;
    }
}

// Reads the report language key from the given file; a missing key gives 2, and a missing file
// leaves ReportLanguage unchanged and returns false.
bool TFormOptions::ReadReportLanguage(const QString& fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    ReportLanguage = IniFile(fileName, IniFile::Buffered).readInteger(QStringLiteral("LL10"),
                                                                      QStringLiteral("LL_Language"), 2);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// The dialog's helpers

std::vector<TFormOptions::NumberEdit> TFormOptions::NumberEdits() const
{
    // Every numeric field with the key it is stored under, its object name. The histogram fields
    // give their inner edit but their own name. WriteOptions and ReadOptions walk this list.
    std::vector<NumberEdit> edits;
    for (QLineEdit* edit : {EditMedianBackground, EditMeanFilter, EditRelThresCol, EditThresFixed, EditMedian,
                            EditRelThresForm, EditFormExcl, EditMinSize, EditMaxSize, EditMinFormFaktor,
                            EditMaxFormFaktor, EditMinBright, EditMaxBright, EditWaterShedPercentile, EditConvexity,
                            EditAreaExclusion, EditFormExclusion, EditMeasure, EditExclLeft, EditExclRight,
                            EditExclUp, EditExclDown, EditSmallExclLeft, EditSmallWidth, EditSmallExclUp,
                            EditSmallHeight, EditExclDiam, EditExclX, EditExclY})
        edits.push_back({edit->objectName(), edit});
    // The LabeledEdit's name is the ini key, while its inner edit holds the text.
    for (LabeledEdit* edit : {LabeledEditHistogramMin, LabeledEditHistogramMax, LabeledEditHistogramNumber})
        edits.push_back({edit->objectName(), edit->edit()});
    return edits;
}

// Checks the inputs in a fixed order and stops at the first that fails. It returns true only when
// every check passes.
bool TFormOptions::ValidateOptionInputs()
{
    // Its messages and the sheet it brings to the front move the focus: no exit check for that.
    const QScopedValueRollback<bool> exit(m_inExit, true);
    // While the dialog shows, the first failure stops the check on its sheet; when the dialog is
    // hidden, a correctable value is fixed silently and the checks go on.
    const bool visible = isVisible();
    const auto number = [](const QLineEdit* edit) { return ParseFloat(edit->text(), true); };
    const auto message = [](QLabel* TFormLanguage::*label) {
        if (label)
            LanguageMessage(label);
    };
    // A: reported and corrected; while the dialog shows, its sheet comes to the front and the check stops.
    const auto failCorrect = [&](QLineEdit* edit, QLabel* TFormLanguage::*label, const char* correction) {
        message(label);
        edit->setText(LocalisedNumberText(QString::fromLatin1(correction)));
        if (!visible)
            return false;
        ShowControlPage(edit);
        return true;
    };
    // B: reported (if there is a message); the check fails in any case.
    const auto fail = [&](QLineEdit* edit, QLabel* TFormLanguage::*label) {
        message(label);
        if (visible)
            ShowControlPage(edit);
        return false;
    };

    // A number typed as the locale's grouping of thousands is refused as it stands: the message says how
    // to type it, and the text stays for the user to mend (a disabled edit counts when it is enabled again).
    for (QLineEdit* edit : {EditMedianBackground, EditMedian, EditMeanFilter, EditRelThresCol, EditThresFixed,
                            EditRelThresForm, EditFormExcl, EditWaterShedPercentile, EditConvexity, EditMinBright,
                            EditMaxBright, EditMinFormFaktor, EditMaxFormFaktor, EditMinSize, EditMaxSize,
                            EditAreaExclusion, EditFormExclusion, EditMeasure})
        if (edit->isEnabled() && edit->isModified() && RefuseGroupedNumber(edit->text())) {
            if (visible)
                ShowControlPage(edit);
            return false;
        }
    // Example: "-3" in EditMedianBackground while the dialog shows leads to the message, the text
    // "0" in the locale's form, the sheet brought to the front and a false result.
    if (number(EditMedianBackground) < 0
        && failCorrect(EditMedianBackground, &TFormLanguage::SettinigsBackgroundMedian, "0"))
        return false;
    if (number(EditMedian) < 0 && failCorrect(EditMedian, &TFormLanguage::SettinigsBackgroundMedian, "0"))
        return false;
    if (number(EditMeanFilter) < 0 && failCorrect(EditMeanFilter, &TFormLanguage::SettingsFilterMean, "0"))
        return false;
    if (number(EditRelThresCol) < 0 && failCorrect(EditRelThresCol, &TFormLanguage::SettingsThres, "0"))
        return false;
    if (const double v = number(EditThresFixed);
        (v < 0 || v > 255) && failCorrect(EditThresFixed, &TFormLanguage::SettingsThres, "0"))
        return false;
    // No message here: the artefact threshold is corrected without a word.
    if (number(EditRelThresForm) < 0 && failCorrect(EditRelThresForm, nullptr, "0"))
        return false;
    if (number(EditFormExcl) < 0 && failCorrect(EditFormExcl, &TFormLanguage::SettingsExclForm, "0"))
        return false;
    // The separation sharpness must lie in [0, 1]; outside that range it becomes "1.0".
    if (const double v = number(EditWaterShedPercentile);
        (v > 1.0 || v < 0.0)
        && failCorrect(EditWaterShedPercentile, &TFormLanguage::LabelWaterShedPercentile, "1.0"))
        return false;
    // Refused without a message; the field is only brought into view.
    if (const double v = number(EditConvexity); v > 1.0 || v < 0.0)
        return fail(EditConvexity, nullptr);
    // Equal bounds are refused too: 100 and 100 fail, as do the same values for form factor and
    // size below.
    if (number(EditMinBright) >= number(EditMaxBright))
        return fail(EditMinBright, &TFormLanguage::SettingsBrightCompare);
    if (number(EditMinFormFaktor) >= number(EditMaxFormFaktor))
        return fail(EditMinFormFaktor, &TFormLanguage::SettingsFormCompare);
    if (number(EditMinSize) >= number(EditMaxSize))
        return fail(EditMinSize, &TFormLanguage::SettingsSizeCompare);
    if (number(EditExclDiam) < 0)
        return fail(EditExclDiam, &TFormLanguage::SettingsExclDiameter);
    // The margins are whole pixels; anything else would be truncated without a word.
    for (QLineEdit* margin : {EditExclLeft, EditExclRight, EditExclUp, EditExclDown}) {
        bool whole = false;
        // Trimmed and parsed in base 10. "2.5" is not a whole number and fails; "-1" is whole but
        // negative and fails.
        if (margin->text().trimmed().toInt(&whole, 10) < 0 || !whole)
            return fail(margin, &TFormLanguage::SettingsExclMargins);
    }
    if (number(EditMaxFormFaktor) < 0)
        return fail(EditMaxFormFaktor, &TFormLanguage::SettingsMaxForm);
    if (number(EditMaxSize) < 0)
        return fail(EditMaxSize, &TFormLanguage::SettingsMaxSize);
    // A scale that is no number above 0 is refused with a message and left as it is: a scale put in
    // its place without a word would give every length and area wrong.
    if (EditMeasure->isEnabled() && !(ParseFloat(EditMeasure->text(), false) > 0))
        return fail(EditMeasure, &TFormLanguage::SettingsMeasure);
    return true;
}

// Finds the tab sheet that holds a control by walking up its parents; null when none is found.
QWidget* TFormOptions::SheetOf(const QWidget* control)
{
    const ComponentList& list = ComponentList::Of(this);
    // A sheet is a widget registered as a TabSheet under its own object name; the identity check
    // keeps a same-named widget from passing.
    const auto isSheet = [&](const QWidget* w) {
        const Component* c = w ? list.find(w->objectName()) : nullptr;
        return c && c->object == w && c->cls == VclClass::TabSheet;
    };
    QWidget* w = control ? control->parentWidget() : nullptr;
    // The walk starts at the parent and gives up after ten levels, which is deeper than the dialog
    // nests its controls.
    for (int steps = 0; w && !isSheet(w) && steps < 10; ++steps)
        w = w->parentWidget();
    return isSheet(w) ? w : nullptr;
}

// Brings a control's sheet to the front and gives it the focus; a region value is shown through
// its selection button.
void TFormOptions::ShowControlPage(QWidget* control)
{
    if (!control)
        return;
    // The region values are changed only through the region selection: its button stands for them.
    if (TabSheet1->isAncestorOf(control))
        control = ButtonRegionSelect;
    if (QWidget* sheet = SheetOf(control))
        PageControl1->setCurrentWidget(sheet);
    // The focus change reaches FocusChanged, so callers hold m_inExit while this runs.
    control->setFocus();
}

// Copies the histogram fields into the members. Empty bounds are refilled first. It always returns
// true.
bool TFormOptions::ReadHistogramSettings()
{
    // Empty bounds get the build defaults 0 and 100 back.
    if (LabeledEditHistogramMin->text().isEmpty())
        LabeledEditHistogramMin->setText(QStringLiteral("0"));
    if (LabeledEditHistogramMax->text().isEmpty())
        LabeledEditHistogramMax->setText(QStringLiteral("100"));
    // With automatic bounds both bounds are NoNumber and there are 8 classes, whatever the fields
    // hold.
    if (CheckBoxAutoMinMax->isChecked()) {
        HistogramMin = NoNumber;
        HistogramMax = NoNumber;
        HistogramClasses = 8;
        return true;
    }
    // The inputs were reported where they changed; here they are only read.
    HistogramMin = EditNumber(LabeledEditHistogramMin->edit(), false);
    HistogramMax = EditNumber(LabeledEditHistogramMax->edit(), false);
    const double classes = EditNumber(LabeledEditHistogramNumber->edit(), false);
    // A class count that is no number gives 8; "12.7" gives 12.
    HistogramClasses = classes == NoNumber ? 8 : TruncToInt(classes);
    return true;
}

// Sets the buttons and the cursor for TestState and reapplies the artefact and separation enable
// states.
void TFormOptions::UpdateTestControls()
{
    // The states as they are used here: 0 no test picture, 1 picture loaded, 2 analysis running, 3
    // analysis finished.
    switch (TestState) {
    case 0:
    case 1:
    case 3:
        BitBtnOk->setEnabled(true);
        BitBtnCancel->setEnabled(true);
        // Test Start works only with a test picture, in states 1 and 3.
        ButtonTestStart->setEnabled(TestState != 0);
        ButtonTestStop->setEnabled(false);
        unsetCursor();
        break;
    case 2:
        BitBtnOk->setEnabled(false);
        BitBtnCancel->setEnabled(false);
        ButtonTestStart->setEnabled(false);
        ButtonTestStop->setEnabled(true);
        setCursor(Qt::WaitCursor);
        break;
    default:
        break;
    }
    if (m_testRunning) {
        // Until the running test analysis has returned.
        for (QPushButton* b : {BitBtnOk, BitBtnCancel, ButtonTestStart})
            b->setEnabled(false);
    }
    // Re-run after every state change, so that the dependent controls match their boxes.
    CheckBoxExclFormPreClick();
    CheckBoxSeparationClick();
}

QString TFormOptions::StatusPanelText(int panel) const
{
    // An index outside the panels gives an empty text instead of a crash; SetStatusPanelText
    // ignores such an index.
    return panel >= 0 && panel < int(m_statusPanels.size()) ? m_statusPanels[panel]->text() : QString();
}

void TFormOptions::SetStatusPanelText(int panel, const QString& text)
{
    if (panel >= 0 && panel < int(m_statusPanels.size()))
        m_statusPanels[panel]->setText(text);
}

// ---------------------------------------------------------------------------------------------------------------
// Handlers

void TFormOptions::ComboBoxThresholdKindChange()
{
    // Example: selecting the fourth item (index 3) enables the fixed threshold and disables the
    // factor; any other item does the reverse.
    const bool fixed = ComboBoxThresholdKind->currentIndex() == 3;
    LabelThresObject->setEnabled(!fixed);
    EditRelThresCol->setEnabled(!fixed);
    LabelThresFixed->setEnabled(fixed);
    EditThresFixed->setEnabled(fixed);
}

// The artefact fields and their labels follow the artefact correction box.
void TFormOptions::CheckBoxExclFormPreClick()
{
    const bool on = CheckBoxExclFormPre->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{EditRelThresForm, EditFormExcl, CheckBoxExclFormLower,
                                                      LabelRelThresForm, LabelFormExcl, LabelCheckBoxExclFormLower})
        w->setEnabled(on);
}

// Every separation control follows the separation box, with the three exclusion edits then
// following their own boxes.
void TFormOptions::CheckBoxSeparationClick()
{
    const bool on = CheckBoxSeparation->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{
             GroupBoxSeparationRegion, GroupBoxExclusion, EditWaterShedPercentile, RadioButtonExactWS,
             RadioButtonFastWS, CheckBoxConvexity, CheckBoxArea, CheckBoxForm, EditConvexity, EditAreaExclusion,
             EditFormExclusion, LabelEditPercentile})
        w->setEnabled(on);
    // An exclusion edit whose own box is unchecked is disabled again, even while separation is on.
    if (on) {
        CheckBoxConvexityClick();
        CheckBoxAreaClick();
        CheckBoxFormClick();
    }
}

void TFormOptions::CheckBoxConvexityClick()
{
    EditConvexity->setEnabled(CheckBoxConvexity->isChecked());
}

void TFormOptions::CheckBoxAreaClick()
{
    EditAreaExclusion->setEnabled(CheckBoxArea->isChecked());
}

void TFormOptions::CheckBoxFormClick()
{
    EditFormExclusion->setEnabled(CheckBoxForm->isChecked());
}

void TFormOptions::CheckBoxUseUnitClick()
{
    const bool on = CheckBoxUseUnit->isChecked();
    // The label goes with its edit, as when the dialog closes.
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxMeasureUnit, LabelMeasure, EditMeasure, ButtonMeasure})
        w->setEnabled(on);
}

void TFormOptions::CheckBoxAutoMinMaxClick()
{
    const bool manual = !CheckBoxAutoMinMax->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{LabeledEditHistogramMin, LabeledEditHistogramMax,
                                                      LabeledEditHistogramNumber})
        w->setEnabled(manual);
    // The members follow the switch at once, without waiting for OK.
    ReadHistogramSettings();
}

void TFormOptions::CheckBoxResultDetailClick()
{
    // Putting the snapshot back never asks for a file.
    if (m_restoringSnapshot)
        return;
    // Asks for a detail file only when detail results are turned on and no file is named yet.
    if (CheckBoxResultDetail->isChecked() && EditResultFileDetail->text().isEmpty())
        ButtonResultFileDetailClick();
}

void TFormOptions::ButtonSelectAllClick()
{
    for (int i = 0; i < CheckListResults->count(); ++i)
        CheckListResults->setChecked(i, true);
}

void TFormOptions::ButtonReleaseAllClick()
{
    for (int i = 0; i < CheckListResults->count(); ++i)
        CheckListResults->setChecked(i, false);
}

// Lets the user choose a result file of the selected save kind and puts the choice into the given
// edit.
void TFormOptions::ChooseResultFile(QLineEdit* edit)
{
    // 0 picks the text dialog, 1 the workbook dialog; any other index is reported and nothing
    // opens.
    const int kind = RadioGroupSaveKind->itemIndex();
    const FileDialogRequest* request = kind == 0 ? &SaveDialogErgebnisAsText
                                       : kind == 1 ? &SaveDialogErgebnisAsExcel
                                                   : nullptr;
    if (!request) {
        Dialogs::ShowMessage(QStringLiteral("Internal error: Wrong RadioGroupSaveKind->ItemIndex: ")
                             + QString::number(kind));
        return;
    }
    const QString chosen = Dialogs::Service().saveFileName(*request);
    // A cancelled dialog returns an empty name and leaves the edit as it was.
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

void TFormOptions::ButtonResultFileClick()
{
    ChooseResultFile(EditResultFile);
}

void TFormOptions::ButtonResultFileDetailClick()
{
    ChooseResultFile(EditResultFileDetail);
}

void TFormOptions::SpeedButton3Click()
{
    const QString chosen = Dialogs::Service().saveFileName(SaveDialogPrint);
    if (!chosen.isEmpty())
        EditPrintFile->setText(chosen);
}

void TFormOptions::CheckBoxActivateCircleClick()
{
    RegionSettingsChanged();
}

void TFormOptions::CheckBoxActivateBorderClick()
{
    RegionSettingsChanged();
}

void TFormOptions::CheckBoxActivateTestClick()
{
    RegionSettingsChanged();
}

void TFormOptions::ComboBoxColorChange()
{
    if (!RegionHandlersActive())
        return;
    setCursor(Qt::WaitCursor);
    // The options preview is loaded again with the new colour settings; the test-area frame is not
    // drawn again here.
    CheckAnalysisRegion();
    unsetCursor();
}

// The guard shared by the colour and region handlers.
bool TFormOptions::RegionHandlersActive() const
{
    // Nothing while the form is being built (there is no working copy then), while Cancel puts the
    // snapshot back and while a test analysis uses the region settings.
    return !m_testRunning && !m_restoringSnapshot && m_dialogOpen;
}

// Re-places the previews and redraws the region and test frame after a region switch changes.
void TFormOptions::RegionSettingsChanged()
{
    if (!RegionHandlersActive())
        return;
    // The panels are placed first, so the region is drawn into previews at their new size.
    FormResize();
    // The frame is drawn only on a preview that CheckAnalysisRegion has just reloaded.
    if (CheckAnalysisRegion())
        DrawTestAreaFrame();
}

// Checks the result file names against the save kind's extensions and names the wrong extension in
// a message.
bool TFormOptions::CheckResultFileExtensions()
{
    const int kind = RadioGroupSaveKind->itemIndex();
    // A workbook is written as .xlsx; .xls is still taken for the result files of older option files.
    const QStringList expected = kind == 0   ? QStringList{QStringLiteral(".TXT")}
                                 : kind == 1 ? QStringList{QStringLiteral(".XLSX"), QStringLiteral(".XLS")}
                                             : QStringList{};
    // The kind's name for the message; an unknown kind gives an empty name and no accepted
    // extension.
    const QString kindName = kind == 0 ? QStringLiteral("Text") : kind == 1 ? QStringLiteral("Excel") : QString();
    const auto fits = [&](const QLineEdit* edit) {
        const QString file = edit->text();
        // The extension is the part from the last "." after the last folder separator or drive colon.
        const qsizetype folder = std::max({file.lastIndexOf(u'/'), file.lastIndexOf(u'\\'), file.lastIndexOf(u':')});
        const qsizetype dot = file.lastIndexOf(u'.');
        // Example: "C:\data.v1\result" has its last dot before the last backslash, so its
        // extension is empty and it is refused.
        const QString extension = dot > folder ? file.mid(dot) : QString();
        if (expected.contains(extension.toUpper()))
            return true;
        // An empty name fails without a message.
        if (!file.isEmpty())
            LanguageMessage(&TFormLanguage::LSaveFileExtension, kindName, extension);
        return false;
    };
    if (!fits(EditResultFile))
        return false;
    // The detail file is checked only while detail results are on.
    if (CheckBoxResultDetail->isChecked() && !fits(EditResultFileDetail))
        return false;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// The dialog's life

TFormOptions::SettingsMembers TFormOptions::StoreSettingsMembers() const
{
    // The members that Cancel puts back through RestoreSettingsMembers.
    return {ExclMargins, CircleCenterX, CircleCenterY, CircleRadius, ColorChannel, RelThresCol, RelThresForm,
            MinFormFactor, MaxFormFactor, MinBright, MaxBright, WaterShedPercentile, FormExcl,
            MedianBackgroundRadius, MeanFilterRadius, MinSize, MaxSize, ResultFile, ResultFileDetail, Measure,
            HistogramMin, HistogramMax, HistogramClasses};
}

// Copies every member back from what StoreSettingsMembers kept.
void TFormOptions::RestoreSettingsMembers(const SettingsMembers& m)
{
    ExclMargins = m.ExclMargins;
    CircleCenterX = m.CircleCenterX;
    CircleCenterY = m.CircleCenterY;
    CircleRadius = m.CircleRadius;
    ColorChannel = m.ColorChannel;
    RelThresCol = m.RelThresCol;
    RelThresForm = m.RelThresForm;
    MinFormFactor = m.MinFormFactor;
    MaxFormFactor = m.MaxFormFactor;
    MinBright = m.MinBright;
    MaxBright = m.MaxBright;
    WaterShedPercentile = m.WaterShedPercentile;
    FormExcl = m.FormExcl;
    MedianBackgroundRadius = m.MedianBackgroundRadius;
    MeanFilterRadius = m.MeanFilterRadius;
    MinSize = m.MinSize;
    MaxSize = m.MaxSize;
    ResultFile = m.ResultFile;
    ResultFileDetail = m.ResultFileDetail;
    Measure = m.Measure;
    HistogramMin = m.HistogramMin;
    HistogramMax = m.HistogramMax;
    HistogramClasses = m.HistogramClasses;
}

// Starts the dialog's session on each show that is not spontaneous.
void TFormOptions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Not when the window system shows it again (after it was minimised).
    if (!event->spontaneous())
        FormShow();
}

// Decides how the dialog ends and whether it ends at all; it runs for OK, Cancel and Return alike.
void TFormOptions::done(int result)
{
    // "Übernehmen" with every option as it was shown takes nothing over: it is a Cancel, so the main
    // window keeps its analysis and the options their mark.
    if (result == QDialog::Accepted && m_dialogOpen && !OptionsDifferFromShown())
        result = QDialog::Rejected;
    // FormCloseQuery may veto, and the return below then leaves the dialog open and exec() still
    // running.
    bool canClose = true;
    FormCloseQuery(result == QDialog::Accepted ? Mr::Ok : Mr::Cancel, canClose);
    if (!canClose)
        return;
    // Releases the previews and the working copy before Qt ends the dialog.
    FormClose();
    // Where its frame is, once the window manager has told its borders (it does so a moment after the
    // window appeared); until then it stays where it was placed.
    const QRect frame = frameGeometry();
    // The place is taken when none is known yet, or once the frame differs from and encloses the
    // inner geometry, which is when the window manager has added its border.
    if (isVisible() && (!m_framePlace || (frame != geometry() && frame.contains(geometry()))))
        m_framePlace = pos();
    QDialog::done(result);
}

// Routes resizes of the picture panel and the two views; every event then goes on to QDialog's
// filter.
bool TFormOptions::eventFilter(QObject* watched, QEvent* event)
{
    // A panel resize re-places the previews; a view resize remakes a bitmap sampled at the old
    // size.
    if (watched == PanelImages && event->type() == QEvent::Resize)
        FormResize();
    else if ((watched == ImageOpt || watched == ImageOptSmall) && event->type() == QEvent::Resize)
        RemakePreviewsAtShownSize();
    return QDialog::eventFilter(watched, event);
}

// Opens the dialog's session: keeps what Cancel goes back to, writes the working copy and loads
// and draws the previews.
void TFormOptions::FormShow()
{
    // What Cancel goes back to, held in memory: the controls, the modified mark and the members.
    m_modifiedAtShow = OptionsModified;
    m_membersAtShow = StoreSettingsMembers();
    m_snapshotAtShow = TakeSnapshot();
    // From here on the region and colour handlers work.
    m_dialogOpen = true;
    // Written now from the snapshot state; FormClose deletes it.
    WriteWorkingCopy();
    // Panels 0 to 3 are cleared; panel 4 keeps the option file name.
    for (int panel = 0; panel < 4; ++panel)
        SetStatusPanelText(panel, QString());
    TestState = 0;
    // Pictures first, then the panels placed, the buttons set, the region drawn and the test frame
    // over it.
    LoadPreviewPictures();
    FormResize();
    UpdateTestControls();
    CheckAnalysisRegion();
    DrawTestAreaFrame();
}

// Lets the dialog close only when no test runs. Cancel reverts; OK marks the options modified and
// needs the histogram bounds and all inputs to pass.
void TFormOptions::FormCloseQuery(int modalResult, bool& canClose)
{
    // Not while a test analysis is on the stack, even after its Stop.
    if (TestState == 2 || m_testRunning) {
        canClose = false;
        return;
    }
    if (modalResult != Mr::Ok) {
        // Every control back to the snapshot; the modified mark and the members back to what they
        // were when the dialog was shown (options accepted earlier and not saved stay marked).
        RevertToShown();
        canClose = true;
        return;
    }
    // Marked before the checks run, so a failed check leaves the mark set.
    SetOptionsModified(true);
    // Redraws the region and sets SmallAnalysisRegion before it is tested below.
    CheckAnalysisRegion();
    if (SmallAnalysisRegion)
        LanguageMessage(&TFormLanguage::LWarnSmallAnaRegion);
    // A failing input keeps the dialog open on the sheet of the faulty edit. The histogram bounds are
    // read here too, whether OK was clicked or Return pressed in one of their edits.
    canClose = CheckHistogramBounds() && ValidateAndSaveOptions();
}

// Refreshes the histogram members and refuses manual bounds whose minimum is above the maximum.
bool TFormOptions::CheckHistogramBounds()
{
    ReadHistogramSettings();
    // Equal bounds pass here (<=), unlike the strict min < max checks of the other field pairs.
    if (CheckBoxAutoMinMax->isChecked()
        || EditNumber(LabeledEditHistogramMin->edit(), false) <= EditNumber(LabeledEditHistogramMax->edit(), false))
        return true;
    // The message and the page switch move the focus; the flag keeps FocusChanged from checking
    // again.
    const QScopedValueRollback<bool> exit(m_inExit, true);
    LanguageMessage(&TFormLanguage::LabeGeneralOptionslMinMax);
    if (isVisible())
        ShowControlPage(LabeledEditHistogramMin);
    return false;
}

// Ends the dialog's session: handlers off, working copy deleted, pictures released.
void TFormOptions::FormClose()
{
    m_dialogOpen = false;
    if (!WorkingOptionsFile.isEmpty() && QFileInfo::exists(WorkingOptionsFile))
        QFile::remove(WorkingOptionsFile);
    // The previews and the cached picture are released, so the next show loads them afresh.
    OptionsPreview.reset();
    TestPreview.reset();
    m_picture.reset();
    m_picturePath.clear();
    ImageOpt->SetBitmap(QImage());
    ImageOptSmall->SetBitmap(QImage());
}

// Places both preview panels side by side and sizes the options preview to its picture's aspect.
void TFormOptions::FormResize()
{
    // m is the margin around the panels.
    constexpr int m = 8;
    const QRect client = PanelImages->contentsRect();
    // Example: a client area of 900x300 gives panels of 438x284, the left one at x + 8 and the
    // right one at x + 454.
    const int width = std::max(0, client.width() / 2 - 12);
    const int height = std::max(0, client.height() - 2 * m);
    PanelLeft->setGeometry(client.left() + m, client.top() + m, width, height);
    PanelRight->setGeometry(client.left() + width + 2 * m, client.top() + m, width, height);

    // The options preview keeps its picture's aspect, centred in the left panel.
    // The picture's aspect (the bitmap may be made at the size shown).
    const int W = OptionsPreview && OptionsPreview->Width > 0 ? OptionsPreview->Width : ImageOpt->Bitmap().width();
    const int H = OptionsPreview && OptionsPreview->Height > 0 ? OptionsPreview->Height : ImageOpt->Bitmap().height();
    int w = std::max(0, width - 4), h = std::max(0, height - 4);
    if (W > 0 && H > 0) {
        // Example: an 800x600 picture in 438x284 panels gives a = 0.75. 600 * 438 is more than 800
        // * 284, so the height 280 is kept and the width becomes 373.
        const double a = double(H) / W;
        if (double(H) * PanelRight->width() > double(W) * PanelRight->height())
            w = std::max(0, TruncToInt(h / a));
        else
            h = std::max(0, TruncToInt(w * a));
    }
    // Relative to PanelLeft, so the example above puts it at (32, 2) with a size of 373x280.
    PanelImageOpt->setGeometry((width - w) / 2, (height - h) / 2, w, h);
    // A sampled bitmap made at the old size is made again at the new one.
    RemakePreviewsAtShownSize();
}

// Tells whether the focus moving from field to control should skip the field's check: Cancel,
// another page, or the switch that turns the field off.
bool TFormOptions::LeavesWithoutCheck(const QWidget* field, const QWidget* control)
{
    if (control == BitBtnCancel)
        return true;
    // Another page: its tab, a control on it, or whatever takes the focus when the field's page is put
    // away. A message there would bring the field's page back at once and hold the user on it.
    if (!field->isVisible() || control == PageControl1->tabBar() || control->parentWidget() == PageControl1->tabBar())
        return true;
    if (const QWidget* sheet = SheetOf(control); sheet && sheet != SheetOf(field))
        return true;
    // The switches that turn fields on and off: the way to switch a field off that holds no number.
    const std::pair<const QWidget*, std::vector<const QWidget*>> switches[] = {
        {CheckBoxUseUnit, {EditMeasure}},
        {CheckBoxExclFormPre, {EditRelThresForm, EditFormExcl}},
        {CheckBoxSeparation, {EditWaterShedPercentile, EditConvexity, EditAreaExclusion, EditFormExclusion}},
        {CheckBoxConvexity, {EditConvexity}},
        {CheckBoxArea, {EditAreaExclusion}},
        {CheckBoxForm, {EditFormExclusion}},
        {CheckBoxAutoMinMax,
         {LabeledEditHistogramMin->edit(), LabeledEditHistogramMax->edit(), LabeledEditHistogramNumber->edit()}},
        {ComboBoxThresholdKind, {EditRelThresCol, EditThresFixed}},
    };
    // The control may be the switch itself or a part of it, such as a combo box's popup. Example:
    // leaving EditMeasure for CheckBoxUseUnit is not checked.
    for (const auto& [box, fields] : switches)
        if ((control == box || box->isAncestorOf(control)) && std::find(fields.begin(), fields.end(), field) != fields.end())
            return true;
    return false;
}

// Runs the check that belongs to the field losing the focus, and the result sheet's check when the
// focus leaves that sheet.
void TFormOptions::FocusChanged(QWidget* old, QWidget* now)
{
    // Only a move from one control of the shown dialog to another: not a message box taking the focus,
    // nor the window losing it.
    if (m_inExit || !old || !now || !isVisible() || !isAncestorOf(old) || !isAncestorOf(now))
        return;
    // On the way to OK the inputs are checked once, where the dialog is confirmed (as with Return); on
    // the way to the scale button they are not checked at all: its window fills in a scale still missing.
    // The way out, to a field's switch or to another page is never held by a check of the field either.
    const bool unchecked = now == BitBtnOk || now == ButtonMeasure || LeavesWithoutCheck(old, now);
    // The histogram bounds have their own check, which also compares them with each other.
    if (old == LabeledEditHistogramMin->edit() || old == LabeledEditHistogramMax->edit()) {
        if (!unchecked)
            LabeledEditHistogramNumberChange(old == LabeledEditHistogramMin->edit() ? LabeledEditHistogramMin
                                                                                   : LabeledEditHistogramMax);
    } else if (const Component* c = ComponentList::Of(this).find(old->objectName());
               !unchecked && c && c->object == old && c->cls == VclClass::Edit) {
        // Reached only for a control registered as an Edit under its own name; it checks every
        // input, not only the one left.
        EditExit();
    }
    // The result sheet's check of the file names runs when it is left, but never on the way out.
    if (now != BitBtnCancel && TabSheetResultSaving->isAncestorOf(old) && !TabSheetResultSaving->isAncestorOf(now))
        TabSheetResultSavingExit();
}

// Runs the full input check once for a focus move, guarded against the focus moves it causes
// itself.
void TFormOptions::EditExit()
{
    // The check's messages and the sheet it brings to the front move the focus again.
    if (m_inExit)
        return;
    // The flag goes back to false when this returns, even if the check throws.
    const QScopedValueRollback<bool> exit(m_inExit, true);
    ValidateOptionInputs();
}

// Checks the result file extensions once when the result sheet is left, under the same guard.
void TFormOptions::TabSheetResultSavingExit()
{
    if (m_inExit)
        return;
    const QScopedValueRollback<bool> exit(m_inExit, true);
    CheckResultFileExtensions();
}

// Reports a bad entry of a histogram field once, compares the manual bounds, and then refreshes
// the histogram members.
void TFormOptions::LabeledEditHistogramNumberChange(LabeledEdit* sender)
{
    if (!sender)
        return;
    // Its messages and the sheet it brings to the front move the focus: no exit check for that.
    const QScopedValueRollback<bool> exit(m_inExit, true);
    // Each input is reported once per change: the sender here, never again below. A bound refused for its
    // thousands points is not compared either.
    const bool grouped = sender->edit()->isModified() && RefuseGroupedNumber(sender->text());
    // An empty text passes without a message, since ReadHistogramSettings refills empty bounds; a
    // non-empty text that is no number is reported by ParseFloat.
    if (grouped || (!sender->text().isEmpty() && ParseFloat(sender->text(), true) == NoNumber))
        ShowControlPage(sender);
    // A strict comparison: equal bounds are allowed, as in CheckHistogramBounds.
    if (!grouped && !CheckBoxAutoMinMax->isChecked()
        && EditNumber(LabeledEditHistogramMin->edit(), false) > EditNumber(LabeledEditHistogramMax->edit(), false)) {
        LanguageMessage(&TFormLanguage::LabeGeneralOptionslMinMax);
        ShowControlPage(LabeledEditHistogramMin);
    }
    // The members are read last, whatever was reported.
    ReadHistogramSettings();
}

// Takes the shown values over into the members and redraws, then asks the host to update its
// histogram when the region could be drawn.
void TFormOptions::BitBtnOkClick()
{
    if (m_testRunning)
        return;
    // The members first, so the region check draws with the values now shown.
    ReadSettingsFromControls();
    ReadHistogramSettings();
    // The host's histogram is updated only after a successful region check.
    if (CheckAnalysisRegion()) {
        DrawTestAreaFrame();
        Host().UpdateHistogram();
    }
}

// Lets the user pick the colour of the marker row whose button was clicked; a sender that matches
// no row changes nothing.
void TFormOptions::ButtonColorInclClick(QObject* sender)
{
    struct Target {
        QPushButton* button;
        Panel* panel;
        int* member;
    };
    // Each row ties a button to its panel and to the Colours member it sets.
    const Target targets[] = {
        {ButtonColorIncl, PanelButtonColorIncl, &Colours.ColorAutoIncl},
        {ButtonColorManualIncl, PanelButtonColorManualIncl, &Colours.ColorManualIncl},
        {ButtonColorManualExcl, PanelButtonColorManualExcl, &Colours.ColorManualExcl},
        {ButtonColorExclAna, PanelButtonColorExclAna, &Colours.ColorAutoExcl},
        {ButtonColorShape, PanelButtonColorShape, &Colours.ColorShape},
    };
    for (const Target& t : targets) {
        if (t.button != sender)
            continue;
        int colour = *t.member;
        // The chooser starts from the current colour; a cancelled chooser leaves colour and panel
        // as they were.
        if (Dialogs::Service().chooseColor(colour))
            SetPanelColour(t.panel, *t.member, colour);
        return;
    }
}

// Opens the host's scale window on the current picture and takes its scale and unit back on OK.
void TFormOptions::ButtonMeasureClick()
{
    if (m_testRunning)
        return;
    QString measure = EditMeasure->text();
    // With no unit selected (-1), the window starts on the first unit.
    int unit = std::max(0, ComboBoxMeasureUnit->currentIndex());
    // measure and unit are passed by reference; the window may change them, and they are used only
    // on OK.
    const int result = Host().ShowScaleWindow(PicturePath, measure, unit);
    if (result == OptionsHost::NotAvailable) {
        Dialogs::ShowMessage(QString::fromUtf8("Die grafische Maßstabsbestimmung ist in dieser Version noch nicht "
                                               "verfügbar."));
    } else if (result == Mr::Ok) {
        EditMeasure->setText(measure);
        ComboBoxMeasureUnit->setCurrentIndex(unit);
    }
}

// Opens the host's region selection on the whole picture. It redraws the previews afterwards,
// whatever the result.
void TFormOptions::ButtonRegionSelectClick()
{
    if (m_testRunning)
        return;
    // Loaded whole, without view sampling, so that the selection works on the picture's own
    // pixels.
    if (!LoadOptionsPicture(true)) {
        Dialogs::ShowMessage(QStringLiteral("Internal Error #1580"));
        return;
    }
    // The region selection gets the options view's bitmap and the dialog itself.
    const int result = Host().ShowRegionSelection(*this, ImageOpt->SaveBitmapToBmp());
    if (result == OptionsHost::NotAvailable)
        Dialogs::ShowMessage(QString::fromUtf8("Die Auswahl des Analysebereichs ist in dieser Version noch nicht "
                                               "verfügbar."));
    else if (result == Mr::Ok)
        ReadSettingsFromControls();
    // Redrawn whatever the outcome, since the selection may have changed the edits.
    FormResize();
    if (CheckAnalysisRegion())
        DrawTestAreaFrame();
}

// ---------------------------------------------------------------------------------------------------------------
// Preview pictures and the test analysis

const TPVImage* TFormOptions::PreviewPicture()
{
    // A picture the host already has is used first, and the dialog's own cache is dropped.
    if (const TPVImage* loaded = Host().LoadedPicture(PicturePath)) {
        m_picture.reset();
        return loaded;
    }
    const QFileInfo info(PicturePath);
    // The cache is reused only when path, size and modification time all match, so a file changed
    // on disk is loaded again.
    if (m_picture && m_picturePath == PicturePath && info.size() == m_pictureSize && info.lastModified() == m_pictureTime)
        return m_picture.get();
    m_picture.reset();
    // A parentless view, made once and kept for every later load.
    if (!m_pictureView)
        m_pictureView = std::make_unique<ImageView>();
    auto picture = std::make_unique<TPVImage>(m_pictureView.get(), 1, PicturePath);
    if (picture->LoadFailed)
        return nullptr;   // loaded again (and reported again) at the next try, as a new load would be
    // The dialog owns the loaded picture until the next load, a host picture or FormClose.
    m_picture = std::move(picture);
    m_picturePath = PicturePath;
    m_pictureSize = info.size();
    m_pictureTime = info.lastModified();
    return m_picture.get();
}

// Makes a preview of the current picture in a view: the whole picture, or sampled to the view's
// size. It returns false with the view emptied when no picture loads.
bool TFormOptions::LoadPreview(std::unique_ptr<TAnalysisImage>& preview, ImageView* view, bool whole)
{
    // Cleared first, so that a failed load leaves an empty view and no preview.
    preview.reset();
    view->SetBitmap(QImage());
    view->SetPartOrigin(std::nullopt);
    if (PicturePath.isEmpty())
        return false;
    const TPVImage* picture = PreviewPicture();
    if (!picture)
        return false;
    // Where the view shows the whole picture: over the whole control, or fitted into it.
    TViewSampling sampling;
    const QSize size(picture->Width, picture->Height);
    FitPlacement p;
    if (!whole) {
        // The test view samples the fitted, centred rectangle; the options view samples over its
        // whole control. A small view with no size keeps the sampling empty and takes the whole
        // picture.
        if (view == ImageOptSmall && PlaceFitted(size, view->size(), p))
            sampling = TViewSampling::Of(size, QRectF(p.offX, p.offY, size.width() / p.s, size.height() / p.s),
                                         view->rect());
        else if (view != ImageOptSmall)
            sampling = TViewSampling::Of(size, view->size(), view->rect());
    }
    // With no sampling the preview holds the picture at full size.
    if (sampling.IsNone()) {
        preview = std::make_unique<TAnalysisImage>(view, 1, *picture);
    } else {
        // The origin is copied before the sampling is moved into the preview.
        const QPoint origin = sampling.Origin;
        preview = std::make_unique<TAnalysisImage>(view, 1, *picture, std::move(sampling));
        view->SetPartOrigin(origin);
    }
    // Recorded so that RemakePreviewsAtShownSize can tell when the view's size has changed.
    if (view == ImageOptSmall)
        m_testViewSize = view->size();
    return !preview->LoadFailed;
}

// Loads the options preview and shows the picture's file data and size in the status bar; nothing
// happens while a test runs.
bool TFormOptions::LoadOptionsPicture(bool whole)
{
    if (m_testRunning)
        return false;
    setCursor(Qt::WaitCursor);
    // A new bitmap shows neither region nor frame until they are drawn again.
    m_regionShown = m_frameShown = false;
    const bool loaded = LoadPreview(OptionsPreview, ImageOpt, whole);
    if (loaded) {
        ShowPictureFileInfo(PicturePath);
        // Example: a picture of 800 by 600 pixels shows "800 x 600" in panel 3.
        SetStatusPanelText(3, QString::number(OptionsPreview->Width) + QStringLiteral(" x ")
                                  + QString::number(OptionsPreview->Height));
    }
    unsetCursor();
    return loaded;
}

// Makes sampled previews again at their view's current size, keeping the region and frame that
// were drawn on the options preview.
void TFormOptions::RemakePreviewsAtShownSize()
{
    // Loading changes bitmaps, which may send resizes back here; m_remaking stops that recursion.
    if (m_testRunning || m_remaking || !m_dialogOpen)
        return;
    const QScopedValueRollback<bool> remaking(m_remaking, true);
    // Only a sampled preview whose bitmap no longer matches its view is remade; a whole-picture
    // preview is scaled by its view anyway.
    if (OptionsPreview && !OptionsPreview->Sampling.IsNone() && ImageOpt->Bitmap().size() != ImageOpt->size()) {
        // Saved, because LoadOptionsPicture clears both flags.
        const bool region = m_regionShown, frame = m_frameShown;
        if (LoadOptionsPicture()) {
            if (region) {
                TAnalysisData* plane = OptionsPreview->GreyPlane.get();
                plane->ClearAnalysisRegion();
                TAnalysisImage::DrawObjectBoundary(plane, ColorBoxInclusion->selected(), OptionsPreview.get(), false);
                m_regionShown = true;
            }
            if (frame)
                DrawTestAreaFrame();
        }
    }
    // The test preview is compared with the size recorded when it was last made.
    if (TestPreview && !TestPreview->Sampling.IsNone() && ImageOptSmall->size() != m_testViewSize)
        LoadPreview(TestPreview, ImageOptSmall, false);
}

void TFormOptions::SetTestState(unsigned char state)
{
    TestState = state;
    UpdateTestControls();
}

bool TFormOptions::LoadTestPicture(bool whole)
{
    if (m_testRunning)
        return false;
    setCursor(Qt::WaitCursor);
    const bool loaded = LoadPreview(TestPreview, ImageOptSmall, whole);
    // State 1 after a load, 0 after a failure.
    SetTestState(loaded ? 1 : 0);
    unsetCursor();
    return loaded;
}

bool TFormOptions::LoadPreviewPictures()
{
    if (m_testRunning)
        return false;
    setCursor(Qt::WaitCursor);
    // The test picture is loaded only when the options picture loaded.
    const bool loaded = LoadOptionsPicture() && LoadTestPicture();
    SetTestState(loaded ? 1 : 0);
    unsetCursor();
    return loaded;
}

void TFormOptions::ShowPictureFileInfo(const QString& fileName)
{
    QString date, size;
    GetFileDateAndSize(fileName, date, size);
    SetStatusPanelText(0, QFileInfo(fileName).fileName());
    SetStatusPanelText(1, date);
    SetStatusPanelText(2, size);
}

// Loads the options preview afresh, fits the regions to it, draws the analysis region's boundary
// and sets SmallAnalysisRegion. It returns false while a test runs, while the dialog is closed or
// without a picture.
bool TFormOptions::CheckAnalysisRegion()
{
    if (m_testRunning)
        return false;
    setCursor(Qt::WaitCursor);
    // The guard restores the cursor on every return below.
    const auto cursor = qScopeGuard([this] { unsetCursor(); });
    if (!m_dialogOpen)
        return false;
    ReadSettingsFromControls();
    // A fresh load gives a clean bitmap to draw the region on.
    if (!LoadOptionsPicture())
        return false;
    // After a reset the members are read again from the corrected edits.
    if (FitRegionsToPicture(QSize(OptionsPreview->Width, OptionsPreview->Height)))
        ReadSettingsFromControls();
    TAnalysisData* plane = OptionsPreview->GreyPlane.get();
    plane->ClearAnalysisRegion();
    TAnalysisImage::DrawObjectBoundary(plane, ColorBoxInclusion->selected(), OptionsPreview.get(), false);
    m_regionShown = true;
    // Example: an 800x600 plane has a tenth of 48000 pixels, so a region of 40000 pixels is small.
    SmallAnalysisRegion = double(plane->Width) * 0.1 * plane->Height > plane->Area();
    return true;
}

// Draws the test area's rectangle in the test colour onto the options preview's bitmap, either
// directly or through the view sampling.
void TFormOptions::DrawTestAreaFrame()
{
    // Nothing is drawn while the test area is switched off.
    if (!CheckBoxActivateTest->isChecked())
        return;
    // The edits are read with messages, so an unreadable value reports itself.
    const auto number = [](const QLineEdit* edit) { return TruncToInt(ParseFloat(edit->text(), true)); };
    const int left = number(EditSmallExclLeft);
    const int width = number(EditSmallWidth);
    const int top = number(EditSmallExclUp);
    const int height = number(EditSmallHeight);
    QImage& bitmap = ImageOpt->Bitmap();
    // Nothing to draw on, or a view without a size to scale the pen by.
    if (!OptionsPreview || bitmap.isNull() || ImageOpt->width() <= 0 || ImageOpt->height() <= 0)
        return;
    // Example: a 1600-pixel-wide picture in a 400-pixel view gives a scale of 4 and a pen 5 pixels
    // wide.
    const double W = OptionsPreview->Width, H = OptionsPreview->Height;
    // Wide enough to stay visible in the reduced display.
    const int penWidth = TruncToInt(std::max(W / ImageOpt->width(), H / ImageOpt->height()) + 1.0);
    // The right and bottom edges are computed in 64 bits, then clamped to half the int range so
    // that QPoint and the painter's translation stay in range.
    const qint64 right = qint64(left) + width, bottom = qint64(top) + height;
    const auto clampInt = [](qint64 v) { return int(std::clamp<qint64>(v, INT_MIN / 2, INT_MAX / 2)); };
    const QPoint corners[] = {{left, top}, {clampInt(right), top}, {clampInt(right), clampInt(bottom)},
                              {left, clampInt(bottom)}, {left, top}};
    const QColor colour = ColorBox::toQColor(ColorBoxTest->selected());
    // The painter is shifted by -origin, so corners given in picture coordinates land on the
    // device.
    const auto drawFrame = [&](QPaintDevice* device, QPoint origin, const QColor& penColour) {
        QPainter painter(device);
        painter.translate(-origin);
        QPen pen(penColour);
        pen.setWidth(penWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawPolyline(corners, 5);
    };
    const TViewSampling& sampling = OptionsPreview->Sampling;
    // Without sampling the bitmap is the picture itself, and the frame is drawn straight onto it.
    if (sampling.IsNone()) {
        drawFrame(&bitmap, QPoint(0, 0), colour);
    } else {
        // The frame as drawn over the picture, within the picture; then the bitmap's pixels that show
        // its pixels.
        const qint64 reach = penWidth / 2 + 2;
        const QRect box = QRect(QPoint(clampInt(std::min<qint64>(left, right) - reach), clampInt(std::min<qint64>(top, bottom) - reach)),
                                QPoint(clampInt(std::max<qint64>(left, right) + reach), clampInt(std::max<qint64>(top, bottom) + reach)))
                          & QRect(0, 0, int(W), int(H));
        if (!box.isEmpty()) {
            // The frame is drawn into an alpha mask; each non-zero pixel is one the pen covered.
            QImage frame(box.size(), QImage::Format_Alpha8);
            frame.fill(0);
            drawFrame(&frame, box.topLeft(), Qt::black);
            const QRgb value = colour.rgb();
            // Columns and Rows give, for each bitmap pixel, the picture column and row it shows;
            // the spans keep only the bitmap pixels inside the box.
            const auto [c0, c1] = sampling.ColumnSpan(box.left(), qint64(box.right()) + 1);
            const auto [r0, r1] = sampling.RowSpan(box.top(), qint64(box.bottom()) + 1);
            // Bounded by the bitmap's size as well, so no scan line past its end is touched.
            for (int j = r0; j < std::min(r1, bitmap.height()); ++j) {
                const uchar* in = frame.constScanLine(sampling.Rows[size_t(j)] - box.top());
                auto* out = reinterpret_cast<QRgb*>(bitmap.scanLine(j));
                for (int i = c0; i < std::min(c1, bitmap.width()); ++i)
                    if (in[sampling.Columns[size_t(i)] - box.left()])
                        out[i] = value;
            }
        }
    }
    // Remembered so that a remake at a new size draws the frame again.
    m_frameShown = true;
    ImageOpt->update();
}

void TFormOptions::ButtonTestStartClick()
{
    if (m_testRunning)
        return;
    // A fresh run starts with its abort flag cleared.
    AbortFlag = 0;
    RunTestAnalysis();
}

void TFormOptions::ButtonTestStopClick()
{
    // Only a request: the run notices the flag at its next check and ends as an abort.
    AbortFlag = 1;
    ButtonTestStop->setEnabled(false);
    Dialogs::ShowMessage(IniReadString(QStringLiteral("FormLanguage.UserAbort"), QStringLiteral("FormLanguage"),
                                       Host().LanguageFile(), QString()));
}

// Runs the test analysis on the test picture within the test area or the margins. It shows the
// results and the cropped picture, and it always restores the region members it overrides.
void TFormOptions::RunTestAnalysis()
{
    if (m_testRunning)
        return;
    // The wait cursor is set before the region check; unsetCursor at the end undoes it in every
    // case.
    setCursor(Qt::WaitCursor);
    // 1. A fresh test preview each time.
    if (m_dialogOpen && CheckAnalysisRegion() && LoadTestPicture(true)) {
        // The region members the run overrides, set back when it ends.
        const std::array<int, 4> margins = ExclMargins;
        const float centerX = CircleCenterX, centerY = CircleCenterY, radius = CircleRadius;
        // From here, handlers, remakes and closing hold back until the run has ended.
        m_testRunning = true;

        // 2.
        SetTestState(2);
        for (QLabel* text : {StaticTextResSize, StaticTextResBright, StaticTextResForm, StaticTextResConv,
                             StaticTextResSizeSingle, StaticTextResBrightSingle, StaticTextResFormSingle,
                             StaticTextResConvSingle})
            text->clear();

        // 3. The region of the test.
        const qint64 W = TestPreview->Width, H = TestPreview->Height;
        const auto number = [](const QLineEdit* edit) { return ParseFloat(edit->text(), true); };
        qint64 left = 0, top = 0, width = 0, height = 0;
        // With the test area on, the circle covers everything from the origin, and the area comes
        // from the edits.
        if (CheckBoxActivateTest->isChecked()) {
            CircleCenterX = 0.0f;
            CircleCenterY = 0.0f;
            CircleRadius = 999999.0f;
            left = TruncToInt(number(EditSmallExclLeft));
            top = TruncToInt(number(EditSmallExclUp));
            width = TruncToInt(number(EditSmallWidth));
            height = TruncToInt(number(EditSmallHeight));
        } else {
            // The margins the analysis itself uses: those of the edits with the border switched on,
            // else 1 each (ReadSettingsFromControls).
            left = ExclMargins[0];
            top = ExclMargins[2];
            // Example: W = 800 with margins of 1 each gives left 1 and width 798.
            width = W - ExclMargins[1] - left;
            height = H - ExclMargins[3] - top;
        }
        // The far margins follow from the area. Example: W = 800, left 10, width 100 gives a right
        // margin of 690.
        const qint64 right = W - left - width, bottom = H - top - height;

        // 4.
        const bool valid = W >= left + width && H >= top + height && height > 0 && top >= 0 && width > 0 && left >= 0;
        // An area outside the picture, empty or with a negative corner, is reported, and no
        // analysis runs.
        if (!valid) {
            LanguageMessage(&TFormLanguage::LabelSmallImageOptionAna);
        } else {
            // The area, now expressed as margins, replaces ExclMargins for the run.
            ExclMargins = {int(left), int(right), int(top), int(bottom)};
            // Kept for ImageOptSmallMouseMove, which maps mouse positions back into the picture.
            m_testLeft = int(left);
            m_testTop = int(top);

            // 5. The start picture, then the analysis with its step pictures.
            DrawTestAreaFrame();
            // The start picture is shown without step pauses; StepWise is set from the checkbox
            // only afterwards.
            TestPreview->GreyPlane->ClearAnalysisRegion();
            TestPreview->StepWise = false;
            TestPreview->Preview = ImageOptSmall;
            TestPreview->ShowAnalysisStep(QString());
            FormResize();
            TestPreview->StepWise = CheckBoxStepWise->isChecked();

            // 6. The test writes thresholds of its own; the main window's stay those of its analysis.
            setCursor(Qt::WaitCursor);
            const QString mainThresholds = std::exchange(TAnalysisImage::ThresholdText, QString());
            // The analysis runs between the two exchanges, so its threshold text goes to
            // m_testThresholdText, and the main analysis's text is put back.
            TestPreview->Analyse();
            m_testThresholdText = std::exchange(TAnalysisImage::ThresholdText, mainThresholds);
            // An aborted run shows no statistics, outlines or crop.
            if (!AbortFlag) {
                // 7.
                ShowTestStatistics();
                // The region boundary first, then the grey plane, then the outlines over it.
                TAnalysisImage::DrawObjectBoundary(TestPreview->GreyPlane.get(), ColorBoxInclusion->selected(),
                                                   TestPreview.get(), false);
                TestPreview->ShowGreyPlane(TestPreview->GreyPlane.get(), true);
                TestPreview->DrawObjectOutlines(TestPreview.get());

                // 8. The test region cut out.
                const int w = int(W - left - right), h = int(H - top - bottom);
                // The crop has the test area's size; the bitmap is drawn shifted so that the
                // area's top left corner lands at 0, 0.
                QImage cropped(w, h, QImage::Format_RGB32);
                cropped.fill(Qt::black);
                {
                    QPainter painter(&cropped);
                    painter.drawImage(-int(left), -int(top), ImageOptSmall->Bitmap());
                }
                // 9. Framed in the test colour.
                {
                    QPainter painter(&cropped);
                    painter.setPen(QPen(ColorBox::toQColor(ColorBoxTest->selected()), 1));
                    // A one-pixel frame on the crop's own edges, in the test colour.
                    const QPoint corners[] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}};
                    painter.drawPolyline(corners, 5);
                }
                // The crop becomes the view's bitmap, and FittedImageView shows it fitted and
                // centred.
                ImageOptSmall->SetBitmap(cropped);
            }
        }

        // 10.
        ExclMargins = margins;
        // Restored whether the run was valid, aborted or finished.
        CircleCenterX = centerX;
        CircleCenterY = centerY;
        CircleRadius = radius;
        m_testRunning = false;
        // State 3 enables Start again and the inspection of single objects by the mouse.
        SetTestState(3);
    }
    // 11.
    Label9->setText(IniReadString(QStringLiteral("FormOptions.Label9.Caption"), QStringLiteral("FormOptions"),
                                  Host().LanguageFile(), QString())
                    + m_testThresholdText);
    unsetCursor();
    FormResize();
    // The progress display is reset to 0 after every call.
    Services::SetProgressPosition(0);
}

// Writes mean and deviation of the four features of all objects into the result texts.
void TFormOptions::ShowTestStatistics()
{
    if (!TestPreview)
        return;
    const TSingleResult& result = *TestPreview->SingleResult;
    using Statistics = bool (TSingleResult::*)(double*, double*, double*) const;
    // Each getter goes with the label it fills.
    const std::pair<Statistics, QLabel*> rows[] = {
        {&TSingleResult::GetStatisticsSize, StaticTextResSize},
        {&TSingleResult::GetStatisticsBrightness, StaticTextResBright},
        {&TSingleResult::GetStatisticsFormFactor, StaticTextResForm},
        {&TSingleResult::GetStatisticsConvexityRatio, StaticTextResConv},
    };
    // A getter that returns false leaves its text as it is, which after a run's clearing means
    // empty.
    for (const auto& [statistics, text] : rows) {
        double mean = 0.0, sd = 0.0, median = 0.0;
        // A single object has no deviation (-1): shown as absent, as in the result grids.
        if ((result.*statistics)(&mean, &sd, &median))
            text->setText(FixedText(mean, 2) + QString::fromUtf8(" ± ") + (sd == -1.0 ? QStringLiteral("-") : FixedText(sd, 2)));
    }
}

// Shows the values of the object under the mouse in the single-object texts; only after a finished
// test, not an aborted one.
void TFormOptions::ImageOptSmallMouseMove(int X, int Y)
{
    if (TestState != 3 || AbortFlag || m_testRunning || !TestPreview)
        return;
    // Each move first resets the texts to "-", so a spot without an object shows dashes.
    for (QLabel* text : {StaticTextResSizeSingle, StaticTextResFormSingle, StaticTextResBrightSingle,
                         StaticTextResConvSingle})
        text->setText(QStringLiteral("-"));
    // The cropped picture is fitted into the control proportionally and centred.
    FitPlacement p;
    // The fitting is that of the cropped bitmap now shown, so the mapping matches what the user
    // sees.
    if (!PlaceFitted(ImageOptSmall->Bitmap().size(), ImageOptSmall->size(), p))
        return;
    // Example: a 100x100 crop in a 400x400 view has s = 0.25 and offset 0; the mouse at 200 gives
    // x = m_testLeft + 50.
    const int x = TruncToInt(m_testLeft + (X - p.offX) * p.s);
    const int y = TruncToInt(m_testTop + (Y - p.offY) * p.s);
    // The object is looked up in the test preview's picture coordinates.
    if (const TResultObject* object = TestPreview->FindObjectAt(x, y)) {
        StaticTextResSizeSingle->setText(FixedText(object->Size, 1));
        StaticTextResFormSingle->setText(FixedText(object->FormFactor, 2));
        StaticTextResBrightSingle->setText(FixedText(object->Brightness, 2));
        StaticTextResConvSingle->setText(FixedText(object->ConvexityRatio, 2));
    }
}

// Formats a value with the given number of digits through FloatToStrGrid, the same function the
// result grids' numbers use.
QString TFormOptions::FixedText(double value, int digits)
{
    return FloatToStrGrid(value, digits, 2);
}
