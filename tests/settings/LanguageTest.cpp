/*
 * Tests how forms are translated from language files: TranslateForm reads an INI file and rewrites
 * the texts of a form's registered components, and each test checks which keys change a component
 * and which leave it alone. TestForm registers one component of each kind in a ComponentList, so
 * the translation can find each one by form name and component name. WriteIni writes the language
 * text to a temporary PVLang.ini. Later tests cover TranslateAllForms over the registered start-up
 * forms, the built-in German texts of TFormLanguage, message boxes formatted from its labels
 * through ScriptedDialogs, the shipped English and German files, and the choice of time locale.
 */
#include "settings/Language.h"

#include "platform/Components.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Widgets.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A form with one component of every kind the translation knows, registered as the form makes them.
class TestForm : public QDialog {
public:
    // The object name is the section and key prefix that the language file must use. The default
    // FormTest matches kTestLanguageFile, and other names let one file hold several forms.
    explicit TestForm(const QString& name = QStringLiteral("FormTest"))
    {
        setObjectName(name);
        setWindowTitle(QStringLiteral("Testformular"));
        // Every component goes through ComponentList::add with its class and name, because only
        // registered components can be reached by key. The pointer that add returns is kept in the
        // matching field for the checks.
        ComponentList& c = ComponentList::Of(this);
        label1 = c.add(VclClass::Label, new QLabel(QStringLiteral("Beschriftung"), this), QStringLiteral("Label1"));
        label2 = c.add(VclClass::Label, new QLabel(QStringLiteral("Bleibt"), this), QStringLiteral("Label2"));
        button = c.add(VclClass::Button, new QPushButton(QStringLiteral("Knopf"), this), QStringLiteral("Button1"));
        check = c.add(VclClass::CheckBox, new QCheckBox(QStringLiteral("Ankreuzen"), this),
                      QStringLiteral("CheckBox1"));
        group = c.add(VclClass::GroupBox, new QGroupBox(QStringLiteral("Gruppe"), this), QStringLiteral("GroupBox1"));
        radio = c.add(VclClass::RadioGroup, new RadioGroup(this), QStringLiteral("RadioGroup1"));
        radio->setTitle(QStringLiteral("Auswahl"));
        radio->setItems({QStringLiteral("Erste"), QStringLiteral("Zweite"), QStringLiteral("Dritte")});
        tabs = c.add(VclClass::PageControl, new QTabWidget(this), QStringLiteral("PageControl1"));
        // The sheet is made without a parent; addTab puts it inside the tab widget. The sheet's
        // caption key should rename the tab, while the PageControl1 caption key should have no
        // effect.
        sheet = c.add(VclClass::TabSheet, new QWidget, QStringLiteral("TabSheet1"));
        tabs->addTab(sheet, QStringLiteral("Seite"));
        action = c.add(VclClass::Action, new QAction(QStringLiteral("Ausführen"), this), QStringLiteral("Action1"));
        menuItem = c.add(VclClass::MenuItem, new QAction(QStringLiteral("Datei"), this), QStringLiteral("MenuItem1"));
        edit = c.add(VclClass::Edit, new QLineEdit(QStringLiteral("Eingabe"), this), QStringLiteral("Edit1"));
        edit->setToolTip(QStringLiteral("Hinweis"));
        memo1 = c.add(VclClass::Memo, new Memo(this), QStringLiteral("Memo1"));
        memo1->setLines({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // Memo2 has no Lines keys in the test file at all, so its single built-in line shows that
        // a memo without Lines[0] is left as it is.
        memo2 = c.add(VclClass::Memo, new Memo(this), QStringLiteral("Memo2"));
        memo2->setLines({QStringLiteral("eingebaut")});
        // Five items, k0 to k4, face eight Items keys in the file. The checks expect the list to
        // stay at five entries, so keys past the last index add nothing.
        checkList = c.add(VclClass::CheckListBox, new CheckListBox(this), QStringLiteral("CheckListBox1"));
        checkList->setItems({QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3"),
                             QStringLiteral("k4")});
        values = c.add(VclClass::ValueListEditor, new ValueListEditor(this), QStringLiteral("ValueListEditor1"));
        // The file sets this entry through a key whose form and component names are in lower case.
        // The check expects A to replace alt, so component names are matched without regard to
        // case.
        values->setValue(QStringLiteral("Alpha"), QStringLiteral("alt"));
        combo = c.add(VclClass::ComboBox, new QComboBox(this), QStringLiteral("ComboBox1"));
        combo->addItems({QStringLiteral("Rot"), QStringLiteral("Grün"), QStringLiteral("Blau")});
        // Index 2 is selected before translation; the check expects it to survive the rewriting of
        // all three item texts.
        combo->setCurrentIndex(2);
        colors = c.add(VclClass::ColorBox, new ColorBox(this), QStringLiteral("ColorBox1"));
        // The three labeled edits cover an empty EditLabel key (LabeledEdit1), a plain value
        // (LabeledEdit2) and no key at all (LabeledEdit3).
        labeled1 = c.add(VclClass::LabeledEdit, new LabeledEdit(this), QStringLiteral("LabeledEdit1"));
        labeled1->setEditLabelCaption(QStringLiteral("Name"));
        labeled2 = c.add(VclClass::LabeledEdit, new LabeledEdit(this), QStringLiteral("LabeledEdit2"));
        labeled2->setEditLabelCaption(QStringLiteral("Vorname"));
        labeled3 = c.add(VclClass::LabeledEdit, new LabeledEdit(this), QStringLiteral("LabeledEdit3"));
        labeled3->setEditLabelCaption(QStringLiteral("Ort"));
        // The first test gives plot1 an empty axis caption and plot2 no key. The second test gives
        // plot1 fsdef and plot2 a real value.
        plot1 = c.add(VclClass::XYPlot, new XYPlot(this), QStringLiteral("XYPlot1"));
        plot1->setBottomAxisCaption(QStringLiteral("Größe"));
        plot2 = c.add(VclClass::XYPlot, new XYPlot(this), QStringLiteral("XYPlot2"));
        plot2->setBottomAxisCaption(QStringLiteral("Helligkeit"));
    }

    // The fields are plain pointers for the checks. The dialog owns the widgets and actions as
    // their Qt parent, and the sheet is owned through the tab widget.
    QLabel* label1;
    QLabel* label2;
    QPushButton* button;
    QCheckBox* check;
    QGroupBox* group;
    RadioGroup* radio;
    QTabWidget* tabs;
    QWidget* sheet;
    QAction* action;
    QAction* menuItem;
    QLineEdit* edit;
    Memo* memo1;
    Memo* memo2;
    CheckListBox* checkList;
    ValueListEditor* values;
    QComboBox* combo;
    ColorBox* colors;
    LabeledEdit* labeled1;
    LabeledEdit* labeled2;
    LabeledEdit* labeled3;
    XYPlot* plot1;
    XYPlot* plot2;
};

// Stores the text as UTF-8 under the name PVLang.ini and returns the path from dir.write, which
// the tests hand straight to the translation.
QString WriteIni(const TestDir& dir, const QString& text)
{
    return dir.write(QStringLiteral("PVLang.ini"), text.toUtf8());
}

// Keys follow Form.Component.Property, with Items[n] and Lines[n] for list entries. The file
// covers empty values, indices past the end, a gap after Memo1.Lines[1], a key in lower case, a
// near-miss name ValueListEditor1x, an unknown component, and a FormTest key inside another
// section, which must not be applied.
const char* const kTestLanguageFile = R"(; test language file
[FormTest]
FormTest.Caption=
FormTest.Label1.Caption=Caption
FormTest.Label2.Caption=
FormTest.Button1.Caption=Button
FormTest.Button1.Hint=Press it
FormTest.CheckBox1.Caption=Tick
FormTest.GroupBox1.Caption=Group
FormTest.RadioGroup1.Caption=Choice
FormTest.RadioGroup1.Items[0]=First
FormTest.RadioGroup1.Items[1]=
FormTest.RadioGroup1.Items[2]=Third
FormTest.RadioGroup1.Items[3]=Fourth
FormTest.TabSheet1.Caption=Page
FormTest.PageControl1.Caption=No caption here
FormTest.Action1.Caption=Run
FormTest.Action1.Hint=Runs the analysis
FormTest.MenuItem1.Caption=File
FormTest.Edit1.Caption=Edits have no caption
FormTest.Edit1.Hint=Type here
FormTest.Memo1.Lines[0]=one
FormTest.Memo1.Lines[1]=two
FormTest.Memo1.Lines[3]=four
FormTest.CheckListBox1.Items[0]=c0
FormTest.CheckListBox1.Items[1]=c1
FormTest.CheckListBox1.Items[2]=fsdef
FormTest.CheckListBox1.Items[3]=c3
FormTest.CheckListBox1.Items[4]=
FormTest.CheckListBox1.Items[5]=c5
FormTest.CheckListBox1.Items[6]=c6
FormTest.CheckListBox1.Items[7]=c7
formtest.valuelisteditor1.Alpha=A
FormTest.ValueListEditor1.Beta=B
FormTest.ValueListEditor1.Gamma=
FormTest.ValueListEditor1.TitleCaptions[0]=
FormTest.ValueListEditor1.TitleCaptions[1]=Amount
FormTest.ValueListEditor1x.Delta=D
FormTest.ComboBox1.Items[0]=Red
FormTest.ComboBox1.Items[1]=
FormTest.ComboBox1.Items[2]=Blue
FormTest.ColorBox1.Items[0]=Schwarz
FormTest.ColorBox1.Items[1]=
FormTest.ColorBox1.Items[16]=Not a standard colour
FormTest.LabeledEdit1.EditLabel.Caption=
FormTest.LabeledEdit2.EditLabel.Caption=First name
FormTest.XYPlot1.BottomAxis.Caption=
FormTest.Unknown.Caption=nobody
[OtherForm]
FormTest.Label2.Caption=wrong section
)";

// The rules the cases pin are these. An empty caption or item keeps the built-in text, while an
// empty edit-label caption, axis caption or check-list item is applied. List keys never add
// entries, except in the value list, where every key adds or replaces an entry.
TEST(LanguageTranslation, AppliesEveryKeyKindByItsRule)
{
    TestDir dir;
    TestForm form;
    // Both values are taken before translation. Item 1's text shows that an empty key keeps it,
    // and the item count shows that Items[16] adds no colour.
    const QString colorItem1 = form.colors->itemText(1);
    const int colorCount = form.colors->count();
    ASSERT_GT(colorCount, 0);

    ASSERT_TRUE(TFormLanguage::TranslateForm(WriteIni(dir, QString::fromUtf8(kTestLanguageFile)), &form));

    // Each actual value is a lambda run only after translation, so it reads the translated form.
    // Wrapping every value in a QVariant lets strings, lists, ints and bools share one table.
    struct Case {
        const char* what;
        std::function<QVariant()> actual;
        QVariant expected;
    };
    const Case cases[] = {
        {"empty form caption keeps the caption", [&] { return QVariant(form.windowTitle()); }, "Testformular"},
        {"label caption", [&] { return QVariant(form.label1->text()); }, "Caption"},
        {"empty label caption keeps the text", [&] { return QVariant(form.label2->text()); }, "Bleibt"},
        {"button caption", [&] { return QVariant(form.button->text()); }, "Button"},
        {"button hint", [&] { return QVariant(form.button->toolTip()); }, "Press it"},
        {"check box caption", [&] { return QVariant(form.check->text()); }, "Tick"},
        {"group box caption", [&] { return QVariant(form.group->title()); }, "Group"},
        {"radio group caption", [&] { return QVariant(form.radio->title()); }, "Choice"},
        {"radio items: empty keeps, none added",
         [&] { return QVariant(form.radio->items()); }, QStringList{"First", "Zweite", "Third"}},
        {"tab sheet caption", [&] { return QVariant(form.tabs->tabText(0)); }, "Page"},
        {"action caption", [&] { return QVariant(form.action->text()); }, "Run"},
        {"action hint", [&] { return QVariant(form.action->toolTip()); }, "Runs the analysis"},
        {"menu item caption", [&] { return QVariant(form.menuItem->text()); }, "File"},
        {"edit without caption keeps its text", [&] { return QVariant(form.edit->text()); }, "Eingabe"},
        {"edit hint", [&] { return QVariant(form.edit->toolTip()); }, "Type here"},
        {"memo lines up to the first missing index",
         [&] { return QVariant(form.memo1->lines()); }, QStringList{"one", "two"}},
        {"memo without Lines[0] keeps its lines",
         [&] { return QVariant(form.memo2->lines()); }, QStringList{"eingebaut"}},
        {"check list: fsdef keeps, empty applies, none added",
         [&] { return QVariant(form.checkList->items()); }, QStringList{"c0", "c1", "k2", "c3", ""}},
        {"value list: key in other case replaces the entry",
         [&] { return QVariant(form.values->value("Alpha")); }, "A"},
        {"value list: entry added", [&] { return QVariant(form.values->value("Beta")); }, "B"},
        {"value list: column titles, an empty one kept",
         [&] {
             // TitleCaptions[0] is empty, so column 0 keeps its built-in header Key, while column
             // 1 takes Amount.
             return QVariant(QStringList{form.values->horizontalHeaderItem(0)->text(),
                                         form.values->horizontalHeaderItem(1)->text()});
         },
         QStringList{"Key", "Amount"}},
        {"value list: entries, the other component's key not among them",
         [&] { return QVariant(form.values->keys()); }, QStringList{"Alpha", "Beta", "Gamma"}},
        {"value list: empty value is stored",
         [&] { return QVariant(form.values->hasKey("Gamma") && form.values->value("Gamma").isEmpty()); }, true},
        {"combo items: empty keeps",
         [&] { return QVariant(QStringList{form.combo->itemText(0), form.combo->itemText(1), form.combo->itemText(2)}); },
         QStringList{"Red", "Grün", "Blue"}},
        {"combo keeps its selection", [&] { return QVariant(form.combo->currentIndex()); }, 2},
        {"colour box: names of the standard colours, empty keeps",
         [&] { return QVariant(QStringList{form.colors->itemText(0), form.colors->itemText(1)}); },
         QStringList{"Schwarz", colorItem1}},
        {"colour box: the colour stays", [&] { return form.colors->itemData(0); }, 0},
        {"colour box gets no items", [&] { return QVariant(form.colors->count()); }, colorCount},
        {"empty edit label caption empties the label",
         [&] { return QVariant(form.labeled1->editLabelCaption()); }, ""},
        {"edit label caption", [&] { return QVariant(form.labeled2->editLabelCaption()); }, "First name"},
        {"edit label without key keeps", [&] { return QVariant(form.labeled3->editLabelCaption()); }, "Ort"},
        {"empty bottom axis caption is applied", [&] { return QVariant(form.plot1->bottomAxisCaption()); }, ""},
        {"bottom axis without key keeps", [&] { return QVariant(form.plot2->bottomAxisCaption()); }, "Helligkeit"},
    };
    // EXPECT rather than ASSERT makes every failing case report its description instead of
    // stopping at the first.
    for (const Case& c : cases)
        EXPECT_EQ(c.actual(), c.expected) << c.what;
}

// The section header and keys differ in case from the object name FormTest, so lookup ignores
// case. The value fsdef leaves the edit-label and axis captions as built, while a plain value
// still replaces the second axis caption.
TEST(LanguageTranslation, FormCaptionAndSentinelValues)
{
    TestDir dir;
    TestForm form;
    ASSERT_TRUE(TFormLanguage::TranslateForm(WriteIni(dir, QStringLiteral("[formtest]\n"
                                                                          "FORMTEST.CAPTION=Test form\n"
                                                                          "FormTest.LabeledEdit1.EditLabel.Caption=fsdef\n"
                                                                          "FormTest.XYPlot1.BottomAxis.Caption=fsdef\n"
                                                                          "FormTest.XYPlot2.BottomAxis.Caption=Brightness\n")),
                                             &form));
    EXPECT_EQ(form.windowTitle(), "Test form");
    EXPECT_EQ(form.labeled1->editLabelCaption(), "Name");
    EXPECT_EQ(form.plot1->bottomAxisCaption(), "Größe");
    EXPECT_EQ(form.plot2->bottomAxisCaption(), "Brightness");
}

// A path to no file, or to a folder, makes the open fail. Both translate calls then return false,
// and the form keeps all its built-in texts.
TEST(LanguageTranslation, MissingFileChangesNothing)
{
    TestDir dir;
    TestForm form;
    const QString missing = dir.file(QStringLiteral("PVLang.ini"));
    EXPECT_FALSE(TFormLanguage::OpenLanguageFile(missing));
    EXPECT_FALSE(TFormLanguage::OpenLanguageFile(dir.path()));   // a folder is no file
    EXPECT_FALSE(TFormLanguage::TranslateForm(missing, &form));

    // The form is unregistered right after the call, so the shared start-up list holds no pointer
    // to this stack object once it is destroyed.
    StartupForms::Register(&form);
    EXPECT_FALSE(TFormLanguage::TranslateAllForms(missing));
    StartupForms::Unregister(&form);

    EXPECT_EQ(form.windowTitle(), "Testformular");
    EXPECT_EQ(form.label1->text(), "Beschriftung");
    EXPECT_EQ(form.memo1->lines(), (QStringList{"a", "b", "c"}));
}

// Form A is made before B but registered after it. The title changes must arrive B first, then A.
// Form C has a section in the file but was never registered, so its title must stay unchanged.
TEST(LanguageTranslation, AllFormsInTheOrderTheyWereMade)
{
    TestDir dir;
    const QString file = WriteIni(dir, QStringLiteral("[FormB]\nFormB.Caption=B translated\n"
                                                      "FormB.Label1.Caption=B label\n"
                                                      "[FormA]\nFormA.Caption=A translated\n"
                                                      "FormA.Label1.Caption=A label\n"
                                                      "[FormC]\nFormC.Caption=C translated\n"));
    TestForm a(QStringLiteral("FormA"));
    TestForm b(QStringLiteral("FormB"));
    TestForm c(QStringLiteral("FormC"));   // not a start-up form
    QStringList order;
    // Each title change is recorded as it happens. Using the form as the context object ends the
    // connection when the form goes away.
    for (TestForm* f : {&a, &b})
        QObject::connect(f, &QWidget::windowTitleChanged, f, [&order](const QString& t) { order << t; });
    StartupForms::Register(&b);
    StartupForms::Register(&a);

    // The result is kept in a variable and checked only after unregistering, so a failing
    // assertion cannot leave the forms in the shared list.
    const bool ok = TFormLanguage::TranslateAllForms(file);
    StartupForms::Unregister(&a);
    StartupForms::Unregister(&b);

    ASSERT_TRUE(ok);
    EXPECT_EQ(order, (QStringList{"B translated", "A translated"}));
    EXPECT_EQ(a.label1->text(), "A label");
    EXPECT_EQ(b.label1->text(), "B label");
    EXPECT_EQ(c.windowTitle(), "Testformular");
}

// TFormLanguage is a hidden form whose labels hold the program's messages. It is built with its
// German texts and the object name FormLanguage, which is its key prefix.
TEST(LanguageForm, BuiltInTextsAndComponents)
{
    TFormLanguage form;
    EXPECT_EQ(form.objectName(), "FormLanguage");
    EXPECT_EQ(form.windowTitle(), "Sprache");
    EXPECT_FALSE(form.isVisible());

    const ComponentList& list = ComponentList::Of(&form);
    int labels = 0;
    // Every registered label must be a QLabel with non-empty built-in text, placed under the group
    // box l or Dialogs. The count 83 pins how many labels are registered.
    for (const Component& c : list.items()) {
        if (c.cls != VclClass::Label)
            continue;
        ++labels;
        auto* label = qobject_cast<QLabel*>(c.object.data());
        ASSERT_NE(label, nullptr) << c.name.toStdString();
        EXPECT_FALSE(label->text().isEmpty()) << c.name.toStdString();
        EXPECT_TRUE(form.l->isAncestorOf(label) || form.Dialogs->isAncestorOf(label)) << c.name.toStdString();
    }
    EXPECT_EQ(labels, 83);
    EXPECT_EQ(list.get<QGroupBox>("l"), form.l);
    EXPECT_EQ(list.get<QGroupBox>("Dialogs"), form.Dialogs);
    EXPECT_EQ(list.get<ValueListEditor>("ValueListEditorResultNames"), form.ValueListEditorResultNames);
    EXPECT_EQ(list.get<QLabel>("SettingsReservedFileName"), form.SettingsReservedFileName);
    EXPECT_TRUE(form.Dialogs->isAncestorOf(form.DSaveOptions));
    EXPECT_TRUE(form.Dialogs->isAncestorOf(form.LabelStepForm));

    // The message placeholders are %s, and the texts must match exactly as built, spacing
    // included.
    EXPECT_EQ(form.InternalError1->text(), "Interner Fehler! cap: %s  Bpp: %s");
    EXPECT_EQ(form.LabelWaterShedPercentile->text(), "Für die Perzentile sind nur Werte zwischen 0  und 1 erlaubt!");
    EXPECT_EQ(form.SettingsReservedFileName->text(),
              "%s ist ein resevierter Dateiname. Bitte speichern Sie die Einstellungen unter einem anderen "
              "Dateinamen.");
    EXPECT_EQ(form.LSaveImageError->text(), "Konnte Bild nicht als %s speichern");
}

// An upper-case component name in the key still fills the value list. A label with no key, such as
// NoFloat, keeps its German text.
TEST(LanguageForm, FeatureNamesFillTheValueListWhateverTheKeyCase)
{
    TestDir dir;
    TFormLanguage form;
    ASSERT_TRUE(TFormLanguage::TranslateForm(
        WriteIni(dir, QStringLiteral("[FormLanguage]\n"
                                     "FormLanguage.Caption=Language\n"
                                     "FormLanguage.VALUELISTEDITORRESULTNAMES.Size=Size of the object\n"
                                     "FormLanguage.ValueListEditorResultNames.Bright=Brightness\n"
                                     "FormLanguage.NoImage.Caption=Picture %s not found.\n")),
        &form));
    EXPECT_EQ(form.windowTitle(), "Language");
    EXPECT_EQ(form.ValueListEditorResultNames->value("Size"), "Size of the object");
    EXPECT_EQ(form.ValueListEditorResultNames->value("Bright"), "Brightness");
    EXPECT_EQ(form.NoImage->text(), "Picture %s not found.");
    EXPECT_EQ(form.NoFloat->text(), "Keine gültige Gleitkommazahl");
}

// The ten string arguments fill the %s placeholders in turn; this label has one, which takes the
// path. The box gets the application title as caption and flags 0.
TEST(LanguageMessages, ShowLanguageMessageFormatsTheCaptionInThePlainBox)
{
    TFormLanguage form;
    ScriptedDialogs dialogs;
    // Each expectBox queues the answer that the next shown box returns, and boxes() records what
    // was shown.
    dialogs.expectBox(Mb::IdOk);
    TFormLanguage::ShowLanguageMessage(form.OptionsIniTempWrong, "/x/a.ini", "", "", "", "", "", "", "", "", "");
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text,
              "Ungültige oder nicht vorhandene Datei  /x/a.ini. Werte können nicht gesetzt werden.");
    EXPECT_EQ(dialogs.boxes()[0].caption, Dialogs::ApplicationTitle());
    EXPECT_EQ(dialogs.boxes()[0].flags, 0);
}

