/*
 * Tests the options dialog against the fixture's recording host and its temporary program and data
 * folders. They cover number parsing, reading the controls into the settings members, fitting
 * regions to a picture, writing and loading option files, start-up from the default file, the
 * general window settings, the input check and the language files. Most tests change controls,
 * call one dialog method, then compare controls, members, the written ini text or the message
 * boxes the scripted dialogs saw. Option files for loading are mostly made by saving the form and
 * editing named lines, so such a file differs from a valid one only in those lines. The fixture's
 * teardown resets the locale, the version table and the program folder after each test.
 */
#include "tests/settings/OptionsFixture.h"
#include "tests/support/SystemLocale.h"

#include "platform/Components.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/VersionTable.h"
#include "platform/Widgets.h"
#include "settings/Formtoinifti.h"
#include "settings/Language.h"
#include "settings/OptionsHost.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <climits>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The keys of a new option file, in the order they are written.
QStringList NewFileKeys(int features)
{
    // The comparisons with readSection expect exactly this sequence, so a new file's keys and the
    // shipped default file's keys must appear in this order.
    QStringList keys = {
        "CheckBoxStepWise", "CheckBoxInvertImage", "RadioGroupColor", "CheckBoxAbsoluteValueDifference",
        "CheckBoxActivateCircle", "CheckBoxActivateBorder", "CheckBoxActivateTest", "EditMedianBackground",
        "EditMeanFilter", "EditRelThresCol", "ComboBoxThresholdKind", "EditMedian", "EditThresFixed",
        "EditFormExcl", "EditRelThresForm", "CheckBoxExclFormLower", "CheckBoxExclFormPre", "EditMinSize",
        "EditMaxSize", "EditMinFormFaktor", "EditMaxFormFaktor", "EditMinBright", "EditMaxBright",
        "CheckBoxRemoveHoles", "EditWaterShedPercentile", "CheckBoxConvexity", "EditConvexity", "CheckBoxArea",
        "EditAreaExclusion", "CheckBoxForm", "EditFormExclusion", "CheckBoxSeparation", "RadioButtonExactWS",
        "RadioButtonFastWS", "ComboBoxStatistic", "EditMeasure", "ComboBoxMeasureUnit", "CheckBoxUseUnit",
        "LabeledEditHistogramMin", "LabeledEditHistogramMax", "LabeledEditHistogramNumber",
        "ComboBoxHistogramKind", "CheckBoxAutoMinMax", "ColorBoxInclusion", "ColorBoxExclusion", "ColorBoxTest",
        "EditResultFile", "EditResultFileDetail", "CheckBoxResultDetail", "RadioGroupSaveKind", "EditPrintFile",
        "EditExclLeft", "EditExclRight", "EditExclUp", "EditExclDown", "EditSmallExclLeft", "EditSmallWidth",
        "EditSmallExclUp", "EditSmallHeight", "EditExclDiam", "EditExclX", "EditExclY", "EditProgram",
        "FormOptionsTop", "FormOptionsLeft", "FormOptionsHeight", "FormOptionsWidth", "ColorAutoIncl",
        "ColorManualIncl", "ColorManualExcl", "ColorExcl", "ColorAutoExcl", "ColorShape"};
    // One key per shape feature follows the fixed keys, numbered from 0, so the list depends on
    // how many features the check list holds; the fixture adds kFeatures of them.
    for (int i = 0; i < features; ++i)
        keys << QStringLiteral("CheckListResults%1").arg(i);
    return keys;
}

// ---------------------------------------------------------------------------------------------------------------
// Numbers

TEST_F(OptionsTest, ParseFloatAcceptsEitherSeparatorUnderEitherLocale)
{
    // Each case pairs an input text with the expected result; -1e10 is the value ParseFloat
    // returns for text it refuses.
    struct Case {
        const char* text;
        double value;
    };
    // Comma and point both pass as decimal separator, with surrounding blanks, a sign or an
    // exponent. Refused are text with both separators, more than one separator, an exponent beyond
    // the double range, "nan" and hex notation.
    const Case cases[] = {
        {"2,5", 2.5}, {"2.5", 2.5}, {" -2,25 ", -2.25}, {"+7", 7.0}, {"1e3", 1000.0}, {"1,5E-1", 0.15},
        {".5", 0.5}, {"3.", 3.0},
        {"abc", -1e10}, {"", -1e10}, {"1,234.5", -1e10}, {"1.2.3", -1e10}, {"2,5,1", -1e10}, {"1e999", -1e10},
        {"nan", -1e10}, {"0x10", -1e10},
    };
    // The same table runs under a point locale and a comma locale, so the result must not depend
    // on QLocale's default; teardown sets the default back to C.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)}) {
        QLocale::setDefault(locale);
        for (const Case& c : cases)
            EXPECT_DOUBLE_EQ(TFormOptions::ParseFloat(QString::fromUtf8(c.text), false), c.value)
                << c.text << " under " << locale.name().toStdString();
    }
}

TEST_F(OptionsTest, ParseFloatReportsANonNumberOnceWhenAsked)
{
    // The scripted dialogs hold the message boxes a test expects, and boxes() lists those that
    // were shown.
    ScriptedDialogs dialogs;
    dialogs.expectBox("Keine gültige Gleitkommazahl");
    // With true, a refused text shows one box; with false, the same text returns the same sentinel
    // silently, so the count stays one.
    EXPECT_EQ(TFormOptions::ParseFloat("abc", true), -1e10);
    EXPECT_EQ(TFormOptions::ParseFloat("abc", false), -1e10);
    EXPECT_EQ(dialogs.boxes().size(), 1u);
}

// ---------------------------------------------------------------------------------------------------------------
// Settings members

TEST_F(OptionsTest, ReadSettingsFromControlsConvertsTheEdits)
{
    options->EditMedianBackground->setText("7");
    options->EditMeanFilter->setText("-3");
    options->EditMinSize->setText("12,9");
    options->EditMaxSize->setText("5000");
    options->EditMinBright->setText("10.5");
    options->EditResultFile->setText("/tmp/r.txt");
    options->RadioGroupColor->setItemIndex(2);
    options->EditExclLeft->setText("5.9");
    options->EditExclRight->setText("-2.7");
    options->EditMeasure->setText("");
    options->ReadSettingsFromControls();

    // 7 becomes 3 and -3 becomes -1: the edit's value is halved and the fraction dropped toward
    // zero.
    EXPECT_EQ(options->MedianBackgroundRadius, 3);
    EXPECT_EQ(options->MeanFilterRadius, -1);
    // "12,9" is parsed with its comma and truncated to 12, not rounded to 13.
    EXPECT_EQ(options->MinSize, 12);
    EXPECT_EQ(options->MaxSize, 5000);
    EXPECT_FLOAT_EQ(options->MinBright, 10.5f);
    EXPECT_EQ(options->ResultFile, "/tmp/r.txt");
    EXPECT_EQ(options->ColorChannel, 2);
    // The 5.9 and -2.7 in the margin edits are ignored while the border box is off.
    EXPECT_EQ(options->ExclMargins, (std::array<int, 4>{1, 1, 1, 1})) << "border off";
    EXPECT_EQ(options->Measure, -1.0) << "no message for an empty scale";

    options->CheckBoxActivateBorder->setChecked(true);
    options->EditMeasure->setText("2,5");
    options->ReadSettingsFromControls();
    // With the border on, 5.9 and -2.7 truncate to 5 and -2, and the untouched up and down edits
    // still give 1.
    EXPECT_EQ(options->ExclMargins, (std::array<int, 4>{5, -2, 1, 1}));
    // "2,5" reads as 2.5 under the test's default locale as well.
    EXPECT_EQ(options->Measure, 2.5);
}

