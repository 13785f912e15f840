// The main window: start-up, program states, closing, window positions, the result grids and the
// single running instance.
#include "app/Main.h"
#include "platform/ScreenFit.h"
#include "app/SingleInstance.h"
#include "platform/Components.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Widgets.h"
#include "settings/Formtoinifti.h"
#include "settings/Language.h"
#include "settings/Options.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QUuid>
#include <QDir>
#include <gtest/gtest.h>

#include "tests/app/MainFixture.h"
#include "tests/support/SystemLocale.h"

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Start-up

TEST_F(MainFixture, DeferredStartWithLanguageAndDefaultOptions)
{
    Start();
    EXPECT_EQ(window->LanguageFile, dir.file("PVLang.ini"));
    EXPECT_EQ(window->ProgramState, 0);
    ASSERT_EQ(options->CheckListResults->count(), 22);
    ASSERT_EQ(options->ComboBoxHistogramKind->count(), 22);
    EXPECT_EQ(window->FeatureItems[5]->Key, "Bright");
    EXPECT_EQ(window->FeatureItems[5]->DisplayName, "Brightness");
    EXPECT_EQ(window->FeatureItems[0]->Dimension, "2");
    EXPECT_EQ(window->FeatureItems[1]->Dimension, "1");
    EXPECT_EQ(window->FeatureItems[21]->Key, "Solidity");
    EXPECT_EQ(options->CheckListResults->item(4)->text(), "Feret ratio");
    EXPECT_EQ(options->ComboBoxHistogramKind->itemText(6), "Form factor");

    // Every feature is checked in the shipped defaults: a header and 22 rows.
    EXPECT_EQ(window->ResultRowCount, 23);
    EXPECT_EQ(window->ResultDrawGrid->model()->rowCount(), 23);
    EXPECT_EQ(window->ResultGridRows[0]->Caption, "Objects (mean / standard deviation)");
    EXPECT_TRUE(window->ResultGridRows[0]->IsHeader);
    EXPECT_EQ(window->ResultGridRows[1]->Caption, "Size");
    EXPECT_EQ(window->ResultGridRows[1]->ValueText, " - ");
    EXPECT_EQ(window->ResultGridRows[1]->SecondText, " - ");
    EXPECT_EQ(window->GlobalRowCount, 15);
    EXPECT_EQ(window->GlobalGridRows[0]->Caption, "Overall result");
    EXPECT_EQ(window->GlobalGridRows[1]->Caption, "File name");
    EXPECT_EQ(window->GlobalGridRows[1]->ValueText, "-");
    EXPECT_EQ(window->GlobalGridRows[4]->Caption, "Number of objects");
    EXPECT_EQ(window->GlobalGridRows[4]->ValueText, " - ");
    EXPECT_EQ(window->GlobalGridRows[14]->ValueText, " - ");
    // Record: the prepared entries only, all empty.
    ASSERT_EQ(window->CurrentResult->Count(), 14 + 44);
    EXPECT_EQ(window->CurrentResult->Item(14)->Name, "SizeMean");
    EXPECT_EQ(window->CurrentResult->Item(15)->Name, "SizeSD");
    EXPECT_TRUE(window->CurrentResult->Item(15)->IsSecondary);

    EXPECT_EQ(window->StatusPanelText(4), " - DEFAULT OPTIONS - ");
    EXPECT_FALSE(options->OptionsModified);
    EXPECT_EQ(window->windowTitle(), Dialogs::ApplicationTitle());
    EXPECT_TRUE(window->ActionOpen->isEnabled());
    EXPECT_FALSE(window->ActionStart->isEnabled());
    EXPECT_FALSE(window->ActionOptSave->isEnabled());
    EXPECT_EQ(&options->Host(), window->OptionsHostOf());
    EXPECT_EQ(options->ComboBoxThresholdKind->currentIndex(), 0);
}

TEST_F(MainFixture, DeferredStartWithoutLanguageFile)
{
    QFile::remove(dir.file("PVLang.ini"));
    Start({QStringLiteral("Sprachdatei fehlt.\nNo language file.\n\n[") + dir.file("PVLang.ini") + "]"});
    ASSERT_EQ(dialogs->boxes().size(), 1u);
    EXPECT_EQ(dialogs->boxes()[0].text,
              QStringLiteral("Sprachdatei fehlt.\nNo language file.\n\n[") + dir.file("PVLang.ini") + "]");
    // Names read by key are empty; the built-in texts stay.
    EXPECT_EQ(window->FeatureItems[0]->DisplayName, "");
    EXPECT_EQ(window->GlobalGridRows[0]->Caption, "");
    EXPECT_EQ(window->GlobalGridRows[1]->Caption, "");
    EXPECT_EQ(window->ResultGridRows[0]->Caption, "");
    EXPECT_EQ(window->ActionOpen->text(), "Bild laden");
    EXPECT_EQ(window->ResultRowCount, 23);
}

TEST_F(MainFixture, DeferredStartWithoutDefaultOptions)
{
    QFile::remove(dir.file("VXPVdefault.ini"));
    Start({"The default options cannot be loaded.", "Trying to load the last settings.",
           "Invalid or missing file"});
    for (int i = 0; i < 22; ++i)
        EXPECT_FALSE(options->CheckListResults->checked(i)) << i;
    EXPECT_EQ(window->ResultRowCount, 1);
    EXPECT_EQ(window->CurrentResult->Count(), 14);
    EXPECT_EQ(window->GlobalRowCount, 15);
}

// ---------------------------------------------------------------------------------------------------------------
// Program states