// Both the flags and the scripted answers pass through unchanged and in queue order: 35 with IdYes
// for the first box, 65 with IdCancel for the second.
TEST(LanguageMessages, LabelMessageBoxPassesFlagsAndAnswer)
{
    TFormLanguage form;
    ScriptedDialogs dialogs;
    dialogs.expectBox(Mb::IdYes).expectBox(Mb::IdCancel);
    EXPECT_EQ(TFormLanguage::LabelMessageBox(form.DSaveOptions, 35, "opt.ini", "", "", "", "", "", "", "", "", ""),
              Mb::IdYes);
    EXPECT_EQ(TFormLanguage::LabelMessageBox(form.LabelStepForm, 65, "", "", "", "", "", "", "", "", "", ""),
              Mb::IdCancel);
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Möchten Sie die Optionen speichern?");
    EXPECT_EQ(dialogs.boxes()[0].flags, 35);
    EXPECT_EQ(dialogs.boxes()[0].caption, Dialogs::ApplicationTitle());
    EXPECT_EQ(dialogs.boxes()[1].text, "Nach Prüfung auf Formfaktor");
    EXPECT_EQ(dialogs.boxes()[1].flags, 65);
}

// Only %s is substituted. In the expected text, %d and %n stay as written, %% becomes one %, and a
// lone trailing % stays. With eleven %s and ten arguments, the eleventh placeholder becomes empty,
// which gives abcdefghij[].
TEST(LanguageMessages, CaptionsFromTheFileAreFormatsWithPercentSOnly)
{
    TestDir dir;
    TFormLanguage form;
    ASSERT_TRUE(TFormLanguage::TranslateForm(
        WriteIni(dir, QStringLiteral("[FormLanguage]\n"
                                     "FormLanguage.NoImage.Caption=Picture %d of %s %n missing, 100%% sure %\n")),
        &form));
    ScriptedDialogs dialogs;
    // The first box's answer comes from ShowLanguageMessage and is never checked, so it gets no
    // value.
    dialogs.expectBox().expectBox(Mb::IdOk);
    TFormLanguage::ShowLanguageMessage(form.NoImage, "x.png", "", "", "", "", "", "", "", "", "");
    EXPECT_EQ(TFormLanguage::LanguageMessageBox("%s%s%s%s%s%s%s%s%s%s[%s]", 0, "a", "b", "c", "d", "e", "f", "g",
                                                "h", "i", "j"),
              Mb::IdOk);
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Picture %d of x.png %n missing, 100% sure %");
    EXPECT_EQ(dialogs.boxes()[1].text, "abcdefghij[]");
}

