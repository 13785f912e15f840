// The options dialog shown: opening and closing, the input checks, the dependent controls, the buttons,
// the two previews and the test analysis.
#include "tests/settings/OptionsFixture.h"

#include "analysis/Analysisimage.h"
#include "app/Main.h"
#include "canvas/Regionselectioncore.h"
#include "platform/Components.h"
#include "platform/Dialogs.h"
#include "platform/Services.h"
#include "platform/Widgets.h"
#include "settings/Language.h"
#include "settings/OptionsRegion.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/SystemLocale.h"

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTabWidget>
#include <QToolButton>
#include <cmath>
#include <random>

namespace {

// Discs of grey 200 on black: centre and radius.
struct Disc {
    int x, y, r;
};
constexpr Disc kDiscs[] = {{35, 35, 10}, {100, 45, 14}, {60, 95, 7}, {125, 100, 9}};
constexpr int kDiscGrey = 200;

QImage DiscPicture()
{
    QImage image(160, 130, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kDiscGrey, kDiscGrey, kDiscGrey));
    for (const Disc& d : kDiscs)
        painter.drawEllipse(QPoint(d.x, d.y), d.r, d.r);
    return image;
}

// The pixels of each disc, counted in the picture.
std::vector<int> DiscSizes(const QImage& image)
{
    std::vector<int> sizes;
    for (const Disc& d : kDiscs) {
        int n = 0;
        for (int x = d.x - d.r - 2; x <= d.x + d.r + 2; ++x)
            for (int y = d.y - d.r - 2; y <= d.y + d.r + 2; ++y)
                n += qGray(image.pixel(x, y)) > 128;
        sizes.push_back(n);
    }
    return sizes;
}

QRgb Rgb(int colour)
{
    return ColorBox::toQColor(colour).rgb() | 0xFF000000u;
}

// The colour the options preview shows at a picture pixel: its bitmap may be made at the size shown, so
// the first bitmap pixel that shows the picture pixel.
QRgb PreviewPixel(const TFormOptions& f, int x, int y)
{
    const TViewSampling& s = f.OptionsPreview->Sampling;
    if (s.IsNone())
        return f.ImageOpt->Bitmap().pixel(x, y);
    return f.ImageOpt->Bitmap().pixel(s.ColumnSpan(x, x + 1).first, s.RowSpan(y, y + 1).first);
}

class OptionsDialogTest : public OptionsTest {
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        // The main window's language file, for the texts the dialog reads by key.
        QFile language(programDir.file("PVLang.ini"));
        ASSERT_TRUE(language.open(QIODevice::WriteOnly));
        language.write("[FormLanguage]\nFormLanguage.UserAbort=Abbruch durch den Benutzer\n"
                       "[FormOptions]\nFormOptions.Label9.Caption=\"Schwelle : \"\n");
        language.close();
        options->WorkingOptionsFile = dataDir.file("VXPVC0.ini");
        // Grey as the mean of the channels, as the start-up selects it.
        options->RadioGroupColor->setItemIndex(0);
        options->ReadSettingsFromControls();
        // A fixed threshold between the discs and the background, without step prompts.
        options->ComboBoxThresholdKind->setCurrentIndex(3);
        options->EditThresFixed->setText("128");
        options->CheckBoxStepWise->setChecked(false);
        AbortFlag = 0;
    }
    void TearDown() override
    {
        Services::SetPumpHandler({});
        if (options)
            options->hide();
        OptionsTest::TearDown();
    }

    // Opens the dialog on the disc picture.
    void Open()
    {
        options->PicturePath = Picture("discs.png", DiscPicture());
        options->show();
        ASSERT_TRUE(options->isVisible());
        ASSERT_EQ(options->TestState, 1);
    }

    // The control position over a picture position of the cropped test preview.
    QPoint ControlPoint(double x, double y) const
    {
        const QSize picture = options->ImageOptSmall->Bitmap().size();
        const QSize control = options->ImageOptSmall->size();
        const double s = std::max(double(picture.width()) / control.width(), double(picture.height()) / control.height());
        const int offX = int((control.width() - picture.width() / s) * 0.5);
        const int offY = int((control.height() - picture.height() / s) * 0.5);
        return QPoint(int(std::lround(offX + x / s)), int(std::lround(offY + y / s)));
    }

    std::vector<QLabel*> SingleTexts() const
    {
        return {options->StaticTextResSizeSingle, options->StaticTextResBrightSingle,
                options->StaticTextResFormSingle, options->StaticTextResConvSingle};
    }
};

// ---------------------------------------------------------------------------------------------------------------
// The input check

TEST_F(OptionsDialogTest, InputCheckTable)
{
    struct Case {
        const char* edit;
        const char* text;
        bool visible;
        bool units;                 // CheckBoxUseUnit (enables EditMeasure)
        QStringList messages;       // parts of the boxes shown, in order
        const char* after;          // the edit's text afterwards
        const char* sheet;          // the sheet in front afterwards (visible only)
        bool result;
        const char* laterEdit = nullptr;   // a second faulty edit, checked later in the table
        const char* laterText = nullptr;
    };
    const QString noFloat = "Keine gültige Gleitkommazahl";
    const QString scale = "Der Maßstab (Pixel pro Einheit) muss eine Zahl größer als 0 sein!";
    const Case cases[] = {
        {"EditMedianBackground", "abc", true, false, {noFloat, "Median Hintergrund darf nicht negativ"}, "0",
         "TabSheetAnalysisI", false},
        {"EditMedianBackground", "abc", false, false, {noFloat, "Median Hintergrund darf nicht negativ"}, "0", "",
         true},
        // Hidden, a corrected row does not end the check: the later rows are still checked.
        {"EditMedianBackground", "-1", false, false,
         {"Median Hintergrund darf nicht negativ", "Minimum Helligkeit muss kleiner"}, "0", "", false, "EditMinBright",
         "255"},
        {"EditMedian", "-2", true, false, {"Median Hintergrund darf nicht negativ"}, "0", "TabSheetAnalysisI", false},
        {"EditThresFixed", "300", true, false, {"Relative Schwelle Kolonie darf nicht negativ"}, "0",
         "TabSheetAnalysisI", false},
        {"EditRelThresForm", "-0.5", true, false, {}, "0", "TabSheetAnalysisI", false},
        {"EditWaterShedPercentile", "1.5", true, false, {"nur Werte zwischen 0  und 1"}, "1.0", "TabSheetWaterShed",
         false},
        {"EditConvexity", "1.5", true, false, {}, "1.5", "TabSheetWaterShed", false},
        {"EditConvexity", "1.5", false, false, {}, "1.5", "", false},
        {"EditMinBright", "255", true, false, {"Minimum Helligkeit muss kleiner"}, "255", "TabSheetAnalysisII", false},
        {"EditMinFormFaktor", "1", true, false, {"Minimum Formfaktor muss kleiner"}, "1", "TabSheetAnalysisII", false},
        {"EditMaxSize", "0", true, false, {"Minimum Größe muss kleiner"}, "0", "TabSheetAnalysisII", false},
        {"EditExclDiam", "-1", false, false, {"Ausschluss Durchmesser darf nicht negativ"}, "-1", "", false},
        // The region values: the sheet with the region selection comes to the front, not their hidden one.
        {"EditExclDiam", "abc", true, false, {noFloat, "Ausschluss Durchmesser darf nicht negativ"}, "abc",
         "TabSheetExclusion", false},
        {"EditExclLeft", "abc", true, false, {"Ränder des Ausschlusses müssen ganze Zahlen ab 0 sein"}, "abc",
         "TabSheetExclusion", false},
        {"EditExclDown", "5.7", false, false, {"Ränder des Ausschlusses"}, "5.7", "", false},
        {"EditExclRight", "-2", true, false, {"Ränder des Ausschlusses"}, "-2", "TabSheetExclusion", false},
        // The scale: skipped while its edit is disabled; enabled, anything but a number above 0 is
        // refused with one message that names the field, and left as it is (hidden too).
        {"EditMeasure", "", true, false, {}, "", "TabSheetColor", true},
        {"EditMeasure", "", true, true, {scale}, "", "TabSheetMeasure", false},
        {"EditMeasure", "abc", true, true, {scale}, "abc", "TabSheetMeasure", false},
        {"EditMeasure", "0", true, true, {scale}, "0", "TabSheetMeasure", false},
        {"EditMeasure", "0,00", true, true, {scale}, "0,00", "TabSheetMeasure", false},
        {"EditMeasure", "-3", false, true, {scale}, "-3", "", false},
        {"EditMeasure", "2,5", true, true, {}, "2,5", "TabSheetColor", true},
        {"EditMeasure", "0,0001", true, true, {}, "0,0001", "TabSheetColor", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " = \"" + c.text + "\"" + (c.visible ? " shown" : " hidden"));
        TFormOptions form;
        if (c.visible) {
            form.show();
            form.PageControl1->setCurrentWidget(form.TabSheetColor);
        }
        form.EditMeasure->setText("");
        form.CheckBoxUseUnit->setChecked(c.units);
        auto* edit = ComponentList::Of(&form).get<QLineEdit>(c.edit);
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromUtf8(c.text));
        if (c.laterEdit)
            ComponentList::Of(&form).get<QLineEdit>(c.laterEdit)->setText(QString::fromUtf8(c.laterText));
        ScriptedDialogs dialogs;
        for (const QString& m : c.messages)
            dialogs.expectBox(m);
        EXPECT_EQ(form.ValidateOptionInputs(), c.result);
        // A correction shows the window's decimal separator; a text left alone stays as typed.
        const QString after = QString::fromUtf8(c.after);
        EXPECT_EQ(edit->text(),
                  after == QString::fromUtf8(c.text) ? after : QString(after).replace(u'.', QLocale().decimalPoint()));
        if (c.visible) {
            EXPECT_EQ(form.PageControl1->currentWidget()->objectName(), c.sheet);
            if (QString(c.sheet) == "TabSheetExclusion") {
                EXPECT_EQ(form.focusWidget(), form.ButtonRegionSelect);
            }
        }
        form.hide();
    }
}

