// The report designer as a user works it: closing it never drops changes without asking, a kept
// project is saved only under another name, a new text block lands where it covers nothing, and
// blocks that print over each other are named before a save.
#include "report/engine/EngineDialogs.h"
#include "report/engine/L10.h"
#include "report/engine/Project.h"
#include "report/engine/ReportJob.h"

#include "tests/report/EngineSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

namespace {

using EngineSupport::onForm;

const QString kShipped = QStringLiteral(PELVANE_SOURCE_DIR "/resources/PVReport.de.lst");

class ReportDesignerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        job.SetLanguage(EngineUi::German);
        ASSERT_EQ(EngineSupport::ListProject().save(dir.file("eigene.lst")), 0);
    }
    // The designer's own buttons, pressed as a user presses them.
    static void press(ReportDesigner* designer, QDialogButtonBox::StandardButton which)
    {
        designer->findChild<QDialogButtonBox*>("Buttons")->button(which)->click();
    }
    // The designer answered by the body; the job's result.
    int design(QString& file, const std::function<void(ReportDesigner*)>& body)
    {
        dialogs.expectModal(onForm<ReportDesigner>([&](ReportDesigner* designer) {
            designer->show();
            QApplication::setActiveWindow(designer);
            body(designer);
            return designer->result() == QDialog::Accepted ? Mr::Ok : Mr::Cancel;
        }));
        return job.LlDefineLayout(nullptr, "Report Designer", Ll::ProjectList, file);
    }
    // The question before closing, answered with one of its buttons.
    void answer(int choice)
    {
        dialogs.expectModal(onForm<UnsavedChangesDialog>([choice](UnsavedChangesDialog* question) {
            EXPECT_TRUE(question->findChild<QLabel*>("LabelText")->text().contains("nicht gespeichert"));
            EXPECT_EQ(question->buttonSave->text(), "Speichern");
            EXPECT_EQ(question->buttonDiscard->text(), "Verwerfen");
            EXPECT_EQ(question->buttonCancel->text(), "Abbrechen");
            (choice == Mr::Yes ? question->buttonSave : choice == Mr::No ? question->buttonDiscard : question->buttonCancel)
                ->click();
            return question->result();
        }));
    }
    TestDir dir;
    ReportJob job;
    ScriptedDialogs dialogs;
};

// Every way of closing the designer with a change asks, and does what the answer says: Save saves and
// closes, Discard closes and leaves the file, Cancel keeps the designer open with the change.
TEST_F(ReportDesignerTest, ClosedWithAChangeItAsksFirst)
{
    enum class Way { Escape, Cancel, CloseButton };
    const std::pair<Way, const char*> ways[] = {
        {Way::Escape, "Escape"}, {Way::Cancel, "Abbrechen"}, {Way::CloseButton, "close button"}};
    const std::pair<int, const char*> choices[] = {{Mr::Cancel, "Abbrechen"}, {Mr::No, "Verwerfen"}, {Mr::Yes, "Speichern"}};
    const QByteArray before = dir.read("eigene.lst");
    for (const auto& w : ways) {
        for (const auto& c : choices) {
            SCOPED_TRACE(std::string(w.second) + " answered " + c.second);
            const Way way = w.first;
            const int choice = c.first;
            dir.write("eigene.lst", before);
            QString file = dir.file("eigene.lst");
            const auto close = [way](ReportDesigner* designer) {
                switch (way) {
                case Way::Escape: QTest::keyClick(designer, Qt::Key_Escape); break;
                case Way::Cancel: press(designer, QDialogButtonBox::Cancel); break;
                case Way::CloseButton: designer->close(); break;
                }
            };
            const int rc = design(file, [&](ReportDesigner* designer) {
                answer(choice);
                if (choice == Mr::Cancel)
                    answer(Mr::No);   // the second time round
                designer->comboOrientation->setCurrentIndex(1);
                close(designer);
                if (choice == Mr::Cancel) {
                    EXPECT_TRUE(designer->isVisible()) << "still open";
                    EXPECT_EQ(designer->comboOrientation->currentIndex(), 1) << "with the change";
                    close(designer);
                }
                EXPECT_FALSE(designer->isVisible());
            });
            EXPECT_EQ(dialogs.pending(), 0);
            ReportProject saved;
            ASSERT_EQ(ReportProject::Load(dir.file("eigene.lst"), saved), 0);
            if (choice == Mr::Yes) {
                EXPECT_EQ(rc, 0);
                EXPECT_TRUE(saved.landscape);
            } else {
                EXPECT_EQ(rc, Ll::UserAborted);
                EXPECT_EQ(dir.read("eigene.lst"), before);
            }
        }
    }
    // Without a change nothing is asked.
    QString file = dir.file("eigene.lst");
    EXPECT_EQ(design(file, [](ReportDesigner* designer) { QTest::keyClick(designer, Qt::Key_Escape); }),
              Ll::UserAborted);
}

