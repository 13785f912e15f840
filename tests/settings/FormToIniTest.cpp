#include "settings/Formtoinifti.h"

#include "platform/Components.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Widgets.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A form with one control of every kind the persistence knows, and a few it leaves alone.
class KindsForm : public QDialog {
public:
    KindsForm()
    {
        setObjectName(QStringLiteral("FormKinds"));
        ComponentList& c = ComponentList::Of(this);
        label = c.add(VclClass::Label, new QLabel(QStringLiteral("not saved"), this), QStringLiteral("Label1"));
        check = c.add(VclClass::CheckBox, new QCheckBox(this), QStringLiteral("CheckBox1"));
        edit = c.add(VclClass::Edit, new QLineEdit(QStringLiteral("a"), this), QStringLiteral("Edit1"));
        labeled = c.add(VclClass::LabeledEdit, new LabeledEdit(this), QStringLiteral("LabeledEdit1"));
        mask = c.add(VclClass::MaskEdit, new QLineEdit(this), QStringLiteral("MaskEdit1"));
        radioGroup = c.add(VclClass::RadioGroup, new RadioGroup(this), QStringLiteral("RadioGroup1"));
        radioGroup->setItems({"a", "b", "c"});
        progress = c.add(VclClass::ProgressBar, new QProgressBar(this), QStringLiteral("ProgressBar1"));
        track = c.add(VclClass::TrackBar, new QSlider(this), QStringLiteral("TrackBar1"));
        track->setRange(0, 50);
        radioA = c.add(VclClass::RadioButton, new QRadioButton(this), QStringLiteral("RadioButton1"));
        radioB = c.add(VclClass::RadioButton, new QRadioButton(this), QStringLiteral("RadioButton2"));
        radioA->setChecked(true);
        grid = c.add(VclClass::StringGrid, new QTableWidget(3, 3, this), QStringLiteral("Grid"));
        grid->setProperty("FixedRows", 1);
        grid->setProperty("FixedCols", 1);
        combo = c.add(VclClass::ComboBox, new QComboBox(this), QStringLiteral("ComboBox1"));
        combo->addItems({"x", "y", "z"});
        colours = c.add(VclClass::ColorBox, new ColorBox(this), QStringLiteral("ColorBox1"));
        memo = c.add(VclClass::Memo, new Memo(this), QStringLiteral("Memo1"));
        memo->setLines({"not saved"});
        checkList = c.add(VclClass::CheckListBox, new CheckListBox(this), QStringLiteral("CheckListBox1"));
        checkList->addItem("not saved", true);

        menuBar = c.add(VclClass::MainMenu, new QMenuBar(this), QStringLiteral("MainMenu1"));
        QMenu* file = menuBar->addMenu(QStringLiteral("Datei"));
        file->menuAction()->setObjectName(QStringLiteral("MenuFile"));
        subOne = file->addAction(QStringLiteral("Eins"));
        subOne->setObjectName(QStringLiteral("MenuOne"));
        subOne->setCheckable(true);
        file->addSeparator();
        QMenu* deeper = file->addMenu(QStringLiteral("Tiefer"));
        deeper->menuAction()->setObjectName(QStringLiteral("MenuDeeper"));
        deepest = deeper->addAction(QStringLiteral("Ganz tief"));
        deepest->setObjectName(QStringLiteral("MenuDeepest"));
        deepest->setCheckable(true);
    }

    QLabel* label;
    QCheckBox* check;
    QLineEdit* edit;
    LabeledEdit* labeled;
    QLineEdit* mask;
    RadioGroup* radioGroup;
    QProgressBar* progress;
    QSlider* track;
    QRadioButton* radioA;
    QRadioButton* radioB;
    QTableWidget* grid;
    QComboBox* combo;
    ColorBox* colours;
    Memo* memo;
    CheckListBox* checkList;
    QMenuBar* menuBar;
    QAction* subOne;
    QAction* deepest;
};

QString Cell(const QTableWidget* grid, int row, int col)
{
    const QTableWidgetItem* item = grid->item(row, col);
    return item ? item->text() : QString();
}

struct KindCase {
    const char* key;
    const char* written;                         // the value in the file after the save
    std::function<void(KindsForm&)> change;      // a different state, set after the save
    std::function<QString(const KindsForm&)> state;
};