TEST_F(OptionsDialogTest, LeavingAnEditChecksTheInputs)
{
    options->show();
    QApplication::setActiveWindow(options.get());
    options->PageControl1->setCurrentWidget(options->TabSheetAnalysisI);
    options->EditMedianBackground->setFocus();
    ASSERT_TRUE(options->EditMedianBackground->hasFocus());
    options->EditMedianBackground->setText("-1");
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("Median Hintergrund darf nicht negativ sein!");
        options->EditMeanFilter->setFocus();
    }
    EXPECT_EQ(options->EditMedianBackground->text(), "0");
    EXPECT_TRUE(options->EditMedianBackground->hasFocus()) << "back on the faulty edit";

    // A scale still missing: leaving its edit for another one says so, leaving it for the scale button
    // (whose window fills it in) does not.
    options->PageControl1->setCurrentWidget(options->TabSheetMeasure);
    options->CheckBoxUseUnit->setChecked(true);
    options->EditMeasure->setText("");
    options->EditMeasure->setFocus();
    {
        ScriptedDialogs dialogs;
        options->ButtonMeasure->setFocus();
    }
    EXPECT_TRUE(options->ButtonMeasure->hasFocus());
    options->EditMeasure->setFocus();
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("Der Maßstab (Pixel pro Einheit) muss eine Zahl größer als 0 sein!");
        options->ComboBoxMeasureUnit->setFocus();
    }
    EXPECT_TRUE(options->EditMeasure->hasFocus());
    options->EditMeasure->setText("2");

    // Leaving the result sheet checks the extensions.
    options->PageControl1->setCurrentWidget(options->TabSheetResultSaving);
    options->RadioGroupSaveKind->setItemIndex(1);
    options->EditResultFile->setText("/daten/ergebnis.txt");
    options->EditResultFile->setFocus();
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("als Excel gespeichert werden. Die ausgewählte Ergebnisdatei hat jedoch die Endung .txt");
        options->ShowControlPage(options->EditMedianBackground);
    }
    // Not on the way out.
    options->ShowControlPage(options->EditResultFile);
    {
        ScriptedDialogs dialogs;
        options->BitBtnCancel->setFocus();
    }
}

// A field that holds no valid number never holds the user: the press on "Abbrechen", on the switch that
// turns the field off or on another page's tab goes through without a message (real clicks, which move the
// focus as they do for a user); Escape closes. Only OK checks.
TEST_F(OptionsDialogTest, LeavingAFieldForTheWayOutItsSwitchOrAnotherPageShowsNoMessage)
{
    TFormOptions& f = *options;
    const QString scale = QString::fromUtf8("Der Maßstab (Pixel pro Einheit) muss eine Zahl größer als 0 sein!");
    // A check box is pressed on its square, as a user does (the middle of a wide box is past its text).
    const auto clickBox = [](QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); };
    const auto clickTab = [&](QWidget* sheet) {
        QTabBar* bar = f.PageControl1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(f.PageControl1->indexOf(sheet)).center());
    };
    // Units on with the scale empty, confirmed: the one message, and the focus on the scale field.
    const auto refusedScale = [&] {
        Open();
        QApplication::setActiveWindow(options.get());
        f.CheckBoxUseUnit->setChecked(true);
        f.EditMeasure->setText("");
        ScriptedDialogs dialogs;
        dialogs.expectBox(scale);
        QTest::mouseClick(f.BitBtnOk, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(f.EditMeasure->hasFocus());
    };

    enum class Way { Cancel, Escape, Switch, Tab, OtherField };
    const std::pair<Way, const char*> ways[] = {{Way::Cancel, "Abbrechen"},
                                                {Way::Escape, "Escape"},
                                                {Way::Switch, "the units box"},
                                                {Way::Tab, "other tabs"},
                                                {Way::OtherField, "a field of the page"}};
    for (const auto& [way, name] : ways) {
        SCOPED_TRACE(name);
        refusedScale();
        ScriptedDialogs dialogs;
        switch (way) {
        case Way::Cancel:
            QTest::mouseClick(f.BitBtnCancel, Qt::LeftButton);
            EXPECT_FALSE(f.isVisible()) << "one press closes";
            EXPECT_FALSE(f.CheckBoxUseUnit->isChecked()) << "the options as they were";
            break;
        case Way::Escape:
            QTest::keyClick(f.EditMeasure, Qt::Key_Escape);
            EXPECT_FALSE(f.isVisible());
            break;
        case Way::Switch:
            clickBox(f.CheckBoxUseUnit);
            EXPECT_FALSE(f.CheckBoxUseUnit->isChecked()) << "the click switched units off";
            EXPECT_FALSE(f.EditMeasure->isEnabled());
            QTest::mouseClick(f.BitBtnOk, Qt::LeftButton);
            EXPECT_FALSE(f.isVisible()) << "without units the empty scale is no fault";
            break;
        case Way::Tab:
            clickTab(f.TabSheetColor);
            EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheetColor);
            clickTab(f.TabSheetAnalysisII);
            EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheetAnalysisII);
            // OK still checks, and brings the field's page back.
            dialogs.expectBox(scale);
            QTest::mouseClick(f.BitBtnOk, Qt::LeftButton);
            EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheetMeasure);
            QTest::mouseClick(f.BitBtnCancel, Qt::LeftButton);
            EXPECT_FALSE(f.isVisible());
            break;
        case Way::OtherField:
            // Another field of its own page: the check of the field, as ever.
            dialogs.expectBox(scale);
            f.ComboBoxMeasureUnit->setFocus(Qt::TabFocusReason);
            EXPECT_TRUE(f.EditMeasure->hasFocus());
            f.reject();
            break;
        }
        EXPECT_EQ(dialogs.pending(), 0);
    }

    // The same for the other switches and their fields: a faulty threshold field left for the threshold
    // kind, a histogram bound for the automatic bounds.
    Open();
    QApplication::setActiveWindow(options.get());
    f.ShowControlPage(f.EditConvexity);
    f.CheckBoxSeparation->setChecked(true);
    f.CheckBoxConvexity->setChecked(true);
    f.EditConvexity->setText("1,5");
    f.ShowControlPage(f.EditConvexity);
    {
        ScriptedDialogs dialogs;
        clickBox(f.CheckBoxConvexity);
        EXPECT_FALSE(f.CheckBoxConvexity->isChecked());
    }
    f.CheckBoxAutoMinMax->setChecked(false);
    f.ShowControlPage(f.LabeledEditHistogramMin->edit());
    f.LabeledEditHistogramMin->setText("50");
    f.LabeledEditHistogramMax->setText("5");
    {
        ScriptedDialogs dialogs;
        clickBox(f.CheckBoxAutoMinMax);
        EXPECT_TRUE(f.CheckBoxAutoMinMax->isChecked());
    }
    f.reject();
}