TEST_F(OptionsTest, InclusionCircleFollowsItsBoxOrThePreview)
{
    // A centre set directly on the members survives a read while no preview picture is loaded and
    // the circle box is off, and the radius is set to 99999.
    options->CircleCenterX = 11.0f;
    options->CircleCenterY = 12.0f;
    options->ReadSettingsFromControls();
    EXPECT_EQ(options->CircleRadius, 99999.0f);
    EXPECT_EQ(options->CircleCenterX, 11.0f) << "no preview: the centre stays";
    EXPECT_EQ(options->CircleCenterY, 12.0f);

    // A 640 by 480 picture becomes the preview. With the circle box still off, the centre moves to
    // the picture's middle, 320 and 240, and the radius becomes 2240.
    options->PicturePath = Picture("640x480.png", QImage(640, 480, QImage::Format_RGB32));
    ASSERT_TRUE(options->LoadOptionsPicture());
    options->ReadSettingsFromControls();
    EXPECT_EQ(options->CircleCenterX, 320.0f);
    EXPECT_EQ(options->CircleCenterY, 240.0f);
    EXPECT_EQ(options->CircleRadius, 2240.0f);

    // With the circle box on, the edits win: the centre is 50 and 60, and the radius is half the
    // diameter, 35 / 2 = 17.5.
    options->CheckBoxActivateCircle->setChecked(true);
    options->EditExclX->setText("50");
    options->EditExclY->setText("60");
    options->EditExclDiam->setText("35");
    options->ReadSettingsFromControls();
    EXPECT_EQ(options->CircleCenterX, 50.0f);
    EXPECT_EQ(options->CircleCenterY, 60.0f);
    EXPECT_EQ(options->CircleRadius, 17.5f);
}

TEST_F(OptionsTest, NonNumbersAreReportedOnceEachAndSaturateInIntMembers)
{
    // Two not-a-number boxes are scripted for the four edits.
    ScriptedDialogs dialogs;
    dialogs.expectBox("Keine gültige Gleitkommazahl").expectBox("Keine gültige Gleitkommazahl");
    options->EditMedianBackground->setText("x");
    options->EditMinSize->setText("1e300");
    options->EditMaxSize->setText("y");
    options->EditMeasure->setText("z");
    options->ReadSettingsFromControls();
    // A refused text yields -1e10, which lies below the int range even when halved and is clamped
    // to INT_MIN. 1e300 is a valid number above the range and becomes INT_MAX.
    EXPECT_EQ(options->MedianBackgroundRadius, INT_MIN);
    EXPECT_EQ(options->MinSize, INT_MAX);
    EXPECT_EQ(options->MaxSize, INT_MIN);
    // The scale member keeps -1 for a text it cannot read.
    EXPECT_EQ(options->Measure, -1.0);
}

TEST_F(OptionsTest, FitRegionsToPictureCorrectsWhatDoesNotFit)
{
    // circle and area hold the edit texts in the order of the field comments. corrected is
    // FitRegionsToPicture's result, and the want lists are the edit texts afterwards.
    struct Case {
        const char* what;
        QStringList circle;   // x, y, diameter
        QStringList area;     // left, top, width, height
        bool corrected;
        QStringList wantCircle;
        QStringList wantArea;
    };
    // For a 640 by 480 picture, a circle that does not fit, cannot be read or is huge is reset to
    // the centre 320, 240 with the picture width 640 as diameter. An area whose right edge, 10 +
    // 630 = 640, is not inside the picture is reset to 1, 1, 638, 478. Each correction shows one
    // box, and the circle and the area are judged separately.
    const Case cases[] = {
        {"all fits", {"100", "100", "100"}, {"10", "10", "100", "100"}, false, {"100", "100", "100"},
         {"10", "10", "100", "100"}},
        {"circle right of the picture", {"1000", "100", "100"}, {"10", "10", "100", "100"}, true,
         {"320", "240", "640"}, {"10", "10", "100", "100"}},
        {"circle below the picture", {"100", "600", "100"}, {"10", "10", "100", "100"}, true,
         {"320", "240", "640"}, {"10", "10", "100", "100"}},
        {"circle not a number", {"abc", "abc", "abc"}, {"10", "10", "100", "100"}, true,
         {"320", "240", "640"}, {"10", "10", "100", "100"}},
        {"test area too wide", {"100", "100", "100"}, {"10", "10", "630", "100"}, true, {"100", "100", "100"},
         {"1", "1", "638", "478"}},
        {"huge values do not overflow", {"2147483647", "2147483647", "2147483647"}, {"10", "10", "100", "100"},
         true, {"320", "240", "640"}, {"10", "10", "100", "100"}},
    };
    for (const Case& c : cases) {
        // A fresh ScriptedDialogs for each case, so each case's expected box is matched on its
        // own.
        ScriptedDialogs dialogs;
        if (c.corrected)
            dialogs.expectBox("Eine Korrektur wurde durchgeführt.");
        options->EditExclX->setText(c.circle[0]);
        options->EditExclY->setText(c.circle[1]);
        options->EditExclDiam->setText(c.circle[2]);
        options->EditSmallExclLeft->setText(c.area[0]);
        options->EditSmallExclUp->setText(c.area[1]);
        options->EditSmallWidth->setText(c.area[2]);
        options->EditSmallHeight->setText(c.area[3]);
        // The edits are compared as texts, so a correction writes its new numbers back into the
        // edits.
        EXPECT_EQ(options->FitRegionsToPicture(QSize(640, 480)), c.corrected) << c.what;
        EXPECT_EQ((QStringList{options->EditExclX->text(), options->EditExclY->text(), options->EditExclDiam->text()}),
                  c.wantCircle)
            << c.what;
        EXPECT_EQ((QStringList{options->EditSmallExclLeft->text(), options->EditSmallExclUp->text(),
                               options->EditSmallWidth->text(), options->EditSmallHeight->text()}),
                  c.wantArea)
            << c.what;
    }
    // Without a picture nothing is fitted and nothing is said.
    options->EditExclX->setText("1000");
    options->EditSmallWidth->setText("5000");
    // An invalid size, a zero size and a zero height all count as no picture, as does a null
    // preview label. The oversized texts are then left as they are, with no box scripted.
    for (const QSize& none : {QSize(), QSize(0, 0), QSize(640, 0)}) {
        ScriptedDialogs dialogs;
        EXPECT_FALSE(options->FitRegionsToPicture(none));
        EXPECT_FALSE(options->FitRegionsToPicture(static_cast<const QLabel*>(nullptr)));
        EXPECT_EQ(options->EditExclX->text(), "1000");
        EXPECT_EQ(options->EditSmallWidth->text(), "5000");
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Option files

// An empty option-file name is no option file: the program's own ini file beside it is never read
// or written as one.
TEST_F(OptionsTest, AnEmptyOptionFileNameNeverMeansTheProgramsOwnIniFile)
{
    // With an empty name, ResolveSaveFile yields the program's own ini file. A valid option file
    // is copied there so that reading it by mistake would show up as EditMedian 9.
    const QString own = FormToIni::ResolveSaveFile(QString());
    ASSERT_FALSE(own.isEmpty());
    const QString valid = OptionFile("valid.ini", {{"EditMedian", "9"}});
    ASSERT_TRUE(QFile::copy(valid, own));
    const auto readAll = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = readAll(own);
    options->EditMedian->setText("3");

    // Loading, the validity check and LoadOptionsFile all refuse the empty name; only
    // LoadOptionsFile shows a box.
    EXPECT_FALSE(options->LoadOptions(options.get(), QString()));
    EXPECT_FALSE(options->IsValidOptionsFile(QString()));
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox();   // the option file is refused
        EXPECT_FALSE(options->LoadOptionsFile(QString()));
    }
    // The control still holds "3", so nothing came from the copied file's 9.
    EXPECT_EQ(options->EditMedian->text(), "3");
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("Speichern unter '' nicht möglich!");
        // The save is refused with the empty name between the quotes, and the own file's bytes
        // stay as they were.
        EXPECT_FALSE(options->SaveOptions(options.get(), QString()));
    }
    EXPECT_EQ(readAll(own), before);
}