// --- The shipped language files -------------------------------------------------------------------------------

QString ResourceFile(const char* name)
{
    // Points at the resources folder of the source tree through a compile-time macro, so the
    // shipped files are read where they are kept.
    return QStringLiteral(PELVANE_SOURCE_DIR "/resources/") + QLatin1String(name);
}

// Joins the upper-cased section and key with a slash, so that two files compare as key sets
// regardless of case and order. Values are not read.
QSet<QString> AllKeys(const IniFile& ini)
{
    QSet<QString> keys;
    for (const QString& section : ini.readSections())
        for (const QString& key : ini.readSection(section))
            keys.insert(section.toUpper() + u'/' + key.toUpper());
    return keys;
}

// These are the entries that both shipped files must give to ValueListEditorResultNames.
const char* const kFeatureKeys[] = {
    "Size", "Perimeter", "DiamFeretMin", "DiamFeretMax", "DiamFeretRatio", "Bright", "Form",
    "RadiusInnerCircle", "RadiusOuterCircle", "RadiiRatio", "CircleDiameterFromArea",
    "CircleDiameterFromPerimeter", "WadellCircularityShapeRatio", "DegreeOfCircularity",
    "HortonCompactnessFactor", "TickelRatio", "PentlandProjectionSphericityRatio", "ModificationRatio",
    "ExtentRatio", "ConvexityRatio", "RugosityCoefficient", "Solidity",
};