TEST_F(OptionsDialogTest, ResultFileExtensionsTable)
{
    struct Case {
        int kind;
        const char* file;
        bool detail;
        const char* detailFile;
        bool result;
        const char* message;   // part of the one box, or null for none
    };
    const Case cases[] = {
        {0, "/d/ergebnis.txt", false, "", true, nullptr},
        {0, "C:\\Daten\\ERGEBNIS.TXT", false, "", true, nullptr},
        {1, "/d/ergebnis.xls", false, "/d/x.txt", true, nullptr},
        // The workbook written is an .xlsx file: its own extension is right for the Excel kind.
        {1, "/d/ergebnis.xlsx", true, "/d/detail.XLSX", true, nullptr},
        {0, "/d/ergebnis.xlsx", false, "", false, "Endung .xlsx ."},
        {1, "/d/ergebnis.txt", false, "", false, "als Excel gespeichert werden. Die ausgewählte Ergebnisdatei hat "
                                                 "jedoch die Endung .txt ."},
        {0, "/d/ergebnis", false, "", false, "als Text gespeichert werden. Die ausgewählte Ergebnisdatei hat jedoch "
                                             "die Endung  ."},
        {0, "/d.txt/ergebnis", false, "", false, "Endung  ."},
        {0, "", false, "", false, nullptr},
        {0, "/d/e.txt", true, "/d/detail.xls", false, "Endung .xls ."},
        {0, "/d/e.txt", true, "", false, nullptr},
        {0, "/d/e.txt", true, "/d/detail.Txt", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.detailFile);
        options->RadioGroupSaveKind->setItemIndex(c.kind);
        options->EditResultFile->setText(QString::fromUtf8(c.file));
        options->EditResultFileDetail->setText(QString::fromUtf8(c.detailFile));
        {
            // Checking the box with a detail file given opens no chooser.
            const QSignalBlocker block(options->CheckBoxResultDetail);
            options->CheckBoxResultDetail->setChecked(c.detail);
        }
        ScriptedDialogs dialogs;
        if (c.message)
            dialogs.expectBox(QString::fromUtf8(c.message));
        EXPECT_EQ(options->CheckResultFileExtensions(), c.result);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Dependent controls, histogram inputs, buttons

TEST_F(OptionsDialogTest, ControlsFollowTheirBoxes)
{
    struct Rule {
        std::function<void(bool)> set;
        std::vector<QWidget*> dependents;
        bool enabledWhenOn;
    };
    TFormOptions& f = *options;
    f.CheckBoxConvexity->setChecked(true);
    f.CheckBoxArea->setChecked(true);
    f.CheckBoxForm->setChecked(true);
    const Rule rules[] = {
        {[&](bool on) { f.ComboBoxThresholdKind->setCurrentIndex(on ? 3 : 1); },
         {f.LabelThresFixed, f.EditThresFixed}, true},
        {[&](bool on) { f.ComboBoxThresholdKind->setCurrentIndex(on ? 3 : 1); },
         {f.LabelThresObject, f.EditRelThresCol}, false},
        {[&](bool on) { f.CheckBoxExclFormPre->setChecked(on); },
         {f.EditRelThresForm, f.EditFormExcl, f.CheckBoxExclFormLower, f.LabelRelThresForm, f.LabelFormExcl,
          f.LabelCheckBoxExclFormLower},
         true},
        {[&](bool on) { f.CheckBoxSeparation->setChecked(on); },
         {f.GroupBoxSeparationRegion, f.GroupBoxExclusion, f.EditWaterShedPercentile, f.RadioButtonExactWS,
          f.RadioButtonFastWS, f.CheckBoxConvexity, f.CheckBoxArea, f.CheckBoxForm, f.EditConvexity,
          f.EditAreaExclusion, f.EditFormExclusion, f.LabelEditPercentile},
         true},
        // The scale's label goes with its edit, so that an edit in use never sits beside a greyed label.
        {[&](bool on) { f.CheckBoxUseUnit->setChecked(on); },
         {f.ComboBoxMeasureUnit, f.EditMeasure, f.ButtonMeasure, f.LabelMeasure}, true},
        {[&](bool on) { f.CheckBoxAutoMinMax->setChecked(on); },
         {f.LabeledEditHistogramMin, f.LabeledEditHistogramMax, f.LabeledEditHistogramNumber}, false},
    };
    for (size_t i = 0; i < std::size(rules); ++i) {
        for (const bool on : {true, false, true}) {
            rules[i].set(on);
            for (QWidget* w : rules[i].dependents)
                EXPECT_EQ(w->isEnabled(), on == rules[i].enabledWhenOn)
                    << "rule " << i << ", " << w->objectName().toStdString() << (on ? " on" : " off");
        }
    }
    // With separation on, each limit edit follows its own box.
    f.CheckBoxArea->setChecked(false);
    EXPECT_FALSE(f.EditAreaExclusion->isEnabled());
    EXPECT_TRUE(f.EditFormExclusion->isEnabled());

    // Detail results without a detail file: the chooser opens; cancelled, the edit stays empty.
    ScriptedDialogs dialogs;
    dialogs.expectSave("/d/detail.txt").expectSave("");
    f.CheckBoxResultDetail->setChecked(true);
    EXPECT_EQ(f.EditResultFileDetail->text(), "/d/detail.txt");
    f.CheckBoxResultDetail->setChecked(false);
    f.CheckBoxResultDetail->setChecked(true);   // a detail file is there: no chooser
    f.EditResultFileDetail->clear();
    f.RadioGroupSaveKind->setItemIndex(1);
    f.CheckBoxResultDetail->setChecked(false);
    f.CheckBoxResultDetail->setChecked(true);
    EXPECT_EQ(dialogs.fileRequests().back().defaultExt, "xlsx");
    EXPECT_EQ(f.EditResultFileDetail->text(), "");
}

TEST_F(OptionsDialogTest, FileChoosersAndFeatureButtons)
{
    TFormOptions& f = *options;
    struct Case {
        QToolButton* button;
        QLineEdit* edit;
        int kind;              // RadioGroupSaveKind
        const char* chosen;    // "" = cancelled
        const char* defaultExt;
        const char* after;
    };
    const Case cases[] = {
        {f.SpeedButton1, f.EditResultFile, 0, "/d/ergebnis.txt", "txt", "/d/ergebnis.txt"},
        {f.SpeedButton1, f.EditResultFile, 1, "/d/ergebnis.xlsx", "xlsx", "/d/ergebnis.xlsx"},
        {f.SpeedButton1, f.EditResultFile, 0, "", "txt", "/d/ergebnis.xlsx"},
        {f.SpeedButton2, f.EditResultFileDetail, 1, "/d/detail.xlsx", "xlsx", "/d/detail.xlsx"},
        {f.SpeedButton3, f.EditPrintFile, 1, "/d/bericht.lst", "lst", "/d/bericht.lst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString() + " " + c.chosen);
        f.RadioGroupSaveKind->setItemIndex(c.kind);
        ScriptedDialogs dialogs;
        dialogs.expectSave(QString::fromUtf8(c.chosen));
        c.button->click();
        ASSERT_EQ(dialogs.fileRequests().size(), 1u);
        EXPECT_EQ(dialogs.fileRequests()[0].defaultExt, c.defaultExt);
        EXPECT_EQ(c.edit->text(), c.after);
    }
    {
        // No save kind: an internal error and no chooser.
        f.RadioGroupSaveKind->setItemIndex(-1);
        ScriptedDialogs dialogs;
        dialogs.expectBox("Internal error: Wrong RadioGroupSaveKind->ItemIndex: -1");
        f.SpeedButton1->click();
        EXPECT_TRUE(dialogs.fileRequests().empty());
        EXPECT_EQ(f.EditResultFile->text(), "/d/ergebnis.xlsx");
    }

    f.ButtonReleaseAll->click();
    for (int i = 0; i < f.CheckListResults->count(); ++i)
        EXPECT_FALSE(f.CheckListResults->checked(i)) << i;
    f.ButtonSelectAll->click();
    for (int i = 0; i < f.CheckListResults->count(); ++i)
        EXPECT_TRUE(f.CheckListResults->checked(i)) << i;
}

TEST_F(OptionsDialogTest, HistogramInputs)
{
    TFormOptions& f = *options;
    // Automatic bounds whatever the edits hold.
    f.LabeledEditHistogramNumber->setText("12");
    f.CheckBoxAutoMinMax->setChecked(true);
    EXPECT_EQ(f.HistogramMin, TFormOptions::NoNumber);
    EXPECT_EQ(f.HistogramMax, TFormOptions::NoNumber);
    EXPECT_EQ(f.HistogramClasses, 8);

    f.CheckBoxAutoMinMax->setChecked(false);
    EXPECT_EQ(f.HistogramClasses, 12);
    f.LabeledEditHistogramMin->setText("5,5");
    f.LabeledEditHistogramMax->setText("5.5");
    f.LabeledEditHistogramNumberChange(f.LabeledEditHistogramMax);   // equal bounds pass
    EXPECT_EQ(f.HistogramMin, 5.5);
    EXPECT_EQ(f.HistogramMax, 5.5);

    f.show();
    f.PageControl1->setCurrentWidget(f.TabSheetColor);
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("Das Minimum muss kleiner als das Maximum sein!");
        f.LabeledEditHistogramMin->setText("7");
        f.LabeledEditHistogramNumberChange(f.LabeledEditHistogramMin);
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheetHistogramm);
    }
    {
        // Empty bounds become 0 and 100; classes that are no number give 8, reported once per change.
        ScriptedDialogs dialogs;
        dialogs.expectBox("Keine gültige Gleitkommazahl");
        f.LabeledEditHistogramMin->setText("");
        f.LabeledEditHistogramMax->setText("");
        f.LabeledEditHistogramNumber->setText("viele");
    }
    EXPECT_EQ(f.LabeledEditHistogramMin->text(), "0");
    EXPECT_EQ(f.LabeledEditHistogramMax->text(), "100");
    EXPECT_EQ(f.HistogramMin, 0.0);
    EXPECT_EQ(f.HistogramMax, 100.0);
    EXPECT_EQ(f.HistogramClasses, 8);
}

TEST_F(OptionsDialogTest, ColourButtonsSetPanelAndMember)
{
    using Member = int TFormOptions::TColours::*;
    TFormOptions& f = *options;
    const struct {
        QPushButton* button;
        Panel* panel;
        Member member;
    } targets[] = {{f.ButtonColorIncl, f.PanelButtonColorIncl, &TFormOptions::TColours::ColorAutoIncl},
                   {f.ButtonColorManualIncl, f.PanelButtonColorManualIncl, &TFormOptions::TColours::ColorManualIncl},
                   {f.ButtonColorManualExcl, f.PanelButtonColorManualExcl, &TFormOptions::TColours::ColorManualExcl},
                   {f.ButtonColorExclAna, f.PanelButtonColorExclAna, &TFormOptions::TColours::ColorAutoExcl},
                   {f.ButtonColorShape, f.PanelButtonColorShape, &TFormOptions::TColours::ColorShape}};
    const Member all[] = {&TFormOptions::TColours::ColorAutoIncl, &TFormOptions::TColours::ColorManualIncl,
                          &TFormOptions::TColours::ColorManualExcl, &TFormOptions::TColours::ColorExcl,
                          &TFormOptions::TColours::ColorAutoExcl, &TFormOptions::TColours::ColorShape};
    int colour = 0x102030;
    for (const auto& t : targets) {
        SCOPED_TRACE(t.button->objectName().toStdString());
        const TFormOptions::TColours before = f.Colours;
        ScriptedDialogs dialogs;
        dialogs.expectColor(false).expectColor(true, ++colour);
        t.button->click();   // cancelled: nothing changes
        for (const Member m : all)
            EXPECT_EQ(f.Colours.*m, before.*m);
        t.button->click();
        EXPECT_EQ(f.Colours.*t.member, colour);
        EXPECT_EQ(ColorBox::fromQColor(t.panel->color()), colour);
        for (const Member m : all) {
            if (m != t.member) {
                EXPECT_EQ(f.Colours.*m, before.*m);
            }
        }
    }
}

TEST_F(OptionsDialogTest, ScaleButtonUsesTheScaleWindow)
{
    TFormOptions& f = *options;
    f.CheckBoxUseUnit->setChecked(true);
    f.EditMeasure->setText("3.5");
    f.ComboBoxMeasureUnit->setCurrentIndex(-1);
    f.PicturePath = "/bilder/probe.png";
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("noch nicht verfügbar");
        f.ButtonMeasure->click();
        EXPECT_EQ(f.EditMeasure->text(), "3.5");
    }
    QString seenPicture, seenMeasure;
    int seenUnit = -2;
    int answer = Mr::Cancel;
    host.scaleWindow = [&](const QString& picture, QString& measure, int& unit) {
        seenPicture = picture;
        seenMeasure = measure;
        seenUnit = unit;
        measure = "12.25";
        unit = 4;
        return answer;
    };
    f.ButtonMeasure->click();
    EXPECT_EQ(seenPicture, "/bilder/probe.png");
    EXPECT_EQ(seenMeasure, "3.5");
    EXPECT_EQ(seenUnit, 0) << "no unit selected: the first one";
    EXPECT_EQ(f.EditMeasure->text(), "3.5") << "cancelled";
    answer = Mr::Ok;
    f.ButtonMeasure->click();
    EXPECT_EQ(f.EditMeasure->text(), "12.25");
    EXPECT_EQ(f.ComboBoxMeasureUnit->currentIndex(), 4);
}