class FormToIniTest : public ::testing::Test {
protected:
    void SetUp() override { Paths::SetProgramFolderForTesting(programDir.path()); }
    void TearDown() override { Paths::SetProgramFolderForTesting(QString()); }
    TestDir programDir;
    TestDir dataDir;
};

TEST_F(FormToIniTest, EveryKindRoundTripsThroughItsKey)
{
    const std::vector<KindCase> cases = {
        {"CheckBox1", "1", [](KindsForm& f) { f.check->setChecked(false); },
         [](const KindsForm& f) { return QString::number(f.check->isChecked()); }},
        {"Edit1", "Gemessen 2,5", [](KindsForm& f) { f.edit->setText("other"); },
         [](const KindsForm& f) { return f.edit->text(); }},
        {"LabeledEdit1", "17", [](KindsForm& f) { f.labeled->setText(""); },
         [](const KindsForm& f) { return f.labeled->text(); }},
        {"MaskEdit1", "12:30", [](KindsForm& f) { f.mask->setText("x"); },
         [](const KindsForm& f) { return f.mask->text(); }},
        {"RadioGroup1", "2", [](KindsForm& f) { f.radioGroup->setItemIndex(0); },
         [](const KindsForm& f) { return QString::number(f.radioGroup->itemIndex()); }},
        {"ProgressBar1", "42", [](KindsForm& f) { f.progress->setValue(3); },
         [](const KindsForm& f) { return QString::number(f.progress->value()); }},
        {"TrackBar1", "7", [](KindsForm& f) { f.track->setValue(0); },
         [](const KindsForm& f) { return QString::number(f.track->value()); }},
        {"RadioButton1", "0", [](KindsForm& f) { f.radioA->setChecked(true); },
         [](const KindsForm& f) { return QString::number(f.radioA->isChecked()); }},
        {"RadioButton2", "1", [](KindsForm&) {},
         [](const KindsForm& f) { return QString::number(f.radioB->isChecked()); }},
        {"Grid_2_1", "zelle", [](KindsForm& f) { f.grid->setItem(1, 2, new QTableWidgetItem("weg")); },
         [](const KindsForm& f) { return Cell(f.grid, 1, 2); }},
        {"ComboBox1", "1", [](KindsForm& f) { f.combo->setCurrentIndex(2); },
         [](const KindsForm& f) { return QString::number(f.combo->currentIndex()); }},
        // A colour box is saved by its item index (Navy is the fifth standard colour).
        {"ColorBox1", "4", [](KindsForm& f) { f.colours->setCurrentIndex(0); },
         [](const KindsForm& f) { return QString::number(f.colours->currentIndex()); }},
        {"MenuFile_MenuOne", "1", [](KindsForm& f) { f.subOne->setChecked(false); },
         [](const KindsForm& f) { return QString::number(f.subOne->isChecked()); }},
    };

    KindsForm form;
    form.check->setChecked(true);
    form.edit->setText("Gemessen 2,5");
    form.labeled->setText("17");
    form.mask->setText("12:30");
    form.radioGroup->setItemIndex(2);
    form.progress->setValue(42);
    form.track->setValue(7);
    form.radioB->setChecked(true);
    form.grid->setItem(1, 2, new QTableWidgetItem("zelle"));
    form.combo->setCurrentIndex(1);
    form.colours->setSelected(0x800000);
    form.subOne->setChecked(true);

    const QString file = dataDir.file("kinds.ini");
    ASSERT_TRUE(SaveFormToIni(&form, 1, file));
    const IniFile ini(file, IniFile::Buffered);
    for (const KindCase& c : cases)
        EXPECT_EQ(ini.readString("FormKinds", c.key, "<missing>"), QString::fromUtf8(c.written)) << c.key;
    EXPECT_FALSE(ini.valueExists("FormKinds", "Label1"));
    EXPECT_FALSE(ini.valueExists("FormKinds", "Memo1"));
    EXPECT_FALSE(ini.valueExists("FormKinds", "CheckListBox1"));
    EXPECT_EQ(ini.readString("FormKinds", "MenuFile_MenuDeeper", ""), "0") << "a sub-item with items of its own";
    EXPECT_FALSE(ini.valueExists("FormKinds", "MenuDeeper_MenuDeepest")) << "deeper levels are not transferred";
    EXPECT_FALSE(ini.valueExists("FormKinds", "MenuFile_")) << "separators are not transferred";
    EXPECT_FALSE(ini.valueExists("FormKinds", "FormKindsTop")) << "mode 1 writes no geometry";

    for (const KindCase& c : cases)
        c.change(form);
    ASSERT_TRUE(LoadFormFromIni(&form, 1, file));
    for (const KindCase& c : cases)
        EXPECT_EQ(c.state(form), QString::fromUtf8(c.written)) << c.key;
}