TEST_F(OptionsTest, NewFileHasTheKeysInOrder)
{
    // This test replaces the program's version table; the teardown resets it.
    VersionTable version = Version::Program();
    version.strings["FileVersion"] = "1.2.3.4";
    Version::SetForTesting(version);
    options->RadioGroupColor->setItemIndex(0);
    options->ColorBoxTest->setSelected(0x123456);

    const QString file = dataDir.file("new.ini");
    ASSERT_TRUE(options->SaveOptions(options.get(), file));
    const IniFile ini(file, IniFile::Buffered);
    EXPECT_EQ(ini.readSections(), (QStringList{"FormOptions", "General"}));
    EXPECT_EQ(ini.readSection("FormOptions"), NewFileKeys(kFeatures));
    EXPECT_EQ(ini.readSection("General"), QStringList{"Version"});
    EXPECT_EQ(ini.readString("General", "Version", ""), "1234");
    // The colour boxes' keys hold colours, not item indexes.
    EXPECT_EQ(ini.readString("FormOptions", "ColorBoxInclusion", ""), "65280");
    // The colour set on ColorBoxTest is written as its number.
    EXPECT_EQ(ini.readString("FormOptions", "ColorBoxTest", ""), QString::number(0x123456));
    // EditProgram holds the identifier that IsValidOptionsFile checks, and a new file carries the
    // built-in one.
    EXPECT_EQ(ini.readString("FormOptions", "EditProgram", ""), "VXKQ001");
    EXPECT_EQ(ini.readString("FormOptions", "CheckBoxStepWise", ""), "1");
    // The built-in value of EditRelThresForm is written with a point, as 0.8.
    EXPECT_EQ(ini.readString("FormOptions", "EditRelThresForm", ""), "0.8");
}

TEST_F(OptionsTest, SaveLoadRoundTripRestoresEveryControl)
{
    // One control of each kind is changed, so the round trip covers check boxes, radio groups,
    // edits, combo boxes, radio buttons, colour boxes, the feature list and the colour member.
    options->CheckBoxInvertImage->setChecked(true);
    options->RadioGroupColor->setItemIndex(3);
    options->EditMedian->setText("5");
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    options->RadioButtonFastWS->setChecked(true);
    options->LabeledEditHistogramNumber->setText("12");
    options->ColorBoxExclusion->setSelected(0x00ABCDEF);
    options->CheckListResults->setChecked(4, false);
    options->Colours.ColorShape = 0x010203;
    // State() is the text a save would write now; it is compared after the same file is loaded
    // back into the same form.
    const QString before = State();
    const QString file = dataDir.file("roundtrip.ini");
    ASSERT_TRUE(options->SaveOptions(options.get(), file));

    // The fresh form gets the kFeatures items the main window adds at start-up, so its feature
    // list matches the saved one.
    TFormOptions fresh;
    for (int i = 0; i < kFeatures; ++i)
        fresh.CheckListResults->addItem(QString::number(i), true);
    ASSERT_TRUE(fresh.LoadOptions(&fresh, file));
    EXPECT_TRUE(fresh.CheckBoxInvertImage->isChecked());
    EXPECT_EQ(fresh.RadioGroupColor->itemIndex(), 3);
    EXPECT_EQ(fresh.EditMedian->text(), "5");
    EXPECT_EQ(fresh.ComboBoxThresholdKind->currentIndex(), 3);
    // Threshold kind 3 enables the fixed-threshold edit and disables the relative one, which shows
    // that loading runs the combo box's handler.
    EXPECT_TRUE(fresh.EditThresFixed->isEnabled()) << "the threshold handler ran while loading";
    EXPECT_FALSE(fresh.EditRelThresCol->isEnabled());
    EXPECT_TRUE(fresh.RadioButtonFastWS->isChecked());
    EXPECT_FALSE(fresh.RadioButtonExactWS->isChecked());
    EXPECT_EQ(fresh.LabeledEditHistogramNumber->text(), "12");
    EXPECT_EQ(fresh.ColorBoxExclusion->selected(), 0x00ABCDEF);
    EXPECT_FALSE(fresh.CheckListResults->checked(4));
    EXPECT_TRUE(fresh.CheckListResults->checked(5));
    EXPECT_EQ(fresh.Colours.ColorShape, 0x010203);
    // Loading the colour member also sets the shape colour panel's button colour.
    EXPECT_EQ(fresh.PanelButtonColorShape->color(), ColorBox::toQColor(0x010203));

    // Reloading into the original form must leave every saved value as before.
    ASSERT_TRUE(options->LoadOptions(options.get(), file));
    EXPECT_EQ(State(), before);
}

// An option file written on a German system, its numbers typed as a German user types them, loads on an
// English one with the same values, and the reverse; its number fields show the reader's separator,
// and the file, loaded or saved again unchanged, keeps its own.
TEST_F(OptionsTest, AFileWrittenUnderOneLocaleLoadsWithTheSameValuesUnderAnother)
{
    // Each way names a writer locale and a reader locale; each SystemLocale sets its locale while
    // it lives.
    for (const LocaleWay& way : kGermanAndEnglish) {
        SCOPED_TRACE(way.name());
        const QString file = dataDir.file(QStringLiteral("written-under-%1.ini").arg(QString::fromLatin1(way.writer)));
        QString written;
        {
            const SystemLocale writer(way.writer);
            // The writer locale's separator is used, as a user there would type it.
            const QString separator = QLocale().decimalPoint();
            options->EditMeasure->setText("2" + separator + "5");
            options->EditMedianBackground->setText("12" + separator + "5");
            options->EditMinSize->setText("0" + separator + "75");
            options->ReadSettingsFromControls();
            ASSERT_EQ(options->Measure, 2.5);
            // 12.5 halved is 6.25, truncated to 6.
            ASSERT_EQ(options->MedianBackgroundRadius, 6);
            ASSERT_TRUE(options->SaveOptions(options.get(), file));
            // written keeps the text the writer would save, for comparison with a later save under
            // the reader.
            written = State();
        }
        const SystemLocale reader(way.reader);
        TFormOptions fresh;
        for (int i = 0; i < kFeatures; ++i)
            fresh.CheckListResults->addItem(QString::number(i), true);
        ASSERT_TRUE(fresh.LoadOptions(&fresh, file));
        fresh.ReadSettingsFromControls();
        EXPECT_EQ(fresh.Measure, 2.5);
        EXPECT_EQ(fresh.MedianBackgroundRadius, 6);
        EXPECT_EQ(fresh.MinSize, options->MinSize);
        const QString point = QLocale().decimalPoint();
        // The edits show the reader's separator, though the file holds the writer's.
        EXPECT_EQ(fresh.EditMeasure->text(), "2" + point + "5");
        EXPECT_EQ(fresh.EditMinSize->text(), "0" + point + "75");
        const QString before = IniFile(file, IniFile::Buffered).text();
        // Loading the file into the first form must not rewrite it, and a save after that must
        // give back exactly what the writer wrote, separators included.
        ASSERT_TRUE(options->LoadOptions(options.get(), file));
        EXPECT_EQ(IniFile(file, IniFile::Buffered).text(), before) << "loading leaves the file as it is";
        // Saved with nothing changed, every value is written as the file held it.
        EXPECT_EQ(State(), written);
    }
}