TEST_F(OptionsDialogTest, RegionButtonUsesTheRegionSelection)
{
    TFormOptions& f = *options;
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("Internal Error #1580");
        f.ButtonRegionSelect->click();   // no picture
    }
    Open();
    {
        // A host without the dialog.
        host.regionSelection = [](TFormOptions&, const QByteArray&) { return int(OptionsHost::NotAvailable); };
        ScriptedDialogs dialogs;
        dialogs.expectBox("noch nicht verfügbar");
        f.ButtonRegionSelect->click();
    }
    QSize shown;
    host.regionSelection = [&](TFormOptions& options, const QByteArray& picture) {
        shown = ImageFromBmp(picture).size();
        options.EditExclLeft->setText("7");
        options.CheckBoxActivateBorder->setChecked(true);
        options.EditSmallExclLeft->setText("20");
        options.CheckBoxActivateTest->setChecked(true);
        return Mr::Ok;
    };
    f.ButtonRegionSelect->click();
    EXPECT_EQ(shown, QSize(160, 130));
    EXPECT_EQ(f.ExclMargins[0], 7) << "the settings follow the region selection";
    // The test-area frame is drawn on the options preview: left edge at x = 20.
    EXPECT_EQ(PreviewPixel(f, 20, 60), Rgb(f.ColorBoxTest->selected()));
}

TEST_F(OptionsDialogTest, RegionSelectionDialogTakesTheValuesAndGivesThemBackOnOk)
{
    // The host's default opens the dialog.
    TFormOptions& f = *options;
    Open();
    f.EditExclX->setText("80");
    f.EditExclY->setText("65");
    f.EditExclDiam->setText("60");
    f.CheckBoxActivateCircle->setChecked(true);
    f.CheckBoxActivateBorder->setChecked(true);   // margins 1
    f.ColorBoxInclusion->setSelected(0x00FFFF);

    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        ScriptedDialogs dialogs;
        dialogs.expectModal([&](QObject* form) {
            auto* d = qobject_cast<TFormRegionSelection*>(form);
            EXPECT_NE(d, nullptr);
            if (!d)
                return int(Mr::Cancel);
            EXPECT_EQ(d->parent(), &f);
            EXPECT_EQ(QSize(d->PictureWidth, d->PictureHeight), QSize(160, 130));
            // The values in, and the shapes made from them.
            EXPECT_EQ(d->EditInclDiameter->text() + d->EditInclCenterX->text() + d->EditInclCenterY->text(), "608065");
            EXPECT_EQ(d->EditExclLeft->text() + d->EditExclTop->text() + d->EditExclRight->text() +
                          d->EditExclBottom->text(),
                      "1111");
            EXPECT_EQ(d->EditTestAreaLeft->text() + d->EditTestAreaTop->text() + d->EditTestAreaWidth->text() + "," +
                          d->EditTestAreaHeight->text(),
                      "1010100,100");
            EXPECT_TRUE(d->CheckBoxInclusion->isChecked() && d->CheckBoxExclusion->isChecked());
            EXPECT_FALSE(d->CheckBoxTestArea->isChecked());
            EXPECT_EQ(d->ColorBoxTestArea->selected(), f.ColorBoxTest->selected());
            TMyShape* circle = d->RegionShape("Inclusion");
            TMyShape* frame = d->RegionShape("Exclusion");
            EXPECT_EQ(d->RegionShape("TestArea"), nullptr);
            if (!circle || !frame)
                return int(Mr::Cancel);
            EXPECT_EQ(circle->GetTopLeft(), MakeMyPoint(50, 35));
            EXPECT_EQ(circle->GetBottomRight(), MakeMyPoint(110, 95));
            EXPECT_EQ(circle->Pen().Color, 0x00FFFF);
            EXPECT_EQ(frame->GetBottomRight(), MakeMyPoint(159, 129));

            d->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
            TMyCAD* cad = d->MyCADSelection;
            const auto move = [&](QPoint p) {
                QMouseEvent e(QEvent::MouseMove, QPointF(p), cad->mapToGlobal(QPointF(p)), Qt::NoButton,
                              Qt::LeftButton, {});
                QApplication::sendEvent(cad, &e);
            };
            const auto drag = [&](QPoint from, QPoint to) {
                QTest::mousePress(cad, Qt::LeftButton, {}, from);
                move((from + to) / 2);
                move(to);
                QTest::mouseRelease(cad, Qt::LeftButton, {}, to);
            };
            // A click selects the frame on top; a second one reaches the circle inside it.
            QTest::mouseClick(cad, Qt::LeftButton, {}, QPoint(80, 65));
            QTest::mouseClick(cad, Qt::LeftButton, {}, QPoint(80, 65));
            EXPECT_EQ(cad->Selection(), std::vector<TMyShape*>{circle});
            // The circle dragged by (20, 10), then its bottom-right corner by (10, 4): it stays a circle.
            drag(QPoint(80, 65), QPoint(100, 75));
            drag(QPoint(130, 105), QPoint(140, 109));
            EXPECT_EQ(circle->GetTopLeft(), MakeMyPoint(70, 45));
            EXPECT_EQ(circle->GetBottomRight(), MakeMyPoint(140, 115));
            // The refresh of the edits that the gestures started, run now rather than waited for.
            EXPECT_TRUE(d->TimerRefresh->isActive());
            d->TimerRefreshTimer();
            EXPECT_EQ(d->EditInclDiameter->text() + "," + d->EditInclCenterX->text() + "," + d->EditInclCenterY->text(),
                      "70,105,80");
            (ok ? d->BitBtnOk : d->BitBtn1)->click();
            return int(ok ? Mr::Ok : Mr::Cancel);
        });
        f.ButtonRegionSelect->click();
        EXPECT_EQ(dialogs.pending(), 0);
        const QString circle = f.EditExclDiam->text() + "," + f.EditExclX->text() + "," + f.EditExclY->text();
        EXPECT_EQ(circle, ok ? "70,105,80" : "60,80,65");
        EXPECT_EQ(f.CircleCenterX, ok ? 105.0f : 80.0f);
        EXPECT_EQ(f.CircleRadius, ok ? 35.0f : 30.0f);
        EXPECT_EQ(f.EditExclLeft->text(), "1");
        EXPECT_TRUE(f.CheckBoxActivateCircle->isChecked() && f.CheckBoxActivateBorder->isChecked());
        EXPECT_FALSE(f.CheckBoxActivateTest->isChecked());
        EXPECT_EQ(f.ColorBoxInclusion->selected(), 0x00FFFF);
    }
}

TEST_F(OptionsDialogTest, ARegionPictureThatCannotBeReadOpensNoDialogAndChangesNothing)
{
    Open();
    ScriptedDialogs dialogs;
    dialogs.expectBox("kann nicht gelesen werden");
    EXPECT_EQ(ShowRegionSelectionDialog(*options, QByteArray("no picture"), QString()), Mr::Cancel);
    EXPECT_EQ(options->EditExclDiam->text(), "100");
}

TEST_F(OptionsDialogTest, TheRegionSelectionIsTranslatedFromTheHostsLanguageFile)
{
    struct EnglishHost : OptionsHost {
        QString LanguageFile() const override { return QStringLiteral(PELVANE_SOURCE_DIR "/resources/PVLang.ini"); }
    } english;
    Open();
    ScriptedDialogs dialogs;
    QString title;
    dialogs.expectModal([&](QObject* form) {
        title = qobject_cast<QWidget*>(form)->windowTitle() + "/" + form->metaObject()->className();
        return int(Mr::Cancel);
    });
    EXPECT_EQ(english.ShowRegionSelection(*options, options->ImageOpt->SaveBitmapToBmp()), Mr::Cancel);
    EXPECT_EQ(title, "Region selection/TFormRegionSelection");
}

// ---------------------------------------------------------------------------------------------------------------
// Opening and closing