TEST_F(FormToIniTest, GridCellsAreWalkedColumnByColumnOutsideTheFixedCells)
{
    KindsForm form;
    ASSERT_TRUE(SaveFormToIni(&form, 1, dataDir.file("grid.ini")));
    QStringList gridKeys;
    for (const QString& key : IniFile(dataDir.file("grid.ini"), IniFile::Buffered).readSection("FormKinds"))
        if (key.startsWith("Grid"))
            gridKeys << key;
    EXPECT_EQ(gridKeys, (QStringList{"Grid_1_1", "Grid_1_2", "Grid_2_1", "Grid_2_2"}));
}

TEST_F(FormToIniTest, MissingKeysLeaveControlsExceptGridCells)
{
    KindsForm form;
    form.edit->setText("bleibt");
    form.check->setChecked(true);
    form.grid->setItem(2, 2, new QTableWidgetItem("wird leer"));
    const QString file = dataDir.write("sparse.ini", "[FormKinds]\nComboBox1=2\n");

    ASSERT_TRUE(LoadFormFromIni(&form, 1, file));
    EXPECT_EQ(form.combo->currentIndex(), 2);
    EXPECT_EQ(form.edit->text(), "bleibt");
    EXPECT_TRUE(form.check->isChecked());
    EXPECT_EQ(Cell(form.grid, 2, 2), "");
}

TEST_F(FormToIniTest, IndexesOutOfRangeMeanNoSelection)
{
    KindsForm form;
    form.combo->setCurrentIndex(1);
    form.radioGroup->setItemIndex(1);
    const QString file = dataDir.write("range.ini", "[FormKinds]\nComboBox1=3\nRadioGroup1=-7\n");
    ASSERT_TRUE(LoadFormFromIni(&form, 1, file));
    EXPECT_EQ(form.combo->currentIndex(), -1);
    EXPECT_EQ(form.radioGroup->itemIndex(), -1);
}

TEST_F(FormToIniTest, LoadingRunsTheChangeSignals)
{
    KindsForm form;
    int toggled = 0, texts = 0, groups = 0, combos = 0;
    QObject::connect(form.check, &QCheckBox::toggled, [&] { ++toggled; });
    QObject::connect(form.edit, &QLineEdit::textChanged, [&] { ++texts; });
    QObject::connect(form.radioGroup, &RadioGroup::itemIndexChanged, [&] { ++groups; });
    QObject::connect(form.combo, &QComboBox::currentIndexChanged, [&] { ++combos; });
    const QString file =
        dataDir.write("signals.ini", "[FormKinds]\nCheckBox1=1\nEdit1=neu\nRadioGroup1=1\nComboBox1=2\n");
    ASSERT_TRUE(LoadFormFromIni(&form, 1, file));
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(combos, 1);
}

TEST_F(FormToIniTest, RadioButtonsCanAllBeUncheckedFromAFile)
{
    KindsForm form;
    const QString file = dataDir.write("radio.ini", "[FormKinds]\nRadioButton1=0\nRadioButton2=0\n");
    ASSERT_TRUE(LoadFormFromIni(&form, 1, file));
    EXPECT_FALSE(form.radioA->isChecked());
    EXPECT_FALSE(form.radioB->isChecked());
}

TEST_F(FormToIniTest, SavingKeepsForeignKeysAndTheirOrder)
{
    KindsForm form;
    const QString file =
        dataDir.write("foreign.ini", "; note\n[Other]\nA=1\n[FormKinds]\nZzz=fremd\nEdit1=alt\n");
    ASSERT_TRUE(SaveFormToIni(&form, 1, file));
    const IniFile ini(file, IniFile::Buffered);
    EXPECT_EQ(ini.readSections(), (QStringList{"Other", "FormKinds"}));
    EXPECT_EQ(ini.readString("Other", "A", ""), "1");
    const QStringList keys = ini.readSection("FormKinds");
    ASSERT_GE(keys.size(), 2);
    EXPECT_EQ(keys[0], "Zzz");
    EXPECT_EQ(keys[1], "Edit1");
    EXPECT_EQ(ini.readString("FormKinds", "Edit1", ""), "a");
}