// The two files must have the same keys. For each label, German must equal the built-in text, and
// English must be present, with as many %s and no %%.
TEST(ShippedLanguageFiles, MatchTheFormAndEachOther)
{
    const IniFile english(ResourceFile("PVLang.ini"), IniFile::Buffered);
    const IniFile german(ResourceFile("PVLang.de.ini"), IniFile::Buffered);
    ASSERT_TRUE(english.exists());
    ASSERT_TRUE(german.exists());
    EXPECT_EQ(AllKeys(english), AllKeys(german));

    TFormLanguage form;
    for (const Component& c : ComponentList::Of(&form).items()) {
        if (c.cls != VclClass::Label)
            continue;
        // Each registered label gives the built-in text and key that both files are checked
        // against.
        const QString builtIn = qobject_cast<QLabel*>(c.object.data())->text();
        const QString key = "FormLanguage." + c.name + ".Caption";
        const QString en = english.readString("FormLanguage", key, QString());
        const QString de = german.readString("FormLanguage", key, QString());
        EXPECT_FALSE(en.isEmpty()) << key.toStdString();
        EXPECT_EQ(de, builtIn) << key.toStdString();
        // Counting %s in both texts keeps the arguments of ShowLanguageMessage and LabelMessageBox
        // lined up with the English text.
        EXPECT_EQ(en.count(QStringLiteral("%s")), builtIn.count(QStringLiteral("%s"))) << key.toStdString();
        EXPECT_FALSE(en.contains(QStringLiteral("%%"))) << key.toStdString();
    }

    for (const IniFile* ini : {&english, &german}) {
        for (const char* feature : kFeatureKeys)
            EXPECT_FALSE(ini->readString("FormLanguage", QStringLiteral("FormLanguage.ValueListEditorResultNames.")
                                                             + QLatin1String(feature), QString())
                             .isEmpty())
                << feature << " in " << ini->fileName().toStdString();
        for (const char* key : {"FormLanguage.UserAbort", "FormLanguage.NoExcel", "FormLanguage.NoManual",
                                "FormLanguage.NoPrintData"})
            EXPECT_FALSE(ini->readString("FormLanguage", key, QString()).isEmpty()) << key;
        for (const char* key : {"FormMain.ResObjects.Caption", "FormMain.ResGlobal.Caption",
                                "FormMain.ResObjectsSingle.Caption"})
            EXPECT_FALSE(ini->readString("FormMain", key, QString()).isEmpty()) << key;
        // A prefix: the threshold follows it directly.
        EXPECT_TRUE(ini->readString("FormOptions", "FormOptions.Label9.Caption", QString()).endsWith(u' '));
    }
    // readInteger returns 0 when the key is missing, so a file without LL_Language fails this
    // check.
    EXPECT_EQ(english.readInteger("LL10", "LL_Language", 0), 2);
    EXPECT_EQ(german.readInteger("LL10", "LL_Language", 0), 1);
}