TEST_F(OptionsDialogTest, CancelRestoresEveryControlTheMarkAndTheMembers)
{
    for (const bool modifiedBefore : {true, false}) {
        SCOPED_TRACE(modifiedBefore ? "modified before" : "saved before");
        options->SetOptionsModified(modifiedBefore);
        options->ReadSettingsFromControls();
        const double measure = options->Measure;
        const double histogramMax = options->HistogramMax;
        Open();
        const QString before = State();
        ASSERT_TRUE(QFileInfo::exists(options->WorkingOptionsFile));

        TFormOptions& f = *options;
        ScriptedDialogs dialogs;
        dialogs.expectColor(true, 0x123456).expectSave("/d/detail.txt");
        f.EditMedianBackground->setText("5");
        f.CheckBoxInvertImage->setChecked(true);
        f.RadioGroupColor->setItemIndex(2);
        f.ComboBoxThresholdKind->setCurrentIndex(1);
        f.CheckListResults->setChecked(3, false);
        f.ColorBoxTest->setSelected(0x00FFFF);
        f.ButtonColorShape->click();
        f.CheckBoxResultDetail->setChecked(true);
        f.RadioGroupSaveKind->setItemIndex(1);
        f.CheckBoxUseUnit->setChecked(true);
        f.EditMeasure->setText("2.5");
        f.CheckBoxAutoMinMax->setChecked(false);
        f.LabeledEditHistogramMax->setText("50");
        f.LabeledEditHistogramNumberChange(f.LabeledEditHistogramMax);
        f.CheckBoxActivateTest->setChecked(true);   // a region check: the members take the edits
        ASSERT_EQ(f.Measure, 2.5);
        ASSERT_NE(State(), before);

        f.BitBtnCancel->click();
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(State(), before);
        EXPECT_EQ(f.OptionsModified, modifiedBefore);
        EXPECT_EQ(f.Measure, measure);
        EXPECT_EQ(f.HistogramMax, histogramMax);
        EXPECT_FALSE(f.CheckBoxResultDetail->isChecked());
        EXPECT_FALSE(QFileInfo::exists(f.WorkingOptionsFile)) << "the snapshot is deleted on close";
        EXPECT_EQ(f.OptionsPreview, nullptr);
        EXPECT_EQ(f.TestPreview, nullptr);
    }
}

// The dialog's place in an option file: loaded, the dialog shown and closed, the options saved, and all of
// that again, the file keeps the place it gave, and from the first save on its bytes. Under a window
// manager the frame has a title bar and borders, so the place of the frame and that of the area
// inside it differ; run with a real display to see it.
TEST_F(OptionsDialogTest, TheDialogsPlaceSurvivesLoadingShowingAndSaving)
{
    const QString file = OptionFile("place.ini", {{"FormOptionsTop", "80"}, {"FormOptionsLeft", "90"},
                                                  {"FormOptionsHeight", "560"}, {"FormOptionsWidth", "760"}});
    options->PicturePath = Picture("discs.png", DiscPicture());
    const auto place = [&] {
        const IniFile ini(file, IniFile::Buffered);
        return QPoint(ini.readInteger("FormOptions", "FormOptionsLeft", -1),
                      ini.readInteger("FormOptions", "FormOptionsTop", -1));
    };
    QByteArray saved;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(options->LoadOptions(options.get(), file));
        // Shown and closed once per round, twice in the last: a second showing must not move it either.
        for (int shown = 0; shown < (round == 3 ? 2 : 1); ++shown) {
            options->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(options.get()));
            // The window manager tells the frame's borders a moment after the window appeared (on X
            // not always again to a window made anew: Qt then reads the inside's place as the frame's).
            if (QTest::qWaitFor([&] { return options->frameGeometry() != options->geometry(); }, 1000))
                EXPECT_EQ(options->pos(), QPoint(90, 80));
            // Closed in each of the ways a user closes it.
            if (round == 1)
                options->BitBtnOk->click();   // nothing changed: as Cancel
            else if (round == 2)
                options->close();
            else
                options->BitBtnCancel->click();
            ASSERT_FALSE(options->isVisible());
        }
        ASSERT_TRUE(options->SaveOptions(options.get(), file));
        EXPECT_EQ(place(), QPoint(90, 80));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (round > 0)
            EXPECT_EQ(bytes, saved) << "a save with nothing changed rewrote the file";
        saved = bytes;
    }
}

TEST_F(OptionsDialogTest, WorksWithoutAWorkingCopyOnDisk)
{
    // The temporary folder is gone (or the disk full): the dialog needs no file of its own.
    TFormOptions& f = *options;
    f.WorkingOptionsFile = dataDir.file("gone/VXPVC0.ini");
    ScriptedDialogs dialogs;   // no message at all
    Open();
    EXPECT_FALSE(QFileInfo::exists(f.WorkingOptionsFile));

    // The region boxes and the test analysis work.
    f.CheckBoxActivateTest->setChecked(true);
    EXPECT_EQ(PreviewPixel(f, 60, 10), Rgb(f.ColorBoxTest->selected()));
    f.ButtonTestStart->click();
    EXPECT_EQ(f.TestState, 3);
    EXPECT_EQ(f.ImageOptSmall->Bitmap().size(), QSize(100, 100));
    EXPECT_FALSE(f.StaticTextResSize->text().isEmpty());

    // Cancel puts the controls back as well as the members.
    f.EditMinSize->setText("77");
    f.ReadSettingsFromControls();
    ASSERT_EQ(f.MinSize, 77);
    f.BitBtnCancel->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.EditMinSize->text(), "0");
    EXPECT_FALSE(f.CheckBoxActivateTest->isChecked());
    EXPECT_EQ(f.MinSize, 0);

    // OK takes the options without a word about the file.
    Open();
    f.EditMinSize->setText("5");
    f.BitBtnOk->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.MinSize, 5);
}

TEST_F(OptionsDialogTest, OkChecksTheInputsAndKeepsTheDialogOpenOnAFault)
{
    TFormOptions& f = *options;
    f.SetOptionsModified(false);
    Open();
    f.EditMinSize->setText("100");
    f.EditMaxSize->setText("100");
    f.PageControl1->setCurrentWidget(f.TabSheetColor);
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("Minimum Größe muss kleiner sein als Maximum Größe!");
        f.BitBtnOk->click();
    }
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheetAnalysisII);
    EXPECT_TRUE(f.OptionsModified);

    // A scale of 0 is refused, said and left for the user to mend, however often OK is pressed.
    f.EditMaxSize->setText("10000");
    f.CheckBoxUseUnit->setChecked(true);
    f.EditMeasure->setText("0,00");
    for (int press = 0; press < 2; ++press) {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QString::fromUtf8("Der Maßstab (Pixel pro Einheit) muss eine Zahl größer als 0 sein!"));
        f.BitBtnOk->click();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.EditMeasure->text(), "0,00");
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheetMeasure);
    }
    f.EditMeasure->setText("0,136364");
    f.CheckBoxUseUnit->setChecked(false);

    // A small analysis region only warns.
    f.CheckBoxActivateCircle->setChecked(true);
    f.EditExclDiam->setText("10");
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("kleiner als 10 Prozent der Bildfläche");
        f.BitBtnOk->click();
    }
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(f.SmallAnalysisRegion);
    EXPECT_EQ(host.histogramUpdates, 4) << "once per press of OK";
    EXPECT_EQ(f.CircleRadius, 5.0f);
    EXPECT_FALSE(QFileInfo::exists(f.WorkingOptionsFile));
    EXPECT_EQ(f.OptionsPreview, nullptr);

    // Opened again, the options preview shows the outline of the region in the inclusion colour.
    f.CheckBoxActivateCircle->setChecked(false);
    Open();
    EXPECT_FALSE(f.SmallAnalysisRegion);
    EXPECT_EQ(f.StatusPanelText(0), "discs.png");
    EXPECT_EQ(f.StatusPanelText(3), "160 x 130");
    EXPECT_EQ(PreviewPixel(f, 1, 60), Rgb(f.ColorBoxInclusion->selected()));
}

// In a German window a number typed as the grouping of thousands is refused with how to type it, and
// never read as a decimal point; what an option file holds and what an English window reads keep the
// tolerant reading.
TEST_F(OptionsDialogTest, ANumberTypedAsGermanThousandsIsRefusedWithHowToTypeIt)
{
    const auto type = [](QLineEdit* edit, const char* text) {
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(text));
        ASSERT_TRUE(edit->isModified());
    };
    TFormOptions& f = *options;
    {
        const SystemLocale german("de_DE.UTF-8");
        f.CheckBoxUseUnit->setChecked(true);
        f.EditMeasure->setText("1");
        Open();
        f.PageControl1->setCurrentWidget(f.TabSheetColor);
        type(f.EditMeasure, "2.200");
        {
            ScriptedDialogs dialogs;
            dialogs.expectBox(QString::fromUtf8("„2.200“ ist keine gültige Zahl: Punkte als Tausendertrennzeichen "
                                                "werden nicht gelesen, und das Dezimalzeichen ist das Komma. Bitte "
                                                "„2200“ oder „2,2“ eingeben."));
            f.BitBtnOk->click();
        }
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheetMeasure);
        EXPECT_EQ(f.EditMeasure->text(), "2.200") << "left for the user to mend";
        EXPECT_NE(f.Measure, 2.2);

        // Several groups: one way to type it. Leaving the edit says so as well.
        type(f.EditMeasure, "2,2");
        f.PageControl1->setCurrentWidget(f.TabSheetAnalysisII);
        type(f.EditMaxSize, "3.000.000");
        {
            ScriptedDialogs dialogs;
            dialogs.expectBox(QString::fromUtf8("„3.000.000“ ist keine gültige Zahl: Punkte als "
                                                "Tausendertrennzeichen werden nicht gelesen. Bitte „3000000“ eingeben."));
            EXPECT_FALSE(f.ValidateOptionInputs());
        }
        EXPECT_EQ(f.EditMaxSize->text(), "3.000.000");
        // The histogram bounds, checked as they change.
        f.CheckBoxAutoMinMax->setChecked(false);
        f.PageControl1->setCurrentWidget(f.TabSheetColor);
        {
            ScriptedDialogs dialogs;
            dialogs.expectBox(QString::fromUtf8("Bitte „1000“ oder „1“ eingeben."));
            type(f.LabeledEditHistogramMax->edit(), "1.000");
            f.LabeledEditHistogramNumberChange(f.LabeledEditHistogramMax);
        }
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheetHistogramm);
        EXPECT_EQ(f.HistogramMax, TFormOptions::NoNumber);
        f.LabeledEditHistogramMax->setText("100");
        f.CheckBoxAutoMinMax->setChecked(true);

        // Decimal points that are no grouping are read as they always were.
        type(f.EditMaxSize, "3000000");
        type(f.EditMinFormFaktor, "0.125");
        type(f.EditMinBright, "1.5");
        {
            ScriptedDialogs dialogs;
            f.BitBtnOk->click();
        }
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(f.Measure, 2.2);
        EXPECT_EQ(f.MaxSize, 3000000);
        EXPECT_EQ(f.MinFormFactor, 0.125f);
        EXPECT_EQ(f.MinBright, 1.5f);

        // An option file keeps the tolerant reading, also when the dialog is confirmed unchanged.
        const QString file = OptionFile("englisch.ini", {{"EditMeasure", "2.200"}, {"CheckBoxUseUnit", "1"}});
        ScriptedDialogs dialogs;
        ASSERT_TRUE(f.LoadOptionsFile(file));
        f.ReadSettingsFromControls();
        EXPECT_EQ(f.Measure, 2.2);
        Open();
        f.BitBtnOk->click();
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(f.Measure, 2.2);
    }
    // An English window reads the point as its decimal point.
    const SystemLocale english("en_US.UTF-8");
    Open();
    type(f.EditMeasure, "2.200");
    {
        ScriptedDialogs dialogs;
        f.BitBtnOk->click();
    }
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.Measure, 2.2);
}