TEST_F(FormToIniTest, FileLookup)
{
    KindsForm form;
    form.edit->setText("unverändert");

    // A missing file changes nothing, even when the program's default file exists.
    const QString def = FormToIni::ResolveSaveFile(QString());
    ASSERT_TRUE(def.startsWith(programDir.path()));
    QFile defaultFile(def);
    ASSERT_TRUE(defaultFile.open(QIODevice::WriteOnly));
    defaultFile.write("[FormKinds]\nEdit1=vom Standard\n");
    defaultFile.close();
    EXPECT_FALSE(LoadFormFromIni(&form, 2, dataDir.file("fehlt.ini")));
    EXPECT_EQ(form.edit->text(), "unverändert");

    // Only an empty name stands for the default file.
    EXPECT_TRUE(LoadFormFromIni(&form, 1, QString()));
    EXPECT_EQ(form.edit->text(), "vom Standard");

    // A bare name is looked for in the program's folder before the current folder.
    programDir.write("same.ini", "[FormKinds]\nEdit1=Programmordner\n");
    dataDir.write("same.ini", "[FormKinds]\nEdit1=aktueller Ordner\n");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dataDir.path());
    EXPECT_TRUE(LoadFormFromIni(&form, 1, "same.ini"));
    QDir::setCurrent(previous);
    EXPECT_EQ(form.edit->text(), "Programmordner");

    // Saving a bare name goes into the program's folder.
    EXPECT_TRUE(SaveFormToIni(&form, 1, "saved.ini"));
    EXPECT_TRUE(QFileInfo(programDir.file("saved.ini")).isFile());
}

TEST_F(FormToIniTest, GeometryIsWrittenInOrderAndKeptHalfOnScreen)
{
    KindsForm form;
    form.move(30, 40);
    form.resize(300, 400);
    const QString file = dataDir.file("geometry.ini");
    ASSERT_TRUE(SaveFormToIni(&form, 2, file));
    QStringList geometry;
    for (const QString& key : IniFile(file, IniFile::Buffered).readSection("FormKinds"))
        if (key.startsWith("FormKinds"))
            geometry << key;
    EXPECT_EQ(geometry, (QStringList{"FormKindsTop", "FormKindsLeft", "FormKindsHeight", "FormKindsWidth"}));

    IniFile ini(file);
    ini.writeInteger("FormKinds", "FormKindsTop", -500);
    form.move(0, 0);
    ASSERT_TRUE(LoadFormFromIni(&form, 1, file));
    EXPECT_EQ(form.y(), 0) << "mode 1 keeps the position";
    ASSERT_TRUE(LoadFormFromIni(&form, 2, file));
    EXPECT_EQ(form.y(), -200);
    EXPECT_EQ(form.x(), 30);
    EXPECT_EQ(form.height(), 400);
    EXPECT_EQ(form.width(), 300);
}

TEST(KeepHalfOnScreen, Rules)
{
    struct Case {
        int top, left, height, width;
        int wantTop, wantLeft;
    };
    const QSize screen(1024, 768);
    const Case cases[] = {
        {-500, 10, 400, 300, -200, 10},        // top above the screen
        {10, -500, 400, 301, 10, -150},        // left beyond the left edge, half truncated
        {700, 10, 400, 300, 568, 10},          // bottom below the screen: 768 - 200
        {10, 1000, 400, 300, 10, 874},         // right beyond the screen: 1024 - 150
        {-200, -150, 400, 300, -200, -150},    // exactly half off: unchanged
        {2147483000, 2147483000, 400, 300, 568, 874},   // no overflow on huge values
    };
    for (const Case& c : cases) {
        int top = c.top, left = c.left;
        FormToIni::KeepHalfOnScreen(top, left, c.height, c.width, screen);
        EXPECT_EQ(top, c.wantTop) << c.top;
        EXPECT_EQ(left, c.wantLeft) << c.left;
    }
}

}  // namespace