TEST_F(MainFixture, CommandStateTable)
{
    Start();
    struct Expect {
        int state;
        std::vector<bool> enabled;   // the 12 rows of the table, in order
        bool marker;
        bool label;
        bool busy;
        bool click;
    };
    // Open Start Abort OptChange OptLoad Detail Marker SaveResult SaveImage Print Manuscript SHA
    const std::vector<Expect> table = {
        {0, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false, false, false, false},
        {1, {1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, false, false, false, false},
        {2, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false, true, false},
        {3, {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true, true, false, true},
        {4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false, true, true},
        {1, {1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, false, false, false, false},
    };
    const std::vector<QAction*> rows = {window->ActionOpen, window->ActionStart, window->ActionAbort,
                                        window->ActionOptChange, window->ActionOptLoad, window->ActionDetail,
                                        window->ActionMarker, window->ActionSaveResult, window->ActionSaveImage,
                                        window->ActionPrintResult, window->MOptManuscript, window->ActionSHA};
    const bool saveAs = window->ActionOptSaveAs->isEnabled();
    for (const Expect& e : table) {
        window->ProgramState = static_cast<signed char>(e.state);
        window->UpdateCommandState();
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i]->isEnabled(), e.enabled[i]) << "state " << e.state << " row " << i;
        EXPECT_EQ(window->ActionMarker->isChecked(), e.marker) << e.state;
        EXPECT_EQ(window->LabelClickDetail->isVisibleTo(window.get()), e.label) << e.state;
        EXPECT_EQ(QApplication::overrideCursor() != nullptr, e.busy) << e.state;
        // Pointer: unchanged in states 2 and 4 (state 4 follows 3 here).
        EXPECT_EQ(window->ImageClickOpensDetail(), e.click) << e.state;
        EXPECT_EQ(window->Image1->cursor().shape(), e.click ? Qt::PointingHandCursor : Qt::ArrowCursor) << e.state;
        // Not governed by the table.
        EXPECT_TRUE(window->ActionClose->isEnabled());
        EXPECT_TRUE(window->ActionInfo->isEnabled());
        EXPECT_EQ(window->ActionOptSaveAs->isEnabled(), saveAs);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is pushed once and popped once";
}

TEST_F(MainFixture, OptionSavingFollowsTheOptions)
{
    Start();
    const QString user = dir.write("user.ini", QByteArray());
    ASSERT_TRUE(options->SaveOptions(options.get(), user));
    struct Case {
        QString file;
        bool modified;
        bool save;
    };
    const std::vector<Case> cases = {
        {user, true, true},
        {user, false, false},
        {options->DefaultOptionsFile, true, false},
        {options->DefaultOptionsFile.toUpper(), true, false},
        {options->WorkingOptionsFile, true, false},
        {QString(), true, false},
    };
    for (const Case& c : cases) {
        options->OptionsFileName = c.file;
        options->OptionsModified = c.modified;
        window->EnableActionsByOptions();
        EXPECT_EQ(window->ActionOptSave->isEnabled(), c.save) << c.file.toStdString() << c.modified;
        if (c.modified) {
            EXPECT_TRUE(window->ActionOptSaveAs->isEnabled());
            EXPECT_TRUE(window->ActionOptSaveAsDefault->isEnabled());
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Closing

TEST_F(MainFixture, CloseRules)
{
    const QString user = dir.file("user.ini");
    struct Case {
        const char* name;
        int state;
        bool designer;
        int modified;            // 0 no, 1 the default options, 2 a user file, 3 options without a file
        QString question;        // "" no question
        int answer;
        bool closes;
        bool defaultWritten;
        bool userWritten;
        // Options without a file: Yes asks for a file name ("" the dialog cancelled); a save that
        // fails says so once.
        const char* saveAs = nullptr;
        const char* failure = nullptr;
    };
    const std::vector<Case> cases = {
        {"plain", 0, false, 0, "", 0, true, false, false},
        {"analysis running", 2, false, 0, "", 0, false, false, false},
        {"saving", 4, false, 0, "", 0, false, false, false},
        {"report designer", 3, true, 0, "", 0, false, false, false},
        {"default Yes", 1, false, 1, "The default options have been changed", Mb::IdYes, true, true, false},
        {"default No", 1, false, 1, "The default options have been changed", Mb::IdNo, true, false, false},
        {"default Cancel", 1, false, 1, "The default options have been changed", Mb::IdCancel, false, false, false},
        {"user Yes", 3, false, 2, "Do you want to save the options?", Mb::IdYes, true, false, true},
        {"no file Yes, Save as cancelled", 1, false, 3, "Do you want to save the options?", Mb::IdYes, false, false,
         false, ""},
        {"no file Yes, the save fails", 3, false, 3, "Do you want to save the options?", Mb::IdYes, false, false,
         false, "no/such/folder/new.ini", "Cannot save as"},
        {"no file Yes, saved as", 3, false, 3, "Do you want to save the options?", Mb::IdYes, true, false, false,
         "new.ini"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString minSize = QString::number(100 + ++round);
        Start();
        ASSERT_TRUE(options->SaveOptions(options.get(), user));
        const QByteArray defaultBefore = dir.read("VXPVdefault.ini");
        const QByteArray userBefore = dir.read("user.ini");
        if (c.modified == 2)
            options->SetOptionsFileName(user);
        if (c.modified == 3)
            options->SetOptionsFileName(QString());
        if (c.modified) {
            options->EditMinSize->setText(minSize);
            options->SetOptionsModified(true);
            window->EnableActionsByOptions();
        }
        window->ProgramState = static_cast<signed char>(c.state);
        window->UpdateCommandState();
        QWidget designer;
        if (c.designer) {
            designer.setWindowTitle("Report Designer");
            designer.show();
            window->ReportDesignerWindow = &designer;
        }
        {
            ScriptedDialogs answers;
            if (c.state == 2)
                answers.expectBox("The analysis was aborted by the user.");
            if (!c.question.isEmpty())
                answers.expectBox(c.question, c.answer);
            if (c.saveAs)
                answers.expectSave(*c.saveAs ? dir.file(c.saveAs) : QString());
            if (c.failure)
                answers.expectBox(c.failure);
            window->show();
            EXPECT_EQ(window->close(), c.closes);
            EXPECT_EQ(answers.pending(), 0);
        }
        EXPECT_EQ(window->isVisible(), !c.closes);
        if (c.state == 2) {
            EXPECT_EQ(window->ProgramState, 1);
            EXPECT_EQ(AbortFlag, 1);
            EXPECT_TRUE(window->ActionStart->isEnabled());
        }
        if (c.designer) {
            EXPECT_EQ(TFormMain::ReportDesignerFound, 1);
        }
        EXPECT_EQ(dir.read("VXPVdefault.ini") != defaultBefore, c.defaultWritten);
        EXPECT_EQ(dir.read("user.ini") != userBefore, c.userWritten);
        if (c.saveAs && *c.saveAs) {
            // Saved under the new name, or still marked changed after a save that did not happen.
            EXPECT_EQ(dir.read(c.saveAs).contains("EditMinSize=" + minSize.toLatin1()), c.closes);
            EXPECT_EQ(options->OptionsModified, !c.closes);
            EXPECT_EQ(options->OptionsFileName, c.closes ? dir.file(c.saveAs) : QString());
        }
        if (c.modified == 3 && !c.closes) {
            EXPECT_TRUE(options->OptionsModified);
        }
        if (c.defaultWritten) {
            EXPECT_TRUE(dir.read("VXPVdefault.ini").contains("EditMinSize=" + minSize.toLatin1()));
        }
        // The window closed or not, nothing else was deleted.
        EXPECT_TRUE(QFile::exists(dir.file("VXPVdefault.ini")));
        window->ReportDesignerWindow = nullptr;
        window->ProgramState = 0;
        window->UpdateCommandState();
        Stop();
        AbortFlag = 0;
    }
}

TEST_F(MainFixture, WindowPositionsRoundTrip)
{
    Start();
    window->show();
    window->move(12, 37);
    window->resize(781, 566);
    options->show();
    options->setGeometry(40, 50, 640, 500);
    options->hide();
    EXPECT_TRUE(window->close());
    const IniFile general(dir.file("PVGeneral.ini"));
    EXPECT_EQ(general.readInteger("FormOptions", "FormMainWidth", 0), 781);
    EXPECT_EQ(general.readInteger("FormOptions", "FormMainHeight", 0), 566);
    EXPECT_EQ(general.readInteger("FormOptions", "FormOptionsLeft", 0), 40);
    EXPECT_EQ(general.readInteger("FormOptions", "FormOptionsHeight", 0), 500);
    EXPECT_TRUE(general.valueExists("FormOptions", "FormMainLeft"));
    EXPECT_TRUE(general.valueExists("FormOptions", "FormMainTop"));
    const int left = general.readInteger("FormOptions", "FormMainLeft", 0);
    const int top = general.readInteger("FormOptions", "FormMainTop", 0);
    Stop();

    // A new start restores them (the options dialog's own geometry comes from the option file loaded
    // after it).
    Start();
    window->FormShow();
    EXPECT_EQ(window->width(), 781);
    EXPECT_EQ(window->height(), 566);
    EXPECT_EQ(window->geometry().topLeft(), QPoint(left, top));
    window->Timer1->stop();
}

// A window closed maximised opens in its normal place, maximised again; a window not opened in a run
// keeps the place the file holds; a place off every screen is brought onto the nearest one; and a
// window shown and hidden again and again keeps its place.
TEST_F(MainFixture, WindowPositionsAcrossRuns)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect normal(screen.x() + 10, screen.y() + 12, 780, 570);
    {
        IniFile general(dir.file("PVGeneral.ini"));
        general.writeInteger("FormOptions", "FormManualSelectionLeft", 300);
        general.writeInteger("FormOptions", "FormManualSelectionTop", 200);
        ASSERT_TRUE(general.updateFile());
    }
    Start();
    window->show();
    window->setGeometry(normal);
    window->showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(window->isMaximized());
    EXPECT_TRUE(window->close());
    {
        const IniFile general(dir.file("PVGeneral.ini"));
        EXPECT_EQ(general.readInteger("FormOptions", "FormMainLeft", 0), normal.x());
        EXPECT_EQ(general.readInteger("FormOptions", "FormMainTop", 0), normal.y());
        EXPECT_EQ(general.readInteger("FormOptions", "FormMainWidth", 0), normal.width());
        EXPECT_EQ(general.readInteger("FormOptions", "FormMainHeight", 0), normal.height());
        EXPECT_TRUE(general.readBool("FormOptions", "FormMainMaximized", false));
        EXPECT_EQ(general.readInteger("FormOptions", "FormManualSelectionLeft", 0), 300) << "never opened";
        EXPECT_EQ(general.readInteger("FormOptions", "FormManualSelectionTop", 0), 200) << "never opened";
        EXPECT_FALSE(general.valueExists("FormOptions", "FormOptionsLeft")) << "never opened";
    }
    Stop();
    Start();
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(window->isMaximized());
    window->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(window->geometry(), normal);
    Stop();

    // Places off every screen, partly off it, larger than it, and one on it: each restored wholly
    // on the screen, frame and all.
    const QMargins frame = ScreenFit::FrameMargins(nullptr);
    struct Case {
        QRect saved;
        bool kept;
    };
    for (const Case& c : {Case{QRect(5000, 40, 600, 400), false}, Case{QRect(40, -3000, 600, 400), false},
                          Case{QRect(-580, 40, 600, 400), false}, Case{QRect(-560, 40, 600, 400), false},
                          Case{QRect(screen.right() - 100, 60, 600, 400), false},
                          Case{QRect(screen.x() + 20, screen.y() + 40, screen.width() + 300, screen.height() + 200), false},
                          Case{QRect(screen.x() + 20, screen.y() + 40, 300, 200), true}}) {
        SCOPED_TRACE(c.saved.x());
        {
            IniFile general(dir.file("PVGeneral.ini"));
            general.writeInteger("FormOptions", "FormMainLeft", c.saved.x());
            general.writeInteger("FormOptions", "FormMainTop", c.saved.y());
            general.writeInteger("FormOptions", "FormMainWidth", c.saved.width());
            general.writeInteger("FormOptions", "FormMainHeight", c.saved.height());
            general.writeBool("FormOptions", "FormMainMaximized", false);
            ASSERT_TRUE(general.updateFile());
        }
        QWidget form;
        form.setObjectName("FormMain");
        form.resize(300, 200);
        ASSERT_TRUE(TFormOptions::LoadWindowGeometry(&form));
        if (c.kept)
            EXPECT_EQ(form.geometry(), c.saved);
        else
            EXPECT_TRUE(screen.contains(form.geometry().marginsAdded(frame)))
                << form.geometry().x() << "," << form.geometry().y() << " " << form.width() << "x" << form.height();
    }

    // Shown, moved, hidden, its place saved and loaded five times over: it stays where it was put.
    QDialog dialog;
    dialog.setObjectName("FormDialog");
    dialog.show();
    dialog.setGeometry(screen.x() + 120, screen.y() + 140, 400, 300);
    const QRect placed = dialog.geometry();
    for (int i = 0; i < 5; ++i) {
        dialog.hide();
        ASSERT_TRUE(TFormOptions::SaveWindowGeometry(&dialog));
        ASSERT_TRUE(TFormOptions::LoadWindowGeometry(&dialog));
        ASSERT_TRUE(TransferFormGeometry(true, &dialog, dir.file("dialog.ini")));
        ASSERT_TRUE(TransferFormGeometry(false, &dialog, dir.file("dialog.ini")));
        dialog.show();
        QApplication::processEvents();
    }
    EXPECT_EQ(dialog.geometry(), placed);
}

TEST_F(MainFixture, ClosingWithAnUnwritablePositionsFileStillCloses)
{
    Start();
    // A folder in place of the file: it cannot be written.
    ASSERT_TRUE(QDir(dir.path()).mkdir("PVGeneral.ini"));
    window->show();
    EXPECT_TRUE(window->close());
}

TEST_F(MainFixture, HandlerFaultsAreShownAndTheProgramGoesOn)
{
    ScriptedDialogs answers;
    answers.expectBox("Internal error: broken");
    bool after = false;
    TFormMain::RunGuarded([] { throw std::runtime_error("Internal error: broken"); });
    TFormMain::RunGuarded([&] { after = true; });
    EXPECT_TRUE(after);
}

// ---------------------------------------------------------------------------------------------------------------
// Layout

TEST_F(MainFixture, PicturesKeepTheirAspectInsideTheirPanels)
{
    Start();
    window->show();
    window->resize(1000, 800);
    QApplication::processEvents();
    struct Case {
        int w, h;
    };
    for (const Case& c : std::vector<Case>{{400, 100}, {100, 400}, {300, 300}}) {
        QImage picture(c.w, c.h, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        window->Image1->SetBitmap(picture);
        window->FormResize();
        const QRect panel = window->PanelImageLeft->geometry();
        EXPECT_EQ(panel.topLeft(), QPoint(8, 8));
        EXPECT_EQ(panel.width(), window->PanelTop->width() / 2 - 12);
        EXPECT_EQ(window->PanelImageRight->x(), panel.width() + 16);
        const QRect image = window->Image1->geometry();
        const int pw = panel.width();
        const int ph = panel.height();
        if (double(c.h) * pw <= double(c.w) * ph) {
            EXPECT_EQ(image.width(), pw - 8);
            EXPECT_EQ(image.height(), int((pw - 8) * double(c.h) / c.w));
        } else {
            EXPECT_EQ(image.height(), ph - 8);
            EXPECT_EQ(image.width(), int((ph - 8) / (double(c.h) / c.w)));
        }
        EXPECT_EQ(image.left(), (pw - image.width()) / 2);
        EXPECT_EQ(image.top(), (ph - image.height()) / 2);
    }
    // The grids beside the histogram take half the bottom or the room their captions need, the
    // histogram keeping a width of its own.
    EXPECT_GE(window->PanelForDrawGridResults->width(), window->PanelBottom->width() / 2);
    EXPECT_GE(window->GlobalDrawGrid->width(), window->GlobalDrawGrid->Needs().least);
    EXPECT_GE(window->ResultDrawGrid->width(), window->ResultDrawGrid->Needs().least);
    EXPECT_GE(window->PanelHistogram->width(), 150);
    window->Timer1->stop();
}

// The window opens at its designed size, larger where the screen has room, as wide as the screen where
// the designed width would leave less than a tenth of it, and never larger than the screen holds with
// its frame.
TEST(MainWindow, OpeningSizeUsesTheRoomOfTheScreen)
{
    struct Case {
        QRect available;
        QSize expected;
    };
    const std::vector<Case> cases = {
        {QRect(), QSize(782, 677)},
        {QRect(0, 0, 800, 600), QSize(800 - 8, 600 - 34)},
        {QRect(0, 0, 853, 480), QSize(853 - 8, 480 - 34)},
        {QRect(0, 0, 1280, 720), QSize(1152, 677)},
        {QRect(0, 0, 1280, 700), QSize(1152, 700 - 34)},
        {QRect(0, 0, 1024, 768), QSize(921, 691)},
        {QRect(0, 0, 1600, 1000), QSize(1200, 860)},
        {QRect(0, 0, 3840, 2160), QSize(1200, 860)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFormMain::OpeningSize(c.available), c.expected) << c.available.width();
}

// The grids' columns follow the grids' own widths whenever the window is resized: the columns asked for
// fitted to the texts, inside the grids, at the size the window opens with and after it has been made
// larger or smaller.
TEST_F(MainFixture, GridColumnsFollowTheWindowSize)
{
    Start();
    window->show();
    const auto columns = [](const DrawGrid& grid) {
        std::array<int, 4> widths{};
        for (int c = 0; c < 4; ++c)
            widths[static_cast<std::size_t>(c)] = grid.columnWidth(c);
        return widths;
    };
    for (const QSize size : {QSize(782, 677), QSize(1500, 900), QSize(900, 700)}) {
        window->resize(size);
        QApplication::processEvents();
        SCOPED_TRACE(size.width());
        const auto fitted = [](const DrawGrid& grid, const std::array<int, 4>& asked) {
            const std::array<int, 4> needed = {grid.NeededWidth(0), grid.NeededWidth(1), grid.NeededWidth(2),
                                               grid.NeededWidth(3)};
            return GridFormat::FitColumns(asked, needed, grid.LeastWidths(), grid.ClientWidth());
        };
        const DrawGrid& global = *window->GlobalDrawGrid;
        const DrawGrid& objects = *window->ResultDrawGrid;
        EXPECT_EQ(columns(global), fitted(global, GridFormat::GlobalGridColumns(global.ClientWidth())));
        EXPECT_EQ(columns(objects), fitted(objects, GridFormat::ObjectGridColumns(12, 0, objects.ClientWidth())));
    }
    window->Timer1->stop();
}

// ---------------------------------------------------------------------------------------------------------------
// Result grids

TEST(GridFormat, NumberTexts)
{
    const QLocale saved;
    struct Case {
        const char* locale;
        double value;
        int decimals;
        bool exponent;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"C", 0.005, 2, true, "5.00E-03"},
        {"de_DE", 0.005, 2, true, "5,00E-03"},
        {"C", 0.000123456, 2, true, "1.23E-04"},
        {"C", 0.0, 2, false, "0.00"},
        // Rounded to the decimals shown, never padded with zeros that are not the value's.
        {"C", 1234.5678, 2, false, "1234.57"},
        {"C", 1314.98, 2, false, "1314.98"},
        {"C", 41247.08, 2, false, "41247.08"},
        {"C", 4642.1897, 2, false, "4642.19"},
        {"C", 99999.996, 2, false, "1.0000E+05"},
        {"C", 5.0, 2, false, "5.00"},
        {"C", 12.34567, 2, false, "12.35"},
        {"C", 12.3449, 2, false, "12.34"},
        {"C", 123456, 0, false, "1.2346E+05"},
        {"C", 99999.6, 0, false, "1.0000E+05"},
        {"C", 99999, 0, false, "99999"},
        {"C", -0.5, 2, false, "-0.50"},
        {"C", -0.001, 2, false, "0.00"},
        // Exact halves round away from zero.
        {"C", 0.5, 0, false, "1"},
        {"C", 2.5, 0, false, "3"},
        {"C", 0.125, 2, false, "0.13"},
        {"C", 123455, 0, false, "1.2346E+05"},
        {"C", 7, 0, false, "7"},
        {"de_DE", 1234.5678, 2, false, "1234,57"},
        {"C", 0.123456789, 5, false, "0.12346"},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const QString text = c.exponent ? GridFormat::Exponent(c.value, c.decimals)
                                        : GridFormat::Fixed(c.value, c.decimals);
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.value << " d" << c.decimals << " " << c.locale;
    }
    QLocale::setDefault(saved);
}

TEST(GridFormat, ColumnWidths)
{
    struct Case {
        int rows, width, client;
        std::array<int, 4> expected;
    };
    // From 12 rows on the client width counts (a scroll bar takes the rest).
    const std::vector<Case> cases = {
        {11, 170, 150, {80, 40, 30, 20}},
        {12, 170, 153, {72, 36, 27, 18}},
        {23, 170, 153, {72, 36, 27, 18}},
        {1, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridFormat::ObjectGridColumns(c.rows, c.width, c.client), c.expected) << c.rows;
    EXPECT_EQ(GridFormat::GlobalGridColumns(130), (std::array<int, 4>{80, 30, 1, 20}));
    EXPECT_EQ(GridFormat::GlobalGridColumns(100), (std::array<int, 4>{61, 23, 1, 15}));
}

// Where a grid has not the room for every text, the columns give what they hold beyond their texts'
// need, then the captions give way (to their least width), then the second value (to room for "…"),
// then the value it belongs to and the unit. The grids' panel grows beyond half the bottom for what the
// grids need, the histogram keeping a width of its own; where it cannot hold every text, each grid has
// the room for its values whole before the captions get the rest.
TEST(GridFormat, ColumnsAndGridsGiveWayInTurn)
{
    struct Columns {
        int client;
        std::array<int, 4> expected;
    };
    const std::array<int, 4> asked = {80, 40, 30, 20};
    const std::array<int, 4> needed = {100, 60, 30, 10};
    const std::array<int, 4> least = {50, 12, 12, 10};
    const std::vector<Columns> columns = {
        {300, {100, 60, 30, 20}},   // room for all: the widths asked, or more where a text needs it
        {200, {100, 60, 30, 10}},   // the unit column gives what it holds beyond its text
        {170, {70, 60, 30, 10}},    // the captions give way, the values stay whole
        {150, {50, 60, 30, 10}},
        {120, {50, 48, 12, 10}},    // only then the second value
        {90, {50, 18, 12, 10}},     // and the value column
        {74, {40, 12, 12, 10}},     // the captions' last pixels first
        {3, {1, 1, 1, 1}},
    };
    for (const Columns& c : columns)
        EXPECT_EQ(GridFormat::FitColumns(asked, needed, least, c.client), c.expected) << c.client;
    EXPECT_EQ(GridFormat::FitColumns({80, 40, 30, 20}, {100, 30, 20, 10}, least, 170),
              (std::array<int, 4>{100, 30, 20, 20}));

    struct Grids {
        int bottom;
        GridFormat::GridNeeds global, objects;
        std::pair<int, int> expected;
    };
    const std::vector<Grids> grids = {
        // Every text whole.
        {1200, {208, 320, 250}, {251, 390, 300}, {710, 390}},
        // Half the bottom at least; 60 % of what is left over to the per-object grid.
        {2000, {208, 320, 250}, {251, 390, 300}, {1000, 564}},
        // The histogram keeps 200 pixels, gives down to 150 for the per-object values: the values whole,
        // the captions share the rest by what each grid lacks (48 by 70 to 90).
        {782, {208, 320, 250}, {251, 390, 300}, {598, 327}},
        // ... and for every value whole.
        {900, {150, 400, 350}, {250, 400, 380}, {730, 380}},
        // Not even the values whole: the grids share the panel by what their values need.
        {600, {230, 300, 280}, {320, 400, 380}, {450, 259}},
    };
    for (const Grids& g : grids)
        EXPECT_EQ(GridFormat::GridPanelWidths(g.bottom, g.global, g.objects), g.expected) << g.bottom;
}

// A cell too narrow for its text shows the text's beginning and "…", never a shorter text that reads as
// another value; the row's tool tip holds the whole row.
TEST(GridFormat, NarrowCellsCutTheirTextVisiblyAndTheRowTipShowsAll)
{
    const QFontMetrics metrics(QApplication::font());
    const QString number = QStringLiteral("1.16E+05");
    const int whole = metrics.horizontalAdvance(number);
    EXPECT_EQ(GridFormat::FitText(metrics, number, whole), number);
    EXPECT_EQ(GridFormat::FitText(metrics, number, whole + 40), number);
    for (const int width : {whole - 1, whole / 2, metrics.horizontalAdvance(QStringLiteral("…")) + 1}) {
        const QString shown = GridFormat::FitText(metrics, number, width);
        SCOPED_TRACE(width);
        EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
        EXPECT_TRUE(number.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), width);
    }

    GridRows rows;
    rows.push_back(std::make_unique<TGridResult>());
    rows.back()->IsHeader = true;
    rows.back()->Caption = QStringLiteral("Objects");
    rows.push_back(std::make_unique<TGridResult>());
    rows.back()->Caption = QStringLiteral("Size");
    rows.back()->ValueText = QStringLiteral("412.47");
    rows.back()->SecondText = QStringLiteral("696.89");
    rows.back()->UnitText = QStringLiteral("px");
    rows.push_back(std::make_unique<TGridResult>());
    rows.back()->Caption = QStringLiteral("File name");
    rows.back()->ValueText = QStringLiteral("coins.png");
    DrawGrid grid(&rows, [] { return QStringLiteral(" ±"); });
    grid.Model()->Refresh();
    const auto tip = [&](int row, int column) {
        return grid.Model()->data(grid.Model()->index(row, column), Qt::ToolTipRole).toString();
    };
    EXPECT_EQ(tip(0, 0), QStringLiteral("Objects"));
    EXPECT_EQ(tip(1, 0), QStringLiteral("Size: 412.47 ± 696.89 px"));
    EXPECT_EQ(tip(1, 3), tip(1, 0));
    EXPECT_EQ(GridFormat::RowText(*rows[2], QString()), QStringLiteral("File name: coins.png"));

    // Values the cell shows cut (a digest, a long file name) stand whole in the tip; the row, used again
    // for a value shown whole, drops the old one.
    const QString digest = QStringLiteral("f8d773fc0a5e35be7d2c2f0e2f5c3b1d9a6b4c8e7f1a2b3c4d5e6f708192a3b4");
    TResultItem item;
    item.DisplayName = QStringLiteral("SHA-256 picture");
    item.Name = QStringLiteral("SHAFile");
    item.Text = digest;
    item.GridRow = 2;
    TFormMain::ShowResultItem(&item, rows);
    grid.Model()->Refresh();
    EXPECT_EQ(grid.Model()->data(grid.Model()->index(2, 1)).toString(), QStringLiteral("f8d773fc..."));
    EXPECT_EQ(GridFormat::RowText(*rows[2], QString()), QStringLiteral("SHA-256 picture: ") + digest);
    item.DisplayName = QStringLiteral("File name");
    item.Name = QStringLiteral("FileName");
    item.Text = QStringLiteral("a_rather_long_picture_name.png");
    TFormMain::ShowResultItem(&item, rows);
    EXPECT_EQ(rows[2]->ValueText, QStringLiteral("a_rather_long_pi..."));
    EXPECT_EQ(GridFormat::RowText(*rows[2], QString()), QStringLiteral("File name: a_rather_long_picture_name.png"));
    item.Text = QStringLiteral("coins.png");
    TFormMain::ShowResultItem(&item, rows);
    EXPECT_EQ(GridFormat::RowText(*rows[2], QString()), QStringLiteral("File name: coins.png"));

    // A count's tip holds it in full, as its cell does.
    item.DisplayName = QStringLiteral("Objects");
    item.Name = QStringLiteral("Count");
    item.Text = QStringLiteral("125320");
    item.Value = 125320;
    TFormMain::ShowResultItem(&item, rows);
    grid.Model()->Refresh();
    EXPECT_EQ(tip(2, 1), QStringLiteral("Objects: 125320 ±"));
}

TEST(GridFormat, RowColoursAlternateAfterEachHeader)
{
    TGridResult row;
    row.HeaderBackground = 1;
    row.HeaderText = 2;
    row.EvenBackground = 3;
    row.EvenText = 4;
    row.OddBackground = 5;
    row.OddText = 6;
    EXPECT_EQ(GridFormat::RowColours(row, 1, 0), std::make_pair(5, 6));   // first row after the header: odd
    EXPECT_EQ(GridFormat::RowColours(row, 2, 0), std::make_pair(3, 4));
    EXPECT_EQ(GridFormat::RowColours(row, 6, 5), std::make_pair(5, 6));
    row.IsHeader = true;
    EXPECT_EQ(GridFormat::RowColours(row, 2, 0), std::make_pair(1, 2));
}

TEST(ResultGrid, ShowResultItem)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    struct Case {
        const char* name;
        const char* text;
        double value;
        int decimals;
        bool secondary;
        const char* value1;    // ValueText
        const char* second;    // SecondText
        const char* unit;
    };
    const std::vector<Case> cases = {
        {"FileName", "abcdefghijklmnopqrst.png", 0, 0, false, "abcdefghijklmnop...", "", ""},
        {"FileName", "abcdefghijklmnop", 0, 0, false, "abcdefghijklmnop", "", ""},
        {"Date", "", 0, 0, false, "-", "", ""},
        {"SHAFile", "0123456789abcdef", 0, 0, false, "01234567...", "", ""},
        {"SHAResult", "", 0, 0, false, " - ", "", ""},
        {"Count", "", 0, 0, false, " - ", "", "u"},
        {"Count", "12", 12, 0, false, "12", "", "u"},
        {"Density", "0.005", 0.005, 2, false, "5.00E-03", "", "u"},
        {"Density", "-1", -1, 2, false, "-1.00", "", "u"},
        {"Area", "123456", 123456, 0, false, "1.2346E+05", "", "u"},
        {"SizeSD", "-1", -1, 2, true, "", " - ", "u"},
        {"SizeSD", "", 0, 2, true, "", " - ", "u"},
        {"SizeSD", "2.5", 2.5, 2, true, "", "2.50", "u"},
        // The deviation follows the values' rule: below 0.01 in the exponent form, large ones too.
        {"ModificationRatioSD", "0.0033", 0.0033112, 2, true, "", "3.31E-03", "u"},
        {"SizeSD", "2712.45", 2712.45, 2, true, "", "2712.45", "u"},
        {"SizeSD", "123456", 123456, 2, true, "", "1.2346E+05", "u"},
        {"SizeSD", "0", 0, 2, true, "", "0.00", "u"},
        // Counts are whole numbers in full, however many digits they have.
        {"Count", "125320", 125320, 0, false, "125320", "", "u"},
        {"ManIncl", "1234567", 1234567, 0, false, "1234567", "", "u"},
        {"ManExcl", "0", 0, 0, false, "0", "", "u"},
    };
    for (const Case& c : cases) {
        GridRows rows;
        rows.push_back(std::make_unique<TGridResult>());
        rows.push_back(std::make_unique<TGridResult>());
        TResultItem item;
        item.Name = c.name;
        item.DisplayName = QStringLiteral("caption");
        item.Text = c.text;
        item.Value = c.value;
        item.Decimals = c.decimals;
        item.IsSecondary = c.secondary;
        item.UnitText = "u";
        item.GridRow = 1;
        TFormMain::ShowResultItem(&item, rows);
        EXPECT_EQ(rows[1]->ValueText, QString::fromUtf8(c.value1)) << c.name << " " << c.text;
        EXPECT_EQ(rows[1]->SecondText, QString::fromUtf8(c.second)) << c.name << " " << c.text;
        EXPECT_EQ(rows[1]->UnitText, QString::fromUtf8(c.unit)) << c.name << " " << c.text;
        EXPECT_EQ(rows[1]->Caption, c.secondary ? "" : "caption") << c.name;
        // A row outside the array, or none, changes nothing.
        item.GridRow = 2;
        TFormMain::ShowResultItem(&item, rows);
        item.GridRow = -1;
        TFormMain::ShowResultItem(&item, rows);
    }
}

TEST_F(MainFixture, GridsWithUnitsAndStatistic)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    Start();
    for (int i = 0; i < 22; ++i)
        options->CheckListResults->setChecked(i, i == 0 || i == 1 || i == 5);
    // With units only while the check box is on and the scale is above 0.
    struct Case {
        bool useUnit;
        double measure;
        bool units;
        int statistic;
        QStringList prepared;   // entries 14 on
        const char* areaUnit;
        const char* densityUnit;
        const char* sizeUnit;
        const char* lengthUnit;
        const char* secondOf;   // the entry shown in column 2 of the size row
    };
    const std::vector<Case> cases = {
        {false, 2, false, 0, {"SizeMean", "SizeSD", "PerimeterMean", "PerimeterSD", "BrightMean", "BrightSD"}, "px",
         "1/px", "px", "px", "SizeSD"},
        {true, 2, true, 1,
         {"SizeMeanUnit", "SizeSDUnit", "PerimeterMeanUnit", "PerimeterSDUnit", "BrightMean", "BrightSD"}, "mm²",
         "1/mm²", "mm²", "mm", "SizeMedianUnit"},
        {true, 0, false, 1, {"SizeMean", "SizeSD", "PerimeterMean", "PerimeterSD", "BrightMean", "BrightSD"}, "px",
         "1/px", "px", "px", "SizeMedian"},
    };
    for (const Case& c : cases) {
        options->CheckBoxUseUnit->setChecked(c.useUnit);
        options->Measure = c.measure;
        options->ComboBoxMeasureUnit->setCurrentIndex(2);
        options->ComboBoxStatistic->setCurrentIndex(c.statistic);
        window->ClearResultDisplay();
        QStringList names;
        for (int i = 14; i < window->CurrentResult->Count(); ++i)
            names << window->CurrentResult->Item(i)->Name;
        EXPECT_EQ(names, c.prepared);
        EXPECT_EQ(window->ResultRowCount, 4);
        EXPECT_EQ(window->CurrentResult->Item(6)->Name, c.units ? "AreaUnit" : "Area");
        EXPECT_EQ(window->CurrentResult->Item(6)->Decimals, c.units ? 2 : 0);
        EXPECT_EQ(window->CurrentResult->Item(6)->DisplayName, "Analysed area");

        // A gathered record (as the gathering leaves it) bound to both grids.
        TResult& r = *window->CurrentResult;
        r.AddString("FileName", "disc.png");
        r.AddDouble(c.units ? "AreaUnit" : "Area", 2500);
        r.AddDouble(c.units ? "DensityUnit" : "Density", 0.004);
        r.AddDouble("EdgePercent", 12.5);
        const QString size = c.units ? "SizeMeanUnit" : "SizeMean";
        r.AddDouble(size, 50);
        r.AddDouble(c.units ? "SizeSDUnit" : "SizeSD", -1);
        r.AddDouble(c.units ? "SizeMedianUnit" : "SizeMedian", 49);
        window->BindGlobalGrid();
        window->BindObjectGrid();
        EXPECT_EQ(window->GlobalGridRows[1]->ValueText, "disc.png");
        EXPECT_EQ(window->GlobalGridRows[7]->UnitText, QString::fromUtf8(c.areaUnit));
        EXPECT_EQ(window->GlobalGridRows[7]->ValueText, c.units ? "2500.00" : "2500");
        EXPECT_EQ(window->GlobalGridRows[8]->UnitText, QString::fromUtf8(c.densityUnit));
        EXPECT_EQ(window->GlobalGridRows[8]->ValueText, "4.00E-03");
        EXPECT_EQ(window->GlobalGridRows[11]->UnitText, "%");
        EXPECT_EQ(window->GlobalGridRows[11]->ValueText, "12.50");
        // Only the size has statistics: the other checked features are skipped.
        EXPECT_EQ(window->ResultRowCount, 4);
        EXPECT_EQ(window->ResultGridRows[1]->Caption, "Size");
        EXPECT_EQ(window->ResultGridRows[1]->ValueText, "50.00");
        EXPECT_EQ(window->ResultGridRows[1]->UnitText, QString::fromUtf8(c.sizeUnit));
        EXPECT_EQ(window->ResultGridRows[1]->SecondText, c.statistic == 0 ? " - " : "49.00");
        EXPECT_TRUE(r.FindItem(c.secondOf)->IsSecondary);
        // A checked feature without statistics shows its prepared, empty entries.
        EXPECT_EQ(window->ResultGridRows[2]->Caption, "Perimeter");
        EXPECT_EQ(window->ResultGridRows[2]->ValueText, " - ");
    }
}

TEST_F(MainFixture, NoCheckedFeatureLeavesOnlyTheHeaderRow)
{
    Start();
    options->ButtonReleaseAllClick();
    window->ClearResultDisplay();
    EXPECT_EQ(window->ResultRowCount, 1);
    EXPECT_EQ(window->ResultDrawGrid->model()->rowCount(), 1);
    EXPECT_EQ(window->CurrentResult->Count(), 14);
}

// ---------------------------------------------------------------------------------------------------------------
// Services for the analysis

TEST(MainWindow, ProgressBarIsTheProgramsProgressService)
{
    AbortFlag = 1;
    {
        TFormMain window;
        EXPECT_EQ(window.objectName(), "FormMain");
        EXPECT_EQ(FormMain, &window);
        EXPECT_EQ(AbortFlag, 0) << "the constructor clears the abort flag";
        ASSERT_NE(window.ProgressBar, nullptr);
        EXPECT_EQ(window.ProgressBar->objectName(), "ProgressBar");
        EXPECT_EQ(Services::MainProgressBar(), window.ProgressBarService());

        TFormMain::SetProgressPosition(42);
        EXPECT_EQ(window.ProgressBar->value(), 42);
        TFormMain::SetProgressPosition(150);
        EXPECT_EQ(window.ProgressBar->value(), 100) << "clamped to 0 .. 100";
        // Long raster operations move the control directly through the service.
        window.ProgressBarService()->setPosition(7);
        EXPECT_EQ(window.ProgressBar->value(), 7);
        // The threshold text is the analysis' own.
        TAnalysisImage::ThresholdText = QStringLiteral("TP: 1; T: 2");
        EXPECT_EQ(TFormMain::ThresholdText, "TP: 1; T: 2");
        TFormMain::ThresholdText.clear();
    }
    EXPECT_EQ(FormMain, nullptr);
    EXPECT_EQ(Services::MainProgressBar(), nullptr);
    TFormMain::SetProgressPosition(30);   // no window: nothing happens
}

// ---------------------------------------------------------------------------------------------------------------
// Single instance

TEST(SingleInstance, ASecondStartHandsOverAndEnds)
{
    const QString name = QStringLiteral("pelvane-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELVANE_INSTANCE", name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const SingleInstance probe(name);

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(PELVANE_DEMO_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first instance listens once it holds the lock.
    bool listening = false;
    for (int i = 0; i < 600 && !listening; ++i) {
        QLocalSocket s;
        s.connectToServer(probe.ServerPath());
        listening = s.waitForConnected(100);
        if (!listening)
            QThread::msleep(100);
    }
    ASSERT_TRUE(listening);

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(PELVANE_DEMO_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    bool told = false;
    for (int i = 0; i < 100 && !told; ++i) {
        first.waitForReadyRead(100);
        told = first.readAllStandardError().contains("a second start asked for the window") || told;
    }
    EXPECT_TRUE(told);
    first.kill();
    first.waitForFinished(10000);
    QFile::remove(probe.LockPath());
    QFile::remove(probe.ServerPath());

    // Another name is another instance.
    SingleInstance other(name + "-other");
    EXPECT_TRUE(other.Acquire());
}

}  // namespace