TEST_F(OptionsDialogTest, ReturnInAnEditConfirmsLikeAClickOnOk)
{
    TFormOptions& f = *options;
    struct Case {
        bool byReturn;
        QLineEdit* edit;
        const char* text;
        const char* message;   // the one box, or null: the dialog closes
    };
    const char* const minMax = "Das Minimum muss kleiner als das Maximum sein!";
    const char* const size = "Minimum Größe muss kleiner sein als Maximum Größe!";
    QLineEdit* histogramMax = f.LabeledEditHistogramMax->edit();
    const Case cases[] = {
        {true, histogramMax, "50", nullptr}, {false, histogramMax, "50", nullptr},
        {true, histogramMax, "5", minMax},   {false, histogramMax, "5", minMax},
        {true, f.EditMaxSize, "0", size},    {false, f.EditMaxSize, "0", size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit->objectName().toStdString() + " = " + c.text + (c.byReturn ? ", Return" : ", click"));
        f.CheckBoxAutoMinMax->setChecked(false);
        f.LabeledEditHistogramMin->setText("10");
        f.LabeledEditHistogramMax->setText("100");
        f.EditMaxSize->setText("10000");
        f.ReadHistogramSettings();
        const int updates = host.histogramUpdates;
        Open();
        QApplication::setActiveWindow(options.get());
        f.ShowControlPage(c.edit);
        ASSERT_TRUE(c.edit->hasFocus());
        c.edit->selectAll();
        QTest::keyClicks(c.edit, c.text);
        {
            ScriptedDialogs dialogs;
            if (c.message)
                dialogs.expectBox(QString::fromUtf8(c.message));
            if (c.byReturn) {
                QTest::keyClick(c.edit, Qt::Key_Return);
            } else {
                f.BitBtnOk->setFocus();   // as the press on the button moves the focus
                f.BitBtnOk->click();
            }
            QApplication::processEvents();
        }
        EXPECT_EQ(f.isVisible(), c.message != nullptr);
        if (c.edit == histogramMax) {
            EXPECT_EQ(f.HistogramMax, QString(c.text).toDouble());
        }
        if (!c.message) {
            EXPECT_EQ(host.histogramUpdates, updates + 1);
        } else {
            EXPECT_EQ(f.focusWidget(), c.edit == histogramMax ? f.LabeledEditHistogramMin->edit() : f.EditMinSize);
            f.reject();
        }
    }
}

TEST_F(OptionsDialogTest, DestroyedWhileOneOfItsEditsHasTheFocus)
{
    // The focus moves while the children go: nothing may reach the dialog being destroyed.
    Open();
    QApplication::setActiveWindow(options.get());
    options->PageControl1->setCurrentWidget(options->TabSheetAnalysisI);
    options->EditMedianBackground->setFocus();
    ASSERT_TRUE(options->EditMedianBackground->hasFocus());
    options->EditMedianBackground->setText("-1");
    ScriptedDialogs dialogs;   // no input check runs for a dialog that is going
    options.reset();
    FormOptions = nullptr;
    QApplication::processEvents();
}

TEST_F(OptionsDialogTest, RegionAndColourSettingsRedrawTheOptionsPreview)
{
    // Red only: grey as the mean of the channels is 85, the red channel 255.
    QImage red(160, 130, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    options->PicturePath = Picture("red.png", red);
    options->show();
    const QRgb test = Rgb(options->ColorBoxTest->selected());
    EXPECT_EQ(qRed(PreviewPixel(*options, 80, 60)), 85);
    EXPECT_NE(PreviewPixel(*options, 60, 10), test);

    options->CheckBoxActivateTest->setChecked(true);
    EXPECT_EQ(PreviewPixel(*options, 60, 10), test) << "frame of the test area (10, 10, 100 x 100)";
    EXPECT_EQ(PreviewPixel(*options, 110, 60), test);

    options->RadioGroupColor->setItemIndex(1);
    EXPECT_EQ(qRed(PreviewPixel(*options, 80, 60)), 255) << "reloaded in the red channel";
    EXPECT_NE(PreviewPixel(*options, 60, 10), test) << "the frame is not drawn again here";

    // A view without a size gives no scale for the pen: nothing is drawn.
    options->ImageOpt->setMinimumSize(0, 0);
    options->ImageOpt->resize(0, 0);
    ASSERT_EQ(options->ImageOpt->width(), 0);
    const QImage before = options->ImageOpt->Bitmap().copy();
    options->DrawTestAreaFrame();
    EXPECT_TRUE(options->ImageOpt->Bitmap() == before) << "the frame was drawn";
}

TEST_F(OptionsDialogTest, PreviewPanelsShareTheWidthAndKeepThePicturesAspect)
{
    Open();
    for (const QSize size : {QSize(903, 556), QSize(1400, 1000), QSize(600, 450)}) {
        options->resize(size);
        QApplication::processEvents();
        const QRect left = options->PanelLeft->geometry(), right = options->PanelRight->geometry();
        const QRect client = options->PanelImages->contentsRect();
        EXPECT_EQ(left.topLeft(), client.topLeft() + QPoint(8, 8));
        EXPECT_EQ(left.width(), client.width() / 2 - 12);
        EXPECT_EQ(right.size(), left.size());
        EXPECT_EQ(right.left(), client.left() + left.width() + 16);
        // 160 x 130, as large as fits with a 2-pixel border, centred.
        const QRect image = options->PanelImageOpt->geometry();
        EXPECT_NEAR(double(image.width()) / image.height(), 160.0 / 130.0, 0.02) << size.width();
        EXPECT_TRUE(image.width() == left.width() - 4 || image.height() == left.height() - 4);
        EXPECT_LE(std::abs((left.width() - image.width()) - 2 * image.left()), 1);
        EXPECT_LE(std::abs((left.height() - image.height()) - 2 * image.top()), 1);
    }
}

TEST_F(OptionsDialogTest, EachSheetsTabShowsWithTheTabsBeforeIt)
{
    // The hidden sheet of region values must not throw the scrolling of the tab bar off: whichever
    // sheet is in front, its tab is in sight and no empty space is left before the first tab.
    Open();
    QTabWidget* tabs = options->PageControl1;
    const QTabBar* bar = tabs->tabBar();
    int first = -1;
    for (int i = 0; i < tabs->count() && first < 0; ++i)
        if (tabs->isTabVisible(i))
            first = i;
    ASSERT_EQ(tabs->widget(first), options->TabSheetColor);
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i))
            continue;
        SCOPED_TRACE(tabs->widget(i)->objectName().toStdString());
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_LE(bar->tabRect(first).left(), 0);
        EXPECT_GE(bar->tabRect(i).left(), 0);
        EXPECT_LE(bar->tabRect(i).right(), bar->width());
    }
}