// Translating with the English file must set the title, the NoImage label and every feature entry.
// Translating with the German file must leave each label as it was built.
TEST(ShippedLanguageFiles, TranslateTheLanguageForm)
{
    TFormLanguage english;
    ASSERT_TRUE(TFormLanguage::TranslateForm(ResourceFile("PVLang.ini"), &english));
    EXPECT_EQ(english.windowTitle(), "Language");
    EXPECT_EQ(english.NoImage->text(), "Picture %s not found.");
    for (const char* feature : kFeatureKeys)
        EXPECT_TRUE(english.ValueListEditorResultNames->hasKey(QLatin1String(feature))) << feature;

    // builtIn is never translated and serves as the reference for each label's text.
    TFormLanguage builtIn;
    TFormLanguage german;
    ASSERT_TRUE(TFormLanguage::TranslateForm(ResourceFile("PVLang.de.ini"), &german));
    EXPECT_EQ(german.windowTitle(), "Sprache");
    for (const Component& c : ComponentList::Of(&german).items()) {
        if (c.cls == VclClass::Label) {
            EXPECT_EQ(qobject_cast<QLabel*>(c.object.data())->text(),
                      ComponentList::Of(&builtIn).get<QLabel>(c.name)->text())
                << c.name.toStdString();
        }
    }
}

}  // namespace