TEST_F(OptionsTest, LoadingAFileWithMissingOrBadKeys)
{
    options->EditMedian->setText("4");
    // The file gets two out-of-range indexes and lacks one feature key and EditMedian. The form
    // held 4 when the file was saved and holds 8 before loading.
    const QString file = OptionFile("sparse.ini", {{"RadioGroupColor", "9"}, {"ComboBoxStatistic", "-2"}},
                                    {"CheckListResults5", "EditMedian"});
    options->EditMedian->setText("8");
    ASSERT_TRUE(options->LoadOptions(options.get(), file));
    EXPECT_FALSE(options->CheckListResults->checked(5)) << "a missing feature key unchecks the feature";
    EXPECT_TRUE(options->CheckListResults->checked(6));
    EXPECT_EQ(options->EditMedian->text(), "8") << "a missing key leaves the control";
    // Index 9 and index -2 leave the radio group and the combo box with no selection, -1, and the
    // colour channel read from the controls is -1 too.
    EXPECT_EQ(options->RadioGroupColor->itemIndex(), -1);
    EXPECT_EQ(options->ComboBoxStatistic->currentIndex(), -1);
    options->ReadSettingsFromControls();
    EXPECT_EQ(options->ColorChannel, -1);
}

TEST_F(OptionsTest, LoadingAMissingFileChangesNothing)
{
    const QString before = State();
    // A missing file returns false and leaves every saved value, including the checked features.
    EXPECT_FALSE(options->LoadOptions(options.get(), dataDir.file("fehlt.ini")));
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(options->CheckListResults->checked(0));
}

TEST_F(OptionsTest, IdentifierDecidesValidity)
{
    // Only the identifier decides: the same file passes with it and fails when it is lower case,
    // empty or removed; a missing file and an empty name fail too.
    EXPECT_TRUE(options->IsValidOptionsFile(OptionFile("good.ini")));
    EXPECT_FALSE(options->IsValidOptionsFile(OptionFile("lower.ini", {{"EditProgram", "vxkq001"}})));
    EXPECT_FALSE(options->IsValidOptionsFile(OptionFile("empty.ini", {{"EditProgram", ""}})));
    EXPECT_FALSE(options->IsValidOptionsFile(OptionFile("none.ini", {}, {"EditProgram"})));
    EXPECT_FALSE(options->IsValidOptionsFile(dataDir.file("fehlt.ini")));
    EXPECT_FALSE(options->IsValidOptionsFile(QString()));
}

TEST_F(OptionsTest, LoadOptionsFileWithABadIdentifierChangesNothing)
{
    // The file carries a wrong identifier and changed values, none of which may reach the form.
    const QString file = OptionFile("bad.ini", {{"EditProgram", "VXKQ002"}, {"EditMedian", "99"},
                                                {"CheckBoxSeparation", "1"}, {"ColorShape", "7"}});
    options->SetOptionsFileName("/vorher.ini");
    const QString before = State();
    ScriptedDialogs dialogs;
    // The message has two blanks before the file name.
    dialogs.expectBox("Ungültige oder nicht vorhandene Datei  " + file + ". Werte können nicht gesetzt werden.");
    EXPECT_FALSE(options->LoadOptionsFile(file));
    EXPECT_EQ(State(), before);
    // The exclusion group box keeps the disabled state it had before the call.
    EXPECT_FALSE(options->GroupBoxExclusion->isEnabled()) << "no handler ran";
    // The file in use stays the one set before.
    EXPECT_EQ(options->OptionsFileName, "/vorher.ini");
}

TEST_F(OptionsTest, LoadOptionsFileMakesTheFileTheOneInUse)
{
    const QString file = OptionFile("good.ini", {{"EditMedian", "3"}});
    options->EditMedian->setText("0");
    // The count before the load, since the save inside OptionFile may already have raised it.
    const int shown = host.fileNameShown;
    ASSERT_TRUE(options->LoadOptionsFile(file));
    EXPECT_EQ(options->EditMedian->text(), "3");
    EXPECT_EQ(options->OptionsFileName, file);
    // Status panel 4 shows the name of the file in use.
    EXPECT_EQ(options->StatusPanelText(4), file);
    EXPECT_GT(host.fileNameShown, shown);
}

TEST_F(OptionsTest, ASaveThatFailsSaysSoAndKeepsTheOptionsChanged)
{
    // The flag is cleared first; after the failed save the options count as changed again.
    options->SetOptionsModified(false);
    // The folders in this path do not exist, so the write fails.
    const QString file = dataDir.file("kein/Ordner/options.ini");
    ScriptedDialogs dialogs;
    dialogs.expectBox("Speichern unter '" + file + "' nicht möglich!");
    EXPECT_FALSE(options->SaveOptions(options.get(), file));
    EXPECT_TRUE(options->OptionsModified);
}

TEST_F(OptionsTest, SavingIntoAnExistingFileKeepsForeignKeys)
{
    // An existing file holds one key the dialog does not know, one it does, and a section of its
    // own.
    const QString file = dataDir.write("foreign.ini", "[FormOptions]\nMeinSchluessel=bleibt\nEditMedian=7\n"
                                                      "[Fremd]\nX=1\n");
    ASSERT_TRUE(options->SaveOptions(options.get(), file));
    const IniFile ini(file, IniFile::Buffered);
    // The General section is added after the foreign section.
    EXPECT_EQ(ini.readSections(), (QStringList{"FormOptions", "Fremd", "General"}));
    const QStringList keys = ini.readSection("FormOptions");
    // Keys already present keep their place, and the dialog's keys not yet in the file follow
    // them; EditMedian takes the form's 0 in its old place.
    EXPECT_EQ(keys.mid(0, 3), (QStringList{"MeinSchluessel", "EditMedian", "CheckBoxStepWise"}));
    EXPECT_EQ(ini.readString("FormOptions", "EditMedian", ""), "0");
    EXPECT_EQ(ini.readString("Fremd", "X", ""), "1");
}