// In both languages, at the size the dialog opens with and as large as a small screen holds it, every sheet's
// yellow hint shows whole without a scroll bar, and its labels, check boxes and radio buttons show
// their captions whole.
TEST_F(OptionsDialogTest, HintsAndLabelsShowWhole)
{
    for (const char* file : {"PVLang.ini", "PVLang.de.ini"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(TFormLanguage::TranslateForm(QStringLiteral(PELVANE_SOURCE_DIR "/resources/") + file, options.get()));
        Open();
        QTabWidget* tabs = options->PageControl1;
        // As it opens, and as large as a screen of 1280 x 720 holds it.
        for (const QSize size : {QSize(903, 556), QSize(1272, 686)}) {
            SCOPED_TRACE(size.width());
            options->resize(size);
            for (int i = 0; i < tabs->count(); ++i) {
                if (!tabs->isTabVisible(i))
                    continue;
                tabs->setCurrentIndex(i);
                QApplication::processEvents();
                QApplication::processEvents();
                QWidget* sheet = tabs->widget(i);
                SCOPED_TRACE(sheet->objectName().toStdString());
                int memos = 0;
                for (const Memo* memo : sheet->findChildren<Memo*>()) {
                    if (!memo->isVisibleTo(sheet) || memo->toPlainText().isEmpty())
                        continue;
                    ++memos;
                    EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0) << memo->objectName().toStdString();
                    EXPECT_FALSE(memo->verticalScrollBar()->isVisible()) << memo->objectName().toStdString();
                }
                EXPECT_GE(memos, 1);
                for (const QLabel* label : sheet->findChildren<QLabel*>()) {
                    if (label->isVisibleTo(sheet) && !label->wordWrap() && !label->text().isEmpty()
                        && label->pixmap().isNull()) {
                        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
                    }
                }
                for (const QAbstractButton* box : sheet->findChildren<QAbstractButton*>()) {
                    if (box->isVisibleTo(sheet) && (qobject_cast<const QCheckBox*>(box) || qobject_cast<const QRadioButton*>(box))) {
                        EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
                    }
                }
            }
        }
        options->hide();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The test analysis

TEST_F(OptionsDialogTest, TestAnalysisOfDiscs)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    Open();
    TFormOptions& f = *options;
    // Margins in the edits, with the border switched off: the run crops by 1 each, as the analysis
    // clears, and sets the members back.
    f.EditExclLeft->setText("3");
    f.ReadSettingsFromControls();
    const std::array<int, 4> margins = f.ExclMargins;
    const float radius = f.CircleRadius;
    ASSERT_EQ(margins, (std::array<int, 4>{1, 1, 1, 1}));

    f.ButtonTestStart->click();
    EXPECT_EQ(f.TestState, 3);
    EXPECT_EQ(AbortFlag, 0);
    EXPECT_EQ(f.ExclMargins, margins);
    EXPECT_EQ(f.CircleRadius, radius);
    EXPECT_TRUE(f.ButtonTestStart->isEnabled());
    EXPECT_FALSE(f.ButtonTestStop->isEnabled());

    // Statistics over the four discs, each found where it was drawn.
    const std::vector<int> pixels = DiscSizes(DiscPicture());
    std::vector<double> sizes;
    for (size_t i = 0; i < std::size(kDiscs); ++i) {
        const TResultObject* disc = f.TestPreview->FindObjectAt(kDiscs[i].x, kDiscs[i].y);
        ASSERT_NE(disc, nullptr) << "disc " << i;
        EXPECT_EQ(disc->Status, 4) << "included";
        EXPECT_NEAR(disc->Size, pixels[i], pixels[i] * 0.05) << "disc " << i;
        sizes.push_back(disc->Size);
    }
    ASSERT_EQ(f.TestPreview->SingleResult->ResultObjects.size(), std::size(kDiscs));
    double mean = 0.0, squares = 0.0;
    for (double s : sizes)
        mean += s;
    mean /= sizes.size();
    for (double s : sizes)
        squares += (s - mean) * (s - mean);
    const double sd = std::sqrt(squares / (sizes.size() - 1));
    EXPECT_EQ(f.StaticTextResSize->text(), QString::asprintf("%.2f ± %.2f", mean, sd));
    EXPECT_EQ(f.StaticTextResBright->text(), "200.00 ± 0.00");
    // A deviation below 0.01 in the exponent form, as the grids show it.
    const QRegularExpression statistics("^\\d+\\.\\d\\d ± (\\d+\\.\\d\\d|\\d\\.\\d\\dE-\\d\\d)$");
    EXPECT_TRUE(statistics.match(f.StaticTextResForm->text()).hasMatch()) << f.StaticTextResForm->text().toStdString();
    EXPECT_TRUE(statistics.match(f.StaticTextResConv->text()).hasMatch()) << f.StaticTextResConv->text().toStdString();
    EXPECT_EQ(f.Label9->text(), "Schwelle : TP: 0; T: 128");

    // The test preview is the picture less the margins, framed in the test colour.
    const QImage& shown = f.ImageOptSmall->Bitmap();
    ASSERT_EQ(shown.size(), QSize(160 - 2, 130 - 2));
    EXPECT_EQ(shown.pixel(0, 50), Rgb(f.ColorBoxTest->selected()));
    EXPECT_EQ(shown.pixel(shown.width() - 1, 50), Rgb(f.ColorBoxTest->selected()));

    // The mouse over a disc gives that disc; over the background every text is "-".
    const auto moveMouse = [&](const QPoint& at) {
        QMouseEvent move(QEvent::MouseMove, at, f.ImageOptSmall->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(f.ImageOptSmall, &move);
    };
    for (size_t i = 0; i < std::size(kDiscs); ++i) {
        moveMouse(ControlPoint(kDiscs[i].x - 3, kDiscs[i].y - 1));
        EXPECT_EQ(f.StaticTextResSizeSingle->text(), QString::asprintf("%.1f", sizes[i])) << "disc " << i;
        EXPECT_EQ(f.StaticTextResBrightSingle->text(), "200.00");
    }
    moveMouse(ControlPoint(5, 70));
    for (QLabel* text : SingleTexts())
        EXPECT_EQ(text->text(), "-") << text->objectName().toStdString();
}

TEST_F(OptionsDialogTest, TestAnalysisFindsWhatTheAnalysisFinds)
{
    // The same settings, the test analysis and the analysis of Start (the whole picture, its own
    // analysis object): the same objects, whether the border is switched on or only its edits hold margins.
    struct Case {
        const char* file;
        bool border;
    };
    const Case cases[] = {{"coins.png", false}, {"coins.png", true}, {"gravel.png", false}};
    TFormOptions& f = *options;
    f.ComboBoxThresholdKind->setCurrentIndex(0);   // SIS
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.border ? " border on" : " border off"));
        f.PicturePath = QStringLiteral(PELVANE_TESTDATA_DIR "/") + QString::fromLatin1(c.file);
        f.CheckBoxActivateBorder->setChecked(c.border);
        f.EditExclLeft->setText("40");
        f.EditExclRight->setText("30");
        f.EditExclUp->setText("20");
        f.EditExclDown->setText("25");
        f.show();
        ASSERT_EQ(f.TestState, 1);
        f.ButtonTestStart->click();
        ASSERT_EQ(f.TestState, 3);
        const auto objects = [](const TSingleResult& r) {
            std::vector<std::array<int, 3>> list;
            for (const auto& o : r.ResultObjects)
                list.push_back({int(o->Size), int(o->Status), int(o->Brightness)});
            std::sort(list.begin(), list.end());
            return list;
        };
        const auto tested = objects(*f.TestPreview->SingleResult);
        const QSize shown = f.ImageOptSmall->Bitmap().size();
        f.BitBtnCancel->click();

        ImageView view;
        TAnalysisImage image(&view, 1, f.PicturePath);
        ASSERT_FALSE(image.LoadFailed);
        f.FitRegionsToPicture(QSize(image.Width, image.Height));
        AbortFlag = 0;
        image.GreyPlane->ClearAnalysisRegion();
        image.Analyse();
        const auto analysed = objects(*image.SingleResult);
        EXPECT_GT(analysed.size(), 20u);
        EXPECT_EQ(tested, analysed);
        EXPECT_EQ(shown, c.border ? QSize(image.Width - 70, image.Height - 45) : QSize(image.Width - 2, image.Height - 2));
    }
}

TEST_F(OptionsDialogTest, TestAnalysisLeavesTheMainWindowsThresholdsAlone)
{
    Open();
    TFormOptions& f = *options;
    TAnalysisImage::ThresholdText = "TP: 123; T: 123";
    f.ButtonTestStart->click();
    EXPECT_EQ(f.Label9->text(), "Schwelle : TP: 0; T: 128") << "the test's own thresholds";
    EXPECT_EQ(TAnalysisImage::ThresholdText, "TP: 123; T: 123");

    // Cancelled at the step after the threshold.
    f.CheckBoxStepWise->setChecked(true);
    f.EditThresFixed->setText("100");
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(Mb::IdOk).expectBox(Mb::IdCancel);
        f.ButtonTestStart->click();
    }
    ASSERT_EQ(AbortFlag, 1);
    EXPECT_EQ(TAnalysisImage::ThresholdText, "TP: 123; T: 123");
    EXPECT_EQ(f.Label9->text(), "Schwelle : TP: 0; T: 100");
    TAnalysisImage::ThresholdText.clear();
}

TEST_F(OptionsDialogTest, TestStatisticsOfASingleObjectShowNoDeviation)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    // One disc inside the test area.
    options->PicturePath = Picture("one.png", DiscPicture());
    options->EditSmallExclLeft->setText("20");
    options->EditSmallExclUp->setText("20");
    options->EditSmallWidth->setText("30");
    options->EditSmallHeight->setText("30");
    options->CheckBoxActivateTest->setChecked(true);
    options->show();
    options->ButtonTestStart->click();
    ASSERT_EQ(options->TestPreview->SingleResult->ResultObjects.size(), 1u);
    EXPECT_EQ(options->StaticTextResBright->text(), "200.00 ± -");
    EXPECT_TRUE(options->StaticTextResSize->text().endsWith(" ± -")) << options->StaticTextResSize->text().toStdString();
}

TEST_F(OptionsDialogTest, TestRegionTable)
{
    struct Case {
        bool testArea;
        bool border;
        const char* left;
        const char* right;
        QSize shown;   // empty: the region is refused
    };
    const Case cases[] = {
        {false, true, "1", "1", QSize(158, 128)},
        {false, true, "7", "3", QSize(150, 128)},
        {false, false, "80", "80", QSize(158, 128)},   // the border off: margins of 1, whatever the edits
        {true, true, "1", "1", QSize(100, 100)},       // the test area at (10, 10), 100 x 100
        {false, true, "80", "80", QSize()},            // nothing left between the margins
        {false, true, "-1", "1", QSize()},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " / " + c.right + (c.testArea ? " test area" : "")
                     + (c.border ? " border" : ""));
        options->CheckBoxActivateTest->setChecked(c.testArea);
        options->CheckBoxActivateBorder->setChecked(c.border);
        options->EditExclLeft->setText(c.left);
        options->EditExclRight->setText(c.right);
        ScriptedDialogs dialogs;
        if (c.shown.isEmpty())
            dialogs.expectBox("das rechte Analysebild zu klein");
        options->ButtonTestStartClick();
        EXPECT_EQ(options->TestState, 3);
        EXPECT_EQ(options->StaticTextResSize->text().isEmpty(), c.shown.isEmpty());
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(options->ImageOptSmall->Bitmap().size(), c.shown);
        }
    }
}