// Where the environment names no locale, Qt's own dates (read from the system's time locale as the
// program starts) take the language the language file names; a locale the user set stays.
TEST(LanguageFile, TimeLocaleForAnEnvironmentWithoutOne)
{
    // TimeLocaleForEnvironment takes the language file and the all, time and lang values. It
    // returns de_DE only when the file names de and none of the three names a real locale. Empty,
    // C, POSIX and C.UTF-8 count as no locale, except that C in all returns the empty result.
    TestDir dir;
    const QString german = dir.write("de.ini", "[FormLanguage]\nFormLanguage.Locale=de\n");
    const QString none = dir.write("none.ini", "[FormLanguage]\nFormLanguage.Caption=Sprache\n");
    const struct {
        const QString* file;
        const char *all, *time, *lang;
        const char* expected;
    } cases[] = {
        {&german, "", "", "", "de_DE"},
        {&german, "", "", "C.UTF-8", "de_DE"},
        {&german, "", "C", "POSIX", "de_DE"},
        {&german, "", "", "en_US.UTF-8", ""},
        {&german, "", "en_GB.UTF-8", "", ""},
        {&german, "C", "", "", ""},
        {&none, "", "", "", ""},
    };
    // A missing file, like a file without a Locale key, gives an empty result.
    const QString missing = dir.file("missing.ini");
    for (const auto& c : cases)
        EXPECT_EQ(TFormLanguage::TimeLocaleForEnvironment(*c.file, c.all, c.time, c.lang), QString(c.expected))
            << c.all << "|" << c.time << "|" << c.lang;
    EXPECT_EQ(TFormLanguage::TimeLocaleForEnvironment(missing, "", "", ""), QString());
}