namespace {

// The shipped default file as a German Windows computer keeps it: a comment and paths with umlauts and
// "µm", Windows paths, decimal commas, CR LF; extra lines replace the lines of their keys.
QStringList WindowsMadeLines(const QMap<QString, QString>& values = {})
{
    // PELVANE_SOURCE_DIR is where the shipped file is read from, as UTF-8, before it is split into
    // lines.
    QFile shipped(QStringLiteral(PELVANE_SOURCE_DIR "/resources/VXPVdefault.ini"));
    EXPECT_TRUE(shipped.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(shipped.readAll()).split(u'\n');
    // A final newline leaves an empty last item, removed so that joining adds no blank line.
    if (lines.last().isEmpty())
        lines.removeLast();
    // These values give two Windows paths with non-ASCII characters and two numbers with decimal
    // commas. Entries from values override them or add more.
    QMap<QString, QString> replaced = {
        {"EditResultFile", QString::fromUtf8("C:\\Messungen\\Größe_µm\\Ergebnis.xlsx")},
        {"EditResultFileDetail", QString::fromUtf8("\\\\server\\share\\Müller\\Detail.txt")},
        {"EditRelThresCol", "1,5"},
        {"EditRelThresForm", "0,75"},
    };
    for (auto it = values.begin(); it != values.end(); ++it)
        replaced[it.key()] = it.value();
    // A line is replaced only if it holds '=' and its key, the text before the first '=', is in
    // the map; the key stays and the value is swapped.
    for (QString& line : lines) {
        const QString key = line.section(u'=', 0, 0);
        if (line.contains(u'=') && replaced.contains(key))
            line = key + u'=' + replaced.value(key);
    }
    // A comment line goes in at index 1, after the file's first line.
    lines.insert(1, QString::fromUtf8("; Labor Müller: Messungen in µm, Größe und Form"));
    return lines;
}

enum class WindowsForm { Windows1252, Utf8Bom, Utf16 };

// Joins the lines with CR LF, adds a final CR LF, then encodes the text in one of three forms.
QByteArray InWindowsForm(const QStringList& lines, WindowsForm form)
{
    const QString text = lines.join("\r\n") + "\r\n";
    switch (form) {
    case WindowsForm::Windows1252:
        return text.toLatin1();   // nothing here lies outside Latin-1's printable part
    case WindowsForm::Utf8Bom:
        // UTF-8 with its byte order mark in front.
        return "\xEF\xBB\xBF" + text.toUtf8();
    case WindowsForm::Utf16: {
        // UTF-16 little endian: the FF FE byte order mark, then each code unit low byte first.
        QByteArray bytes("\xFF\xFE", 2);
        for (const QChar c : text)
            bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return bytes;
    }
    }
    // Returned only for a value outside the three forms.
    return {};
}

// The file's identity: a file written anew (beside, then renamed over it) has another.
ino_t Inode(const QString& path)
{
    // Zero-initialised; when stat fails, the function returns 0.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QByteArray ReadBytes(const QString& path)
{
    // An unreadable or missing file gives empty bytes.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Option files made on Windows computers: they load with their values, say which of their paths
// cannot be used here, and saving into them keeps their form - nothing at all with nothing changed, the
// changed line alone otherwise.
TEST_F(OptionsTest, WindowsMadeOptionFilesLoadAndAreSavedBackInTheirOwnForm)
{
    VersionTable version = Version::Program();
    version.strings["FileVersion"] = "1.0.0.0";   // the shipped file's "Version=1000"
    // The program version must match the shipped file's Version value, so a save with nothing
    // changed can write identical bytes.
    Version::SetForTesting(version);
    const struct {
        const char* name;
        WindowsForm form;
    } cases[] = {{"Windows-1252", WindowsForm::Windows1252},
                 {"UTF-8 with BOM", WindowsForm::Utf8Bom},
                 {"UTF-16", WindowsForm::Utf16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The form's number makes each case's file name distinct.
        const QString file = dataDir.write(QStringLiteral("windows-%1.ini").arg(int(c.form)),
                                           InWindowsForm(WindowsMadeLines(), c.form));
        // The bytes as written, for comparison after the saves.
        const QByteArray original = ReadBytes(file);
        {
            ScriptedDialogs dialogs;
            // One box starting with this text must end, after a colon and a blank line, with the
            // two Windows paths, one per line, in the order of their keys.
            dialogs.expectBox("Die Optionsdatei " + file + " enthält Windows-Pfade");
            ASSERT_TRUE(options->LoadOptionsFile(file));
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_TRUE(dialogs.boxes()[0].text.endsWith(
                QString::fromUtf8(":\n\nC:\\Messungen\\Größe_µm\\Ergebnis.xlsx\n\\\\server\\share\\Müller\\Detail.txt")))
                << dialogs.boxes()[0].text.toStdString();
        }
        // The Windows path is still loaded into its edit; only the message says it cannot be used.
        EXPECT_EQ(options->EditResultFile->text(), QString::fromUtf8("C:\\Messungen\\Größe_µm\\Ergebnis.xlsx"));
        options->ReadSettingsFromControls();
        // The decimal commas of the file read as 1.5 and 0.75.
        EXPECT_EQ(options->RelThresCol, 1.5);
        EXPECT_EQ(options->RelThresForm, 0.75);

        // The inode before the save; an equal one afterwards shows the save wrote into the
        // existing file instead of replacing it.
        const ino_t inode = Inode(file);
        ASSERT_TRUE(options->SaveOptions(options.get(), file));
        // With nothing changed, the bytes stay exactly as loaded: encoding, line ends and the
        // comment included.
        EXPECT_EQ(ReadBytes(file), original) << "saved with nothing changed";
        EXPECT_EQ(Inode(file), inode) << "the file was written anew";

        options->EditResultFile->setText(QString::fromUtf8("/daten/Größe_µm/Ergebnis.xlsx"));
        options->EditMedian->setText("2,5");
        // After two changes, the file equals the Windows form with just those two lines replaced,
        // in the same encoding, and "2,5" is written as typed.
        ASSERT_TRUE(options->SaveOptions(options.get(), file));
        EXPECT_EQ(ReadBytes(file),
                  InWindowsForm(WindowsMadeLines({{"EditResultFile", QString::fromUtf8("/daten/Größe_µm/Ergebnis.xlsx")},
                                                  {"EditMedian", "2,5"}}),
                                c.form));
        // A file without Windows paths loads without a word.
        ScriptedDialogs quiet;
        // The quiet dialogs expect no box: an empty path and a Unix path raise no message.
        ASSERT_TRUE(options->LoadOptionsFile(dataDir.write("plain.ini", InWindowsForm(WindowsMadeLines(
            {{"EditResultFile", ""}, {"EditResultFileDetail", "/daten/detail.txt"}}), c.form))));
    }
}

// A Windows-made default file says at start-up which of its paths cannot be used here.
TEST_F(OptionsTest, InitOptionsNamesTheWindowsPathsOfTheDefaultFile)
{
    // The detail path is emptied, so only the result file is a Windows path. The file goes to the
    // program folder, where InitOptions looks for the default file.
    const QString defaultFile =
        programDir.write("VXPVdefault.ini", InWindowsForm(WindowsMadeLines({{"EditResultFileDetail", ""}}),
                                                          WindowsForm::Windows1252));
    ScriptedDialogs dialogs;
    // The full message text, with the one path after the blank line.
    dialogs.expectBox(QString::fromUtf8("Die Optionsdatei %1 enthält Windows-Pfade, die hier nicht als Dateinamen "
                                        "verwendet werden können. Unter ihnen wird nichts gespeichert, bis sie in "
                                        "den Optionen geändert sind:\n\nC:\\Messungen\\Größe_µm\\Ergebnis.xlsx")
                          .arg(defaultFile));
    EXPECT_TRUE(options->InitOptions());
    // pending() at 0 means the scripted box was shown.
    EXPECT_EQ(dialogs.pending(), 0);
    // The path is loaded despite the message.
    EXPECT_EQ(options->EditResultFile->text(), QString::fromUtf8("C:\\Messungen\\Größe_µm\\Ergebnis.xlsx"));
}

// The save and print commands ask this before they write: one message names each file that cannot be
// used here, with its cause.
TEST_F(OptionsTest, FilePathsUsableNamesEveryFileThatCannotBeUsed)
{
    // A Windows path and a path whose folder does not exist are the two unusable kinds here.
    const QString drive = QString::fromUtf8("C:\\Messungen\\Größe_µm\\Ergebnis.xlsx");
    const QString missing = dataDir.file("kein/Ordner/Detail.txt");
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Diese Pfade können hier nicht als Dateinamen verwendet werden; es wurde "
                                         "nichts geschrieben. Bitte in den Optionen Pfade dieses Rechners "
                                         "angeben:\n\n%1 (ein Windows-Pfad)\n%2 (der Ordner %3 existiert nicht)")
                              .arg(drive, missing, dataDir.file("kein/Ordner")));
        // The good file and the empty entry do not appear in the message. The two bad ones appear
        // in list order with their causes, and the function returns false.
        EXPECT_FALSE(FilePathsUsable({drive, dataDir.file("gut.txt"), QString(), missing}));
        EXPECT_EQ(dialogs.pending(), 0);
    }
    ScriptedDialogs quiet;
    // With the program folder as second argument, a bare file name passes along with the others,
    // and no box is shown.
    EXPECT_TRUE(FilePathsUsable({dataDir.file("gut.txt"), QString(), "PVReport.lst"}, programDir.path()));
}

TEST_F(OptionsTest, OptionFileGeometryIsKeptHalfOnScreen)
{
    // A top of -500 with a height of 500 would put the dialog wholly above the screen.
    const QString file = OptionFile("geometry.ini", {{"FormOptionsTop", "-500"}, {"FormOptionsLeft", "30"},
                                                     {"FormOptionsHeight", "500"}, {"FormOptionsWidth", "700"}});
    ASSERT_TRUE(options->LoadOptions(options.get(), file));
    // The top becomes -250, so half of the 500 height stays on screen; the height and the left
    // edge are kept.
    EXPECT_EQ(options->height(), 500);
    EXPECT_EQ(options->y(), -250);
    EXPECT_EQ(options->x(), 30);
}

// ---------------------------------------------------------------------------------------------------------------
// Start-up

TEST_F(OptionsTest, InitOptionsLoadsTheDefaultFile)
{
    // A default file asking for detail results without a detail file: loading it opens no chooser.
    options->CheckBoxResultDetail->setChecked(false);
    // The program folder is where InitOptions looks for the default file.
    const QString defaultFile = programDir.file("VXPVdefault.ini");
    // A valid file with detail results on and no detail file, threshold kind 3, manual histogram
    // limits, an out-of-range histogram feature and colour channel 0.
    QFile::copy(OptionFile("default.ini", {{"CheckBoxResultDetail", "1"}, {"ComboBoxThresholdKind", "3"},
                                           {"CheckBoxAutoMinMax", "0"}, {"LabeledEditHistogramMax", "50"},
                                           {"ComboBoxHistogramKind", "99"},
                                           {"RadioGroupColor", "0"}}),
                defaultFile);
    // Cleared so that a 0 afterwards must come from the file.
    options->RadioGroupColor->setItemIndex(-1);

    ScriptedDialogs dialogs;   // nothing may be asked
    EXPECT_TRUE(options->InitOptions());
    EXPECT_EQ(options->DefaultOptionsFile, defaultFile);
    EXPECT_EQ(options->OptionsFileName, defaultFile);
    // Status panel 4 shows this text while the default file is in use.
    EXPECT_EQ(host.status.value(4), " - DEFAULT OPTIONS - ");
    EXPECT_TRUE(options->CheckBoxResultDetail->isChecked());
    // Threshold kind 3 and the auto min-max box off enable their edits, and the histogram maximum
    // is read into its member.
    EXPECT_TRUE(options->EditThresFixed->isEnabled());
    EXPECT_TRUE(options->LabeledEditHistogramMax->isEnabled());
    EXPECT_EQ(options->HistogramMax, 50.0);
    EXPECT_EQ(options->ComboBoxHistogramKind->currentIndex(), 0) << "no selection becomes the first feature";
    EXPECT_EQ(options->RadioGroupColor->itemIndex(), 0);
    EXPECT_EQ(options->ColorChannel, 0);
    // The colour the form held when the file was written comes back, and the panel button shows
    // the same colour.
    EXPECT_EQ(options->Colours.ColorManualExcl, 65535);
    EXPECT_EQ(options->PanelButtonColorManualExcl->color(), ColorBox::toQColor(65535));

    // The working copy is a name in the private temporary folder, with no file left behind.
    EXPECT_TRUE(options->WorkingOptionsFile.startsWith(Paths::PrivateTempFolder() + "/VXPVC"));
    EXPECT_TRUE(options->WorkingOptionsFile.endsWith(".ini"));
    // InitOptions chooses the working copy's name without creating the file.
    EXPECT_FALSE(QFileInfo::exists(options->WorkingOptionsFile));

    // The chooser is connected again afterwards.
    options->CheckBoxResultDetail->setChecked(false);
    options->EditResultFileDetail->clear();
    // With detail results switched on and no detail file, the save chooser now opens, and its
    // answer fills the edit.
    dialogs.expectSave(dataDir.file("detail.txt"));
    options->CheckBoxResultDetail->setChecked(true);
    EXPECT_EQ(options->EditResultFileDetail->text(), dataDir.file("detail.txt"));
}

TEST_F(OptionsTest, InitOptionsWithoutADefaultFileSaysSo)
{
    // A file with the identifier VXKQ000 counts as no default file.
    programDir.write("VXPVdefault.ini", "[FormOptions]\nEditProgram=VXKQ000\nEditMedian=9\n");
    ScriptedDialogs dialogs;
    // Three boxes in this order: the default cannot be loaded, the last settings are tried, and
    // the working copy is refused.
    dialogs.expectBox("Standard-Optionen können nicht geladen werden.")
        .expectBox("Es wird versucht, die letzten Einstellungen zu laden.")
        .expectBox("Ungültige oder nicht vorhandene Datei  ");
    EXPECT_FALSE(options->InitOptions());
    ASSERT_EQ(dialogs.boxes().size(), 3u);
    // The third box names the working copy, from which the last settings were tried.
    EXPECT_TRUE(dialogs.boxes()[2].text.contains(options->WorkingOptionsFile));
    EXPECT_EQ(host.status.value(4), " ??? ");
    // EditMedian keeps its built-in 0, not the file's 9.
    EXPECT_EQ(options->EditMedian->text(), "0") << "the built-in values stay";
    EXPECT_FALSE(QFileInfo::exists(options->WorkingOptionsFile));
}

TEST_F(OptionsTest, ShippedDefaultFileHoldsTheStartValues)
{
    const QString shipped = QStringLiteral(PELVANE_SOURCE_DIR "/resources/VXPVdefault.ini");
    ASSERT_TRUE(QFile::copy(shipped, programDir.file("VXPVdefault.ini")));
    const IniFile ini(shipped, IniFile::Buffered);
    // The shipped file's keys must be exactly those of a new file, in order.
    EXPECT_EQ(ini.readSection("FormOptions"), NewFileKeys(kFeatures));

    // What the start values are when written: the built-in controls, RadioGroupColor 0, the first
    // histogram feature, the start colours, every feature selected.
    options->RadioGroupColor->setItemIndex(0);
    options->ComboBoxHistogramKind->setCurrentIndex(0);
    const QString written = dataDir.file("start.ini");
    ASSERT_TRUE(options->SaveOptions(options.get(), written));
    const IniFile start(written, IniFile::Buffered);
    // Each key except the dialog's position keys must hold in the shipped file what a new file
    // holds. The "<missing>" default makes an absent key fail, unlike the empty default on the
    // other side.
    for (const QString& key : NewFileKeys(kFeatures)) {
        if (key.startsWith("FormOptions"))
            continue;   // the dialog's position
        EXPECT_EQ(ini.readString("FormOptions", key, "<missing>"), start.readString("FormOptions", key, ""))
            << key.toStdString();
    }
    // The General version agrees as well.
    EXPECT_EQ(ini.readString("General", "Version", ""), start.readString("General", "Version", ""));

    ScriptedDialogs dialogs;
    // The shipped file then loads at start-up without any box.
    EXPECT_TRUE(options->InitOptions());
}

// The shipped defaults hold their numbers with a point; the window shows them with its own separator,
// reads them back as the same values, and the file stays as it is.
TEST_F(OptionsTest, ShippedDefaultsShowTheWindowsSeparator)
{
    const QString shipped = QStringLiteral(PELVANE_SOURCE_DIR "/resources/VXPVdefault.ini");
    const QString file = dataDir.file("VXPVdefault.ini");
    ASSERT_TRUE(QFile::copy(shipped, file));
    // The file's bytes, read before and after to show that loading leaves the file as it is.
    const auto bytes = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    for (const char* name : {"de_DE.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(name);
        const SystemLocale locale(name);
        // The window's decimal separator under the current locale.
        const QString point = QLocale().decimalPoint();
        ASSERT_TRUE(options->LoadOptions(options.get(), file));
        // The file's point numbers show with the locale's separator, while whole numbers and texts
        // are unchanged.
        EXPECT_EQ(options->EditRelThresCol->text(), "1" + point + "0");
        EXPECT_EQ(options->EditWaterShedPercentile->text(), "1" + point + "0");
        EXPECT_EQ(options->EditAreaExclusion->text(), "0" + point + "0");
        EXPECT_EQ(options->EditRelThresForm->text(), "0" + point + "8");
        EXPECT_EQ(options->EditThresFixed->text(), "128");
        EXPECT_EQ(options->EditPrintFile->text(), "PVReport.lst");
        EXPECT_EQ(options->EditProgram->text(), "VXKQ001");
        options->ReadSettingsFromControls();
        // Read back, the fields give the same values under both locales.
        EXPECT_EQ(options->RelThresCol, 1.0f);
        EXPECT_EQ(options->RelThresForm, 0.8f);
        EXPECT_EQ(bytes(), before);
        // Saved, a field shown as it was read keeps the file's form; one the user changed has the user's.
        options->EditRelThresForm->setText("0" + point + "7");
        const QString saved = dataDir.file("saved.ini");
        ASSERT_TRUE(options->SaveOptions(options.get(), saved));
        const IniFile ini(saved, IniFile::Buffered);
        // Untouched fields are written as the file holds them, with a point; the changed field is
        // written as typed, with the locale's separator.
        EXPECT_EQ(ini.readString("FormOptions", "EditRelThresCol", ""), "1.0");
        EXPECT_EQ(ini.readString("FormOptions", "EditAreaExclusion", ""), "0.0");
        EXPECT_EQ(ini.readString("FormOptions", "EditRelThresForm", ""), "0" + point + "7");
    }
}

// ---------------------------------------------------------------------------------------------------------------
// General settings, report language, file information

// The area inside the frame is saved and set back as it was; a form never shown keeps what the file
// holds; a place off every screen is brought onto one.
TEST_F(OptionsTest, WindowGeometryInGeneralSettings)
{
    // A plain widget given the main window's name; the name forms the keys FormMainLeft and the
    // rest.
    QWidget main;
    main.setObjectName("FormMain");
    main.setGeometry(10, 20, 300, 200);
    // No general settings file exists yet, so loading returns false and leaves the geometry.
    EXPECT_FALSE(TFormOptions::LoadWindowGeometry(&main));
    EXPECT_EQ(main.geometry(), QRect(10, 20, 300, 200));

    ASSERT_TRUE(TFormOptions::SaveWindowGeometry(&main));
    // Saving a widget never shown counts as success but writes no file.
    EXPECT_FALSE(QFile::exists(programDir.file("PVGeneral.ini"))) << "never shown: nothing to keep";
    main.show();
    main.setGeometry(10, 20, 300, 200);
    ASSERT_TRUE(TFormOptions::SaveWindowGeometry(&main));
    // The never-shown options dialog adds no keys either, as the key list below shows.
    ASSERT_TRUE(TFormOptions::SaveWindowGeometry(options.get()));
    const IniFile ini(programDir.file("PVGeneral.ini"), IniFile::Buffered);
    // The keys in this order: left, top, width, height, then the maximised flag.
    EXPECT_EQ(ini.readSection("FormOptions"),
              (QStringList{"FormMainLeft", "FormMainTop", "FormMainWidth", "FormMainHeight", "FormMainMaximized"}));
    EXPECT_EQ(ini.readInteger("FormOptions", "FormMainLeft", 0), 10);
    EXPECT_EQ(ini.readInteger("FormOptions", "FormMainTop", 0), 20);

    main.setGeometry(0, 0, 100, 100);
    // Loading sets the saved area back over the changed one.
    EXPECT_TRUE(TFormOptions::LoadWindowGeometry(&main));
    EXPECT_EQ(main.geometry(), QRect(10, 20, 300, 200));

    // A left of -3000 lies off the screen; loading moves the window into the primary screen's
    // available area and keeps its size.
    IniFile(programDir.file("PVGeneral.ini")).writeInteger("FormOptions", "FormMainLeft", -3000);
    EXPECT_TRUE(TFormOptions::LoadWindowGeometry(&main));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(main.geometry()));
    EXPECT_EQ(main.size(), QSize(300, 200));
}

TEST_F(OptionsTest, ReportLanguage)
{
    // A missing file returns false, and ReportLanguage stays 0.
    EXPECT_FALSE(options->ReadReportLanguage(dataDir.file("fehlt.ini")));
    EXPECT_EQ(options->ReportLanguage, 0);
    // LL_Language in section LL10 gives its value; a readable file without that key gives 2.
    EXPECT_TRUE(options->ReadReportLanguage(dataDir.write("a.ini", "[LL10]\nLL_Language=1\n")));
    EXPECT_EQ(options->ReportLanguage, 1);
    EXPECT_TRUE(options->ReadReportLanguage(dataDir.write("b.ini", "[Other]\nX=1\n")));
    EXPECT_EQ(options->ReportLanguage, 2);
}

TEST_F(OptionsTest, FileDateAndSize)
{
    struct Case {
        qint64 bytes;
        const char* dot;
        const char* comma;
    };
    // Up to 1024 bytes the size is shown in bytes, above that in KB with one decimal. 1048576
    // bytes are still 1024.0 KB and 2097152 bytes reach MB, and the separator follows the default
    // locale.
    const Case cases[] = {
        {0, "0 Byte", "0 Byte"},
        {1024, "1024 Byte", "1024 Byte"},
        {1025, "1.0 KB", "1,0 KB"},
        {1048576, "1024.0 KB", "1024,0 KB"},
        {2097152, "2.0 MB", "2,0 MB"},
    };
    for (const Case& c : cases) {
        // Each case writes a file of exactly that many bytes.
        const QString file = dataDir.write(QStringLiteral("f%1.bin").arg(c.bytes), QByteArray(c.bytes, 'x'));
        for (const bool comma : {false, true}) {
            QLocale::setDefault(comma ? QLocale(QLocale::German) : QLocale(QLocale::English, QLocale::UnitedStates));
            QString date, size;
            TFormOptions::GetFileDateAndSize(file, date, size);
            EXPECT_EQ(size, comma ? c.comma : c.dot) << c.bytes;
            EXPECT_FALSE(date.isEmpty());
        }
    }
    // For a missing file the outputs keep what they held.
    QString date = "alt", size = "alt";
    TFormOptions::GetFileDateAndSize(dataDir.file("fehlt"), date, size);
    EXPECT_EQ(date, "alt");
    EXPECT_EQ(size, "alt");
}

// ---------------------------------------------------------------------------------------------------------------
// The input check the working copy depends on

TEST_F(OptionsTest, InputCheckOfAHiddenDialog)
{
    ScriptedDialogs dialogs;
    // Corrections go on while the dialog is hidden; the first failure without a correction ends the check.
    options->EditMedianBackground->setText("abc");
    options->EditThresFixed->setText("300");
    options->EditMinSize->setText("100");
    options->EditMaxSize->setText("100");
    // First the not-a-number box for "abc", then the negative median background, then the
    // threshold edit. Last comes min size not below max size, 100 against 100, which ends the
    // check with false.
    dialogs.expectBox("Keine gültige Gleitkommazahl")
        .expectBox("Median Hintergrund darf nicht negativ sein!")
        .expectBox("Relative Schwelle Kolonie darf nicht negativ sein!")
        .expectBox("Minimum Größe muss kleiner sein als Maximum Größe!");
    EXPECT_FALSE(options->ValidateAndSaveOptions());
    // Both corrected edits are set to 0.
    EXPECT_EQ(options->EditMedianBackground->text(), "0");
    EXPECT_EQ(options->EditThresFixed->text(), "0");

    options->EditMaxSize->setText("10000");
    options->EditConvexity->setText("1.5");
    // A convexity of 1.5 fails the check without a box.
    EXPECT_FALSE(options->ValidateOptionInputs()) << "no message, yet it fails";

    options->EditConvexity->setText("1.0");
    // A working file name in the data folder: a passing check writes the settings there as a valid
    // option file.
    options->WorkingOptionsFile = dataDir.file("working.ini");
    EXPECT_TRUE(options->ValidateAndSaveOptions());
    EXPECT_TRUE(options->IsValidOptionsFile(options->WorkingOptionsFile));

    // Without a working copy nothing is written, least of all the program's own ini file.
    options->WorkingOptionsFile.clear();
    // With no working file name the check passes and writes nothing, so the program folder stays
    // empty.
    EXPECT_TRUE(options->ValidateAndSaveOptions());
    EXPECT_TRUE(QDir(programDir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(OptionsTest, InputCheckOfAShownDialogShowsTheSheet)
{
    // On a shown dialog, a failing check switches the tab to the sheet holding the failing edit.
    options->show();
    options->PageControl1->setCurrentWidget(options->TabSheetColor);
    options->EditConvexity->setText("1.5");
    EXPECT_FALSE(options->ValidateOptionInputs());
    // Convexity sits on the watershed sheet, the median background on AnalysisI.
    EXPECT_EQ(options->PageControl1->currentWidget(), options->TabSheetWaterShed);

    ScriptedDialogs dialogs;
    dialogs.expectBox("Median Hintergrund darf nicht negativ sein!");
    options->EditConvexity->setText("1.0");
    options->EditMedianBackground->setText("-1");
    EXPECT_FALSE(options->ValidateOptionInputs());
    // -1 is corrected to 0 with its box, and the check still returns false.
    EXPECT_EQ(options->EditMedianBackground->text(), "0");
    EXPECT_EQ(options->PageControl1->currentWidget(), options->TabSheetAnalysisI);
    options->hide();
}

// ---------------------------------------------------------------------------------------------------------------
// The dialog's texts in the language files

TEST_F(OptionsTest, LanguageFilesHoldTheDialogsTexts)
{
    const QString german = QStringLiteral(PELVANE_SOURCE_DIR "/resources/PVLang.de.ini");
    const QString english = QStringLiteral(PELVANE_SOURCE_DIR "/resources/PVLang.ini");
    TFormOptions builtIn;
    const IniFile de(german, IniFile::Buffered);
    const IniFile en(english, IniFile::Buffered);

    // For each component of the built-in form, each non-empty Caption and Hint must be in the
    // German file with the same text and in the English file with some text.
    for (const Component& c : ComponentList::Of(&builtIn).items()) {
        const QString prefix = "FormOptions." + c.name;
        for (const char* property : {"Caption", "Hint"}) {
            const QString value = ComponentProperty::GetString(c, property);
            if (value.isEmpty())
                continue;
            const QString key = prefix + "." + property;
            EXPECT_EQ(de.readString("FormOptions", key, "<missing>"), value) << key.toStdString();
            EXPECT_FALSE(en.readString("FormOptions", key, "").isEmpty()) << key.toStdString();
        }
        // Memos must have at least their first line in both files.
        if (c.cls == VclClass::Memo) {
            EXPECT_TRUE(de.valueExists("FormOptions", prefix + ".Lines[0]")) << prefix.toStdString();
            EXPECT_TRUE(en.valueExists("FormOptions", prefix + ".Lines[0]")) << prefix.toStdString();
        }
    }

    // German leaves every text as built in; English changes the captions.
    TFormOptions translated;
    // Translating with the German file keeps every caption as built in.
    ASSERT_TRUE(TFormLanguage::TranslateForm(german, &translated));
    EXPECT_EQ(translated.windowTitle(), "Optionen");
    for (const Component& c : ComponentList::Of(&translated).items()) {
        const Component* original = ComponentList::Of(&builtIn).find(c.name);
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(ComponentProperty::GetString(c, "Caption"), ComponentProperty::GetString(*original, "Caption"))
            << c.name.toStdString();
    }
    // Combo box items, labels and memo lines come from the file too.
    EXPECT_EQ(translated.ComboBoxThresholdKind->itemText(3), "Fest");
    EXPECT_EQ(translated.Label9->text(), "Schwelle : ");
    EXPECT_FALSE(translated.MemoWaterShed->lines().isEmpty());

    // The English file changes the title, the combo items, the labelled edit's caption and a tab
    // text.
    ASSERT_TRUE(TFormLanguage::TranslateForm(english, &translated));
    EXPECT_EQ(translated.windowTitle(), "Options");
    EXPECT_EQ(translated.ComboBoxThresholdKind->itemText(3), "Fixed");
    EXPECT_EQ(translated.LabeledEditHistogramNumber->editLabelCaption(), "Number of classes");
    EXPECT_EQ(translated.PageControl1->tabText(translated.PageControl1->indexOf(translated.TabSheetWaterShed)),
              "Separation");
}

}  // namespace