// A kept project (the program's shipped template): Save asks for a name and never writes over it; the
// name of the kept file itself is refused; the job hands back the file it saved into.
TEST_F(ReportDesignerTest, SaveOnAKeptProjectAsksForANameAndLeavesItAsItIs)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("programm"));
    const QString shipped = dir.file("programm/PVReport.de.lst");
    ASSERT_TRUE(QFile::copy(kShipped, shipped));
    const QByteArray before = dir.read("programm/PVReport.de.lst");
    const QString mine = dir.file("meine.lst");
    job.SetProjectKept(true);
    QString file = shipped;
    const int rc = design(file, [&](ReportDesigner* designer) {
        dialogs.expectSave("");                    // cancelled: the designer stays open
        dialogs.expectSave(shipped);               // its own name: refused, asked again
        dialogs.expectBox("bleibt, wie es ist. Wählen Sie einen anderen Namen");
        dialogs.expectSave(mine);
        EXPECT_TRUE(designer->labelKept->isVisible());
        EXPECT_TRUE(designer->labelKept->text().contains("Speichern fragt nach einem neuen Namen"));
        designer->spinCopies->setValue(2);
        press(designer, QDialogButtonBox::Save);
        EXPECT_TRUE(designer->isVisible());
        press(designer, QDialogButtonBox::Save);
        EXPECT_FALSE(designer->isVisible());
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(file, mine);
    EXPECT_EQ(dir.read("programm/PVReport.de.lst"), before) << "the shipped template stays as shipped";
    ReportProject saved;
    ASSERT_EQ(ReportProject::Load(mine, saved), 0);
    EXPECT_EQ(saved.copies, 2);
    ASSERT_FALSE(dialogs.fileRequests().empty());
    const FileDialogRequest& request = dialogs.fileRequests().front();
    EXPECT_TRUE(request.overwritePrompt);
    EXPECT_EQ(request.defaultExt, "lst");
    EXPECT_NE(QDir(request.initialDir).absolutePath(), QDir(dir.file("programm")).absolutePath())
        << "not beside the kept template";

    // A project of the user's own is saved into by Save, and under another name by Save as.
    job.SetProjectKept(false);
    file = mine;
    EXPECT_EQ(design(file, [](ReportDesigner* designer) {
                  EXPECT_FALSE(designer->labelKept->isVisible());
                  designer->spinCopies->setValue(3);
                  press(designer, QDialogButtonBox::Save);
              }),
              0);
    EXPECT_EQ(file, mine);
    ASSERT_EQ(ReportProject::Load(mine, saved), 0);
    EXPECT_EQ(saved.copies, 3);
    EXPECT_EQ(design(file,
                     [this](ReportDesigner* designer) {
                         dialogs.expectSave(dir.file("kopie.lst"));
                         designer->buttonSaveAs->click();
                     }),
              0);
    EXPECT_EQ(file, dir.file("kopie.lst"));
    EXPECT_EQ(dir.read("kopie.lst"), dir.read("meine.lst"));
}

// A save that fails says so and keeps the designer open with what was edited: the user saves it elsewhere.
TEST_F(ReportDesignerTest, AFailedSaveKeepsTheDesignerOpenWithTheEdits)
{
    QString file = dir.file("fehlt/eigene.lst");
    ReportProject project = EngineSupport::ListProject();
    dialogs.expectModal(onForm<ReportDesigner>([&](ReportDesigner* designer) {
        dialogs.expectBox("konnte nicht als");
        dialogs.expectSave(dir.file("gerettet.lst"));
        designer->setProjectFile(file, false);
        designer->comboOrientation->setCurrentIndex(1);
        press(designer, QDialogButtonBox::Save);
        EXPECT_NE(designer->result(), QDialog::Accepted);
        EXPECT_EQ(designer->comboOrientation->currentIndex(), 1);
        designer->buttonSaveAs->click();
        EXPECT_EQ(designer->savedFile(), dir.file("gerettet.lst"));
        return designer->result() == QDialog::Accepted ? Mr::Ok : Mr::Cancel;
    }));
    ReportDesigner designer(nullptr, "Report Designer", project, ReportValues(), ReportValues(), false,
                            EngineUi::German);
    EXPECT_EQ(EngineUi::Service().execModal(&designer), Mr::Ok);
    ReportProject saved;
    ASSERT_EQ(ReportProject::Load(dir.file("gerettet.lst"), saved), 0);
    EXPECT_TRUE(saved.landscape);
}

// Where a new block goes: below the lowest block that shares a page with it where there is room, else
// the first free place from the top left, never over another block or the table's lines.
TEST(ReportProjectPlaces, ANewBlockCoversNothingThatPrints)
{
    const auto block = [](double x, double y, double w, double h, int pages = ReportTextBlock::EveryPage) {
        ReportTextBlock t;
        t.x = x, t.y = y, t.width = w, t.height = h, t.pages = pages;
        return t;
    };
    ReportProject card;   // A4 portrait, margins 15, no table
    card.texts = {block(15, 15, 180, 10), block(15, 25, 100, 20)};
    ReportProject bottomFull = card;   // nothing free below the blocks; room on the right of the second
    bottomFull.texts.push_back(block(15, 45, 180, 237));
    ReportProject firstOnly = card;   // blocks of the first page leave the later pages free
    for (ReportTextBlock& t : firstOnly.texts)
        t.pages = ReportTextBlock::FirstPage;
    ReportProject list = EngineSupport::ListProject();   // title 15..25, table from 30 on, 80 mm wide
    ReportProject listLow = list;
    listLow.tableTop = listLow.tableTopLater = 200;
    const struct {
        const char* name;
        const ReportProject& project;
        double width, height;
        int pages;
        bool free;
        double x, y;
    } cases[] = {
        {"below the lowest", card, 100, 8, ReportTextBlock::EveryPage, true, 15, 45},
        {"beside, where below is full", bottomFull, 60, 8, ReportTextBlock::EveryPage, true, 115, 25},
        {"on the later pages only", firstOnly, 100, 8, ReportTextBlock::LaterPages, true, 15, 15},
        {"beside the table's columns", list, 100, 8, ReportTextBlock::EveryPage, true, 95, 25},
        {"above a low table", listLow, 100, 8, ReportTextBlock::EveryPage, true, 15, 25},
        {"no room at all", bottomFull, 100, 8, ReportTextBlock::EveryPage, false, 15, 282},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double x = -1, y = -1;
        EXPECT_EQ(c.project.freePlace(c.width, c.height, c.pages, x, y), c.free);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
        if (!c.free)
            continue;
        ReportProject with = c.project;
        ReportTextBlock added = block(x, y, c.width, c.height, c.pages);
        with.texts.push_back(added);
        EXPECT_TRUE(with.overlaps().empty());
        EXPECT_TRUE(with.check().isEmpty()) << with.check().toStdString();
    }
}

// What overlaps, and where: blocks on pages they share, a block that starts in the table's lines; not a
// block of the first page and one of the later pages, nor a block above the table that pushes it down.
TEST(ReportProjectPlaces, OverlapsAreNamedWithThePagesTheyShare)
{
    const auto block = [](double x, double y, double w, double h, int pages) {
        ReportTextBlock t;
        t.x = x, t.y = y, t.width = w, t.height = h, t.pages = pages;
        return t;
    };
    ReportProject p = EngineSupport::ListProject();   // title 15..25 (every page), table from 30, 80 wide
    p.texts.push_back(block(100, 20, 50, 5, ReportTextBlock::FirstPage));    // 1: over the title, first page
    p.texts.push_back(block(100, 20, 50, 5, ReportTextBlock::LaterPages));   // 2: over the title, later
    p.texts.push_back(block(20, 24, 50, 20, ReportTextBlock::EveryPage));    // 3: pushes the table down
    p.texts.push_back(block(20, 40, 50, 5, ReportTextBlock::LaterPages));    // 4: in the table's lines
    p.texts.push_back(block(120, 40, 50, 5, ReportTextBlock::EveryPage));    // 5: beside the table
    std::vector<std::tuple<std::size_t, std::size_t, int>> found;
    for (const ReportOverlap& o : p.overlaps())
        found.emplace_back(o.first, o.second, o.pages);
    const std::vector<std::tuple<std::size_t, std::size_t, int>> expected{
        {0, 1, ReportTextBlock::FirstPage}, {0, 2, ReportTextBlock::LaterPages}, {0, 3, ReportTextBlock::EveryPage},
        {3, 4, ReportTextBlock::LaterPages}, {4, ReportOverlap::Table, ReportTextBlock::LaterPages}};
    EXPECT_EQ(found, expected);

    // The shipped templates overlap nowhere.
    for (const char* shipped : {"PVReport.lst", "PVReport.de.lst"}) {
        ReportProject project;
        ASSERT_EQ(ReportProject::Load(QStringLiteral(PELVANE_SOURCE_DIR "/resources/") + shipped, project), 0);
        EXPECT_TRUE(project.overlaps().empty()) << shipped;
    }
}

// In the designer: "Text hinzufügen" on the shipped template puts the block clear of the header (there
// is no free room on its pages, which it says); a save with overlapping blocks names them, and the user
// may go back or keep them.
TEST_F(ReportDesignerTest, ANewBlockIsClearOfTheHeaderAndOverlapsAreNamedBeforeASave)
{
    ReportProject shipped;
    ASSERT_EQ(ReportProject::Load(kShipped, shipped), 0);
    ReportDesigner designer(nullptr, "Report Designer", shipped, ReportValues(), ReportValues(), false,
                            EngineUi::German);
    designer.setProjectFile(dir.file("vorlage.lst"), false);
    designer.show();
    QApplication::processEvents();
    {
        ScriptedDialogs boxes;
        boxes.expectBox("kein freier Platz für einen neuen Textblock");
        designer.findChild<QPushButton*>("ButtonAddText")->click();
    }
    // The new row in view, its place with it.
    const QRect newRow = designer.gridTexts->visualItemRect(designer.gridTexts->item(designer.gridTexts->rowCount() - 1, 0));
    EXPECT_TRUE(designer.gridTexts->viewport()->rect().contains(newRow)) << newRow.y() << " " << newRow.height();
    ReportProject shown = designer.project();
    ASSERT_EQ(shown.texts.size(), shipped.texts.size() + 1);
    const ReportTextBlock& added = shown.texts.back();
    for (std::size_t i = 0; i < shipped.texts.size(); ++i) {
        const ReportTextBlock& t = shipped.texts[i];
        const bool apart = added.x >= t.x + t.width || t.x >= added.x + added.width || added.y >= t.y + t.height
                           || t.y >= added.y + added.height;
        EXPECT_TRUE(apart) << "over block " << i + 1;
    }
    EXPECT_TRUE(shown.check().isEmpty()) << shown.check().toStdString();

    // The block moved over the header: a save names the two, Abbrechen goes back, OK saves.
    const int row = designer.gridTexts->rowCount() - 1;
    designer.gridTexts->item(row, 0)->setText("10");
    designer.gridTexts->item(row, 1)->setText("10");
    {
        ScriptedDialogs boxes;
        boxes.expectBox("Textblock 1 (\"Bericht {Date} {Time}", Mb::IdCancel);
        press(&designer, QDialogButtonBox::Save);
        EXPECT_NE(designer.result(), QDialog::Accepted);
        EXPECT_FALSE(QFile::exists(dir.file("vorlage.lst")));
        ASSERT_EQ(boxes.texts().size(), 1u);
        EXPECT_TRUE(boxes.texts()[0].contains(QString("und Textblock %1 (\"Text\"), auf jeder Seite").arg(row + 1)))
            << boxes.texts()[0].toStdString();
        EXPECT_TRUE(boxes.texts()[0].contains("Diese Teile der Seite werden übereinander gedruckt:"));
        boxes.expectBox("Textblock 1", Mb::IdOk);
        press(&designer, QDialogButtonBox::Save);
    }
    EXPECT_EQ(designer.result(), QDialog::Accepted);
    ReportProject saved;
    ASSERT_EQ(ReportProject::Load(dir.file("vorlage.lst"), saved), 0);
    EXPECT_EQ(saved.texts.back().y, 10) << "kept as the user wanted";
}

}  // namespace