TEST_F(OptionsDialogTest, StepWiseTestAnalysisCancelledAtTheFirstPrompt)
{
    Open();
    TFormOptions& f = *options;
    f.CheckBoxStepWise->setChecked(true);
    f.CheckBoxActivateTest->setChecked(true);
    f.ReadSettingsFromControls();
    const float x = f.CircleCenterX, y = f.CircleCenterY, radius = f.CircleRadius;
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(Mb::IdCancel);
        f.ButtonTestStart->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].flags, 65) << "OK and Cancel with the information icon";
    }
    EXPECT_EQ(f.TestState, 3);
    EXPECT_EQ(AbortFlag, 1);
    EXPECT_TRUE(f.StaticTextResSize->text().isEmpty());
    EXPECT_EQ(f.CircleCenterX, x) << "the circle the test area switched off is back";
    EXPECT_EQ(f.CircleCenterY, y);
    EXPECT_EQ(f.CircleRadius, radius);
    // No object information after an aborted run.
    f.ImageOptSmallMouseMove(10, 10);
    for (QLabel* text : SingleTexts())
        EXPECT_TRUE(text->text().isEmpty());
}

TEST_F(OptionsDialogTest, StopDuringARunRefusesEverythingUntilTheRunReturns)
{
    Open();
    TFormOptions& f = *options;
    ScriptedDialogs dialogs;
    dialogs.expectBox("Abbruch durch den Benutzer");
    bool stopped = false;
    TAnalysisImage* preview = nullptr;
    Services::SetPumpHandler([&] {
        if (stopped || !f.TestRunning())
            return;
        stopped = true;
        preview = f.TestPreview.get();
        EXPECT_FALSE(f.ButtonTestStart->isEnabled());
        EXPECT_FALSE(f.BitBtnOk->isEnabled());
        EXPECT_FALSE(f.BitBtnCancel->isEnabled());
        f.ButtonTestStop->click();
        EXPECT_EQ(AbortFlag, 1);
        EXPECT_FALSE(f.ButtonTestStop->isEnabled());
        EXPECT_FALSE(f.ButtonTestStart->isEnabled()) << "Start waits for the run to return";
        EXPECT_FALSE(f.BitBtnOk->isEnabled());
        EXPECT_FALSE(f.BitBtnCancel->isEnabled());
        // Refused while the run is on the stack, however they come.
        f.ButtonTestStartClick();
        f.BitBtnOkClick();
        f.accept();
        f.reject();
        f.close();
        EXPECT_TRUE(f.isVisible());
        EXPECT_FALSE(f.LoadPreviewPictures());
        f.ButtonRegionSelectClick();
        // The region and colour settings leave the members the run works with and the previews alone.
        const TAnalysisImage* optionsPreview = f.OptionsPreview.get();
        const std::array<int, 4> margins = f.ExclMargins;
        const float radius = f.CircleRadius;
        f.CheckBoxActivateBorder->setChecked(true);
        f.CheckBoxActivateCircle->setChecked(true);
        f.RadioGroupColor->setItemIndex(2);
        EXPECT_EQ(f.ExclMargins, margins);
        EXPECT_EQ(f.CircleRadius, radius);
        EXPECT_EQ(f.OptionsPreview.get(), optionsPreview);
        EXPECT_EQ(f.TestPreview.get(), preview);
        EXPECT_NE(f.OptionsPreview, nullptr);
    });
    // The test area: the run switches the circle off and sets margins of its own.
    f.CheckBoxActivateTest->setChecked(true);
    f.ButtonTestStart->click();
    Services::SetPumpHandler({});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(f.TestState, 3);
    EXPECT_FALSE(f.TestRunning());
    EXPECT_TRUE(f.ButtonTestStart->isEnabled());
    EXPECT_TRUE(f.BitBtnOk->isEnabled());
    EXPECT_TRUE(f.BitBtnCancel->isEnabled());
    EXPECT_TRUE(f.StaticTextResSize->text().isEmpty());
    EXPECT_TRUE(f.isVisible());
}

// ---------------------------------------------------------------------------------------------------------------
// Numbers as the result texts show them

TEST(FixedText, AsTheGridsShowNumbers)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    // As the result grids show them: the value's own digits, rounded to the decimals, never padded
    // with zeros; the exponent form for more than five whole digits and below 0.01.
    const Case cases[] = {
        {12.3456, 2, "12.35"},      {1234.5678, 2, "1234.57"}, {2712.45, 2, "2712.45"}, {2856.0, 2, "2856.00"},
        {99.999, 2, "100.00"},      {0.004, 2, "4.00E-03"},    {0.0033112, 2, "3.31E-03"},
        {0.006, 2, "6.00E-03"},     {0.01, 2, "0.01"},         {-0.001, 2, "0.00"},     {-1.0, 2, "-1.00"},
        {0.0, 2, "0.00"},           {615.0, 1, "615.0"},       {12345.6, 1, "12345.6"}, {123456.0, 2, "1.2346E+05"},
        {99999.7, 2, "99999.70"},   {99999.996, 2, "1.0000E+05"}, {-123456.0, 1, "-1.2346E+05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFormOptions::FixedText(c.value, c.digits), c.text) << c.value;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TFormOptions::FixedText(12.3456, 2), "12,35");
    EXPECT_EQ(TFormOptions::FixedText(123456.0, 2), "1,2346E+05");
    QLocale::setDefault(QLocale::c());
}

}  // namespace

namespace {

// A picture of random colours: a picture shown a pixel off shows other colours.
QImage NoisePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 rng(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFFu));
    return image;
}

QImage Painted(QWidget* control)
{
    return control->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// The previews against the literal pictures: the grey picture at the picture's size with the region's
// outline and the test area's frame drawn over it, stretched over the options preview as a view of the
// whole picture draws it; the grey picture fitted into the test preview. A picture smaller than the
// previews and one larger, with and without the test area, after the dialog was resized.
TEST_F(OptionsDialogTest, PreviewsAreTheLiteralPicturesScaledAsShown)
{
    struct Case {
        int width, height;
        bool testArea;
        int channel;
    };
    const Case cases[] = {{160, 130, true, 0}, {1500, 1100, true, 1}, {1100, 1500, false, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        options->PicturePath = Picture(QStringLiteral("noise%1.png").arg(n++), NoisePicture(c.width, c.height));
        options->RadioGroupColor->setItemIndex(c.channel);
        options->CheckBoxActivateCircle->setChecked(true);
        options->EditExclX->setText(QString::number(c.width / 2));
        options->EditExclY->setText(QString::number(c.height / 2));
        options->EditExclDiam->setText(QString::number(c.width * 3 / 4));
        options->CheckBoxActivateTest->setChecked(c.testArea);
        options->EditSmallExclLeft->setText("10");
        options->EditSmallExclUp->setText("20");
        options->EditSmallWidth->setText(QString::number(c.width / 2));
        options->EditSmallHeight->setText(QString::number(c.height / 3));
        options->show();
        options->resize(options->size() + QSize(37 * n, 23 * n));
        QApplication::processEvents();
        ASSERT_EQ(options->TestState, 1);
        ASSERT_TRUE(options->OptionsPreview);
        const QSize shown = options->ImageOpt->size();
        EXPECT_EQ(options->ImageOpt->Bitmap().size(), shown) << "made at the size shown";

        // The options preview, drawn at the picture's size.
        ImageView literalView;
        literalView.resize(shown);
        TAnalysisImage literal(&literalView, 1, options->PicturePath);
        ASSERT_FALSE(literal.LoadFailed);
        const QImage grey = literalView.Bitmap().copy();
        literal.GreyPlane->ClearAnalysisRegion();
        TAnalysisImage::DrawObjectBoundary(literal.GreyPlane.get(), options->ColorBoxInclusion->selected(), &literal, false);
        if (c.testArea) {
            QPainter painter(&literalView.Bitmap());
            QPen pen(ColorBox::toQColor(options->ColorBoxTest->selected()));
            pen.setWidth(int(std::max(double(c.width) / shown.width(), double(c.height) / shown.height()) + 1.0));
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            const QPoint corners[] = {{10, 20}, {10 + c.width / 2, 20}, {10 + c.width / 2, 20 + c.height / 3},
                                      {10, 20 + c.height / 3}, {10, 20}};
            painter.drawPolyline(corners, 5);
        }
        literalView.SetStretch(true);
        EXPECT_TRUE(Painted(options->ImageOpt) == Painted(&literalView)) << "options preview";

        // The test preview: the grey picture fitted in proportionally and centred.
        const QSize control = options->ImageOptSmall->size();
        const double s = std::max(double(c.width) / control.width(), double(c.height) / control.height());
        const QRectF target(std::trunc((control.width() - c.width / s) * 0.5), std::trunc((control.height() - c.height / s) * 0.5),
                            c.width / s, c.height / s);
        QImage fitted(control, QImage::Format_RGB32);
        fitted.fill(0);
        {
            QPainter painter(&fitted);
            painter.drawImage(target, grey);
        }
        const QRect drawn(QPoint(qRound(target.left()), qRound(target.top())),
                          QPoint(qRound(target.right()) - 1, qRound(target.bottom()) - 1));
        EXPECT_TRUE(Painted(options->ImageOptSmall).copy(drawn) == fitted.copy(drawn)) << "test preview";
        options->reject();
    }
}
