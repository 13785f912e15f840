// The class table, component lists and the property adapter; our widget types; the pure parts of the
// Qt dialogs.
#include "platform/Components.h"
#include "platform/Errors.h"
#include "platform/QtDialogs.h"
#include "platform/ScreenFit.h"
#include "platform/Widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// AllClasses counts from 0 up to this value, so it covers every class only while the enum's values
// run from 0 without gaps and ColorDialog stays the last of them.
constexpr VclClass kLastClass = VclClass::ColorDialog;

// Returns every VclClass in enum order by casting each integer from 0 to kLastClass, so the table
// tests below check each class without naming it.
QList<VclClass> AllClasses()
{
    QList<VclClass> all;
    for (int i = 0; i <= static_cast<int>(kLastClass); ++i)
        all << static_cast<VclClass>(i);
    return all;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// The class table

TEST(VclTable, AncestryIsTheClassLibrarys)
{
    // Each row holds a class, an ancestor's name and whether InheritsFrom is expected to answer
    // true for that pair.
    struct Case {
        VclClass cls;
        const char* ancestor;
        bool expected;
    } cases[] = {
        // Combos: the colour box is a combo kind, but not a TComboBox (exact-class rules skip it).
        {VclClass::ColorBox, "TCustomCombo", true},
        {VclClass::ColorBox, "TCustomComboBox", true},
        {VclClass::ColorBox, "TComboBox", false},
        {VclClass::ComboBox, "TCustomCombo", true},
        {VclClass::ComboBox, "TColorBox", false},
        // Edits: the labeled and mask edits derive from TCustomEdit, not from TEdit.
        {VclClass::LabeledEdit, "TEdit", false},
        {VclClass::LabeledEdit, "TCustomLabeledEdit", true},
        {VclClass::LabeledEdit, "TCustomEdit", true},
        {VclClass::MaskEdit, "TEdit", false},
        {VclClass::MaskEdit, "TCustomEdit", true},
        {VclClass::Memo, "TCustomMemo", true},
        {VclClass::Memo, "TCustomEdit", true},
        {VclClass::Memo, "TEdit", false},
        {VclClass::Edit, "TCustomEdit", true},
        // Groups, lists, grids.
        {VclClass::RadioGroup, "TCustomGroupBox", true},
        {VclClass::RadioGroup, "TGroupBox", false},
        {VclClass::CheckListBox, "TCustomListBox", true},
        {VclClass::CheckListBox, "TListBox", false},
        {VclClass::ValueListEditor, "TStringGrid", true},
        {VclClass::ValueListEditor, "TCustomGrid", true},
        {VclClass::StringGrid, "TDrawGrid", true},
        {VclClass::DrawGrid, "TStringGrid", false},
        // Buttons.
        {VclClass::BitBtn, "TButton", true},
        {VclClass::Button, "TBitBtn", false},
        {VclClass::CheckBox, "TButtonControl", true},
        {VclClass::RadioButton, "TCheckBox", false},
        // Menus and non-visual components.
        {VclClass::MainMenu, "TMenu", true},
        {VclClass::PopupMenu, "TMenu", true},
        {VclClass::MenuItem, "TMenu", false},
        {VclClass::MenuItem, "TControl", false},
        {VclClass::Action, "TBasicAction", true},
        {VclClass::Action, "TControl", false},
        {VclClass::Timer, "TComponent", true},
        {VclClass::Timer, "TControl", false},
        {VclClass::SaveDialog, "TOpenDialog", true},
        {VclClass::ColorDialog, "TOpenDialog", false},
        // Controls.
        {VclClass::XYPlot, "TCustomControl", true},
        {VclClass::XYPlot, "TControl", true},
        {VclClass::Label, "TControl", true},
        {VclClass::Label, "TWinControl", false},
        {VclClass::TabSheet, "TWinControl", true},
        {VclClass::Panel, "TCustomPanel", true},
        // Names compare as the class library compares them, without regard to case.
        {VclClass::ColorBox, "tcustomcombo", true},
        {VclClass::ColorBox, "", false},
        {VclClass::ColorBox, "TCustom", false},
    };
    // On failure the class's own name and the ancestor that was asked are streamed, so a wrong row
    // can be found without counting rows.
    for (const Case& c : cases)
        EXPECT_EQ(Vcl::InheritsFrom(c.cls, c.ancestor), c.expected) << qPrintable(Vcl::ClassName(c.cls)) << " / "
                                                                     << c.ancestor;

    // For every class: it inherits from its own name and from TComponent, and no two classes share
    // a name; names collects the names seen so far to catch a duplicate.
    QStringList names;
    for (VclClass cls : AllClasses()) {
        const QString name = Vcl::ClassName(cls);
        EXPECT_TRUE(Vcl::InheritsFrom(cls, name)) << qPrintable(name);
        EXPECT_TRUE(Vcl::InheritsFrom(cls, "TComponent")) << qPrintable(name);
        EXPECT_FALSE(names.contains(name)) << "two classes named " << qPrintable(name);
        names << name;
    }
    // Spot checks of names that do not follow from the enum member alone, such as the Tsp_ prefix
    // of the plot.
    EXPECT_EQ(Vcl::ClassName(VclClass::XYPlot), "Tsp_XYPlot");
    EXPECT_EQ(Vcl::ClassName(VclClass::LabeledEdit), "TLabeledEdit");
    EXPECT_EQ(Vcl::ClassName(VclClass::ValueListEditor), "TValueListEditor");
    EXPECT_EQ(Vcl::ClassName(VclClass::TabSheet), "TTabSheet");
}

TEST(VclTable, PublishedCaptionAndHint)
{
    // The exact set of classes expected to publish Caption; every class outside this list must
    // answer false.
    const QList<VclClass> withCaption = {
        VclClass::Label, VclClass::StaticText, VclClass::Button, VclClass::BitBtn, VclClass::SpeedButton,
        VclClass::ToolButton, VclClass::CheckBox, VclClass::RadioButton, VclClass::GroupBox, VclClass::RadioGroup,
        VclClass::Panel, VclClass::TabSheet, VclClass::MenuItem, VclClass::Action,
    };
    for (VclClass cls : AllClasses()) {
        const QString name = Vcl::ClassName(cls);
        // The expected answer comes from list membership, so adding a class with a caption means
        // adding it to withCaption as well.
        EXPECT_EQ(Vcl::PublishesProperty(cls, "Caption"), withCaption.contains(cls)) << qPrintable(name);
        // Every control has a hint, and so have menu items and actions; other components have none.
        const bool hint = Vcl::InheritsFrom(cls, "TControl") || cls == VclClass::MenuItem || cls == VclClass::Action;
        EXPECT_EQ(Vcl::PublishesProperty(cls, "Hint"), hint) << qPrintable(name);
        // No class in the table publishes Lines, and an empty property name matches nothing.
        EXPECT_FALSE(Vcl::PublishesProperty(cls, "Lines")) << qPrintable(name);
        EXPECT_FALSE(Vcl::PublishesProperty(cls, "")) << qPrintable(name);
    }
    // The non-visual components are named once more on their own, since none of them inherits from
    // TControl and none is a menu item or action.
    for (VclClass cls : {VclClass::Timer, VclClass::MainMenu, VclClass::PopupMenu, VclClass::ActionList,
                         VclClass::OpenDialog, VclClass::SaveDialog, VclClass::ColorDialog})
        EXPECT_FALSE(Vcl::PublishesProperty(cls, "Hint")) << qPrintable(Vcl::ClassName(cls));

    // Text is published by the edits and by the combo box, but not by the colour box, although the
    // colour box is a combo kind in the ancestry test.
    EXPECT_TRUE(Vcl::PublishesProperty(VclClass::Edit, "Text"));
    EXPECT_TRUE(Vcl::PublishesProperty(VclClass::LabeledEdit, "Text"));
    EXPECT_TRUE(Vcl::PublishesProperty(VclClass::ComboBox, "Text"));
    EXPECT_FALSE(Vcl::PublishesProperty(VclClass::ColorBox, "Text"));
    EXPECT_FALSE(Vcl::PublishesProperty(VclClass::Label, "Text"));
    EXPECT_FALSE(Vcl::PublishesProperty(VclClass::Edit, "Caption"));
    // A lower-case property name still matches, so property names compare without regard to case,
    // as class names do.
    EXPECT_TRUE(Vcl::PublishesProperty(VclClass::Label, "caption"));
}

TEST(VclTable, ObjectsFitTheirClassOnly)
{
    // All children are owned by form, so its destruction frees them; the objects are Qt types, and
    // the test checks which VclClass each one may stand for.
    QWidget form;
    auto* colorBox = new ColorBox(&form);
    auto* combo = new QComboBox(&form);
    auto* labeled = new LabeledEdit(&form);
    auto* lineEdit = new QLineEdit(&form);
    auto* plain = new QWidget(&form);
    auto* group = new RadioGroup(&form);
    auto* groupBox = new QGroupBox(&form);
    auto* menu = new QMenu(&form);
    auto* timer = new QTimer(&form);

    // Each row holds a class, a Qt object and whether ObjectFits is expected to accept the pair;
    // null objects must fit no class.
    struct Case {
        VclClass cls;
        const QObject* object;
        bool expected;
    } cases[] = {
        {VclClass::ColorBox, colorBox, true},
        {VclClass::ComboBox, colorBox, true},
        {VclClass::ColorBox, combo, false},
        {VclClass::LabeledEdit, labeled, true},
        {VclClass::LabeledEdit, lineEdit, false},
        {VclClass::Edit, labeled, false},
        {VclClass::Edit, lineEdit, true},
        {VclClass::Panel, plain, false},
        {VclClass::TabSheet, plain, true},
        {VclClass::RadioGroup, group, true},
        {VclClass::RadioGroup, groupBox, false},
        {VclClass::MenuItem, menu->menuAction(), true},
        {VclClass::PopupMenu, menu, true},
        {VclClass::MenuItem, menu, false},
        {VclClass::Timer, timer, true},
        {VclClass::Timer, plain, false},
        {VclClass::OpenDialog, timer, true},
        {VclClass::Label, nullptr, false},
        {VclClass::OpenDialog, nullptr, false},
    };
    // The failure message names the Qt class from the meta-object, or "null" when no object was
    // given.
    for (const Case& c : cases)
        EXPECT_EQ(Vcl::ObjectFits(c.cls, c.object), c.expected)
            << qPrintable(Vcl::ClassName(c.cls)) << " / " << (c.object ? c.object->metaObject()->className() : "null");
}

// ---------------------------------------------------------------------------------------------------------------
// Component lists

TEST(ComponentList, KeepsOrderAndOnlyWhatWasAdded)
{
    // Find gives null until Of has created the form's list; after that, Of and Find both return
    // that same list on every call.
    QWidget form;
    EXPECT_EQ(ComponentList::Find(&form), nullptr);
    ComponentList& list = ComponentList::Of(&form);
    EXPECT_EQ(&ComponentList::Of(&form), &list);
    EXPECT_EQ(ComponentList::Find(&form), &list);

    // Widgets with Qt-internal children: line edits, tab bars, stacked pages, viewports.
    auto* tabs = list.add(VclClass::PageControl, new QTabWidget(&form), "PageControl1");
    // The page is created without a parent; addTab then reparents it into the tab widget's page
    // stack.
    auto* page = list.add(VclClass::TabSheet, new QWidget, "TabSheetGeneral");
    tabs->addTab(page, "x");
    // A child of a listed page that was never added: it must not appear in items() or be found by
    // its object name.
    auto* spin = new QSpinBox(page);   // not a component
    spin->setObjectName("NotListed");
    // An editable combo creates an internal line edit of its own, one more Qt child that the list
    // must not pick up.
    list.add(VclClass::ComboBox, new QComboBox(page), "ComboBoxThresholdKind")->setEditable(true);
    list.add(VclClass::LabeledEdit, new LabeledEdit(page), "LabeledEditMin");
    list.add(VclClass::Memo, new Memo(page), "Memo1");
    list.add(VclClass::Edit, new QLineEdit(page), "EditA");

    // items() keeps the order of the add calls, and add sets each object's objectName to the
    // component's name.
    QStringList names;
    for (const Component& c : list.items()) {
        names << c.name;
        EXPECT_EQ(c.object->objectName(), c.name);
    }
    EXPECT_EQ(names, QStringList({"PageControl1", "TabSheetGeneral", "ComboBoxThresholdKind", "LabeledEditMin",
                                  "Memo1", "EditA"}));
    // The form holds more than twelve QObjects while the list holds six, so the list comes from
    // the add calls and not from a walk over the children.
    EXPECT_GT(form.findChildren<QObject*>().size(), 12);   // what a walk over the children would see

    EXPECT_EQ(list.find("EditA")->cls, VclClass::Edit);
    // find compares names exactly, so "edita" misses; add still rejects a name that differs only
    // in case.
    EXPECT_EQ(list.find("edita"), nullptr);
    EXPECT_EQ(list.find("NotListed"), nullptr);
    // get returns null when the listed object is not of the requested type, as here for a
    // LabeledEdit asked for as a QLineEdit.
    EXPECT_NE(list.get<LabeledEdit>("LabeledEditMin"), nullptr);
    EXPECT_EQ(list.get<QLineEdit>("LabeledEditMin"), nullptr);

    // A component that goes away leaves the list.
    delete list.get<Memo>("Memo1");
    // Deleting the widget is enough to remove its entry, so the count drops from six to five.
    EXPECT_EQ(list.find("Memo1"), nullptr);
    EXPECT_EQ(list.items().size(), 5u);
}

TEST(ComponentList, RejectsTakenNamesAndMisfits)
{
    // Each rejected add below throws InternalError and leaves both the list and the object as they
    // were.
    QWidget form;
    ComponentList& list = ComponentList::Of(&form);
    // The one accepted component; all later adds collide with it or fail in some other way.
    auto* edit = list.add(VclClass::Edit, new QLineEdit(&form), "EditA");

    auto* other = new QLineEdit(&form);
    // A name already in use is rejected, and so is the same name in other letter case.
    EXPECT_THROW(list.add(VclClass::Edit, other, "EditA"), InternalError);
    EXPECT_THROW(list.add(VclClass::Edit, other, "EDITA"), InternalError);   // the ini keys ignore case
    // A plain QLineEdit does not fit LabeledEdit, and a plain QComboBox does not fit ColorBox, so
    // both adds fail the class check.
    EXPECT_THROW(list.add(VclClass::LabeledEdit, other, "EditB"), InternalError);
    // The rejected combo still has form as its parent and is freed with it.
    EXPECT_THROW(list.add(VclClass::ColorBox, new QComboBox(&form), "ColorBox1"), InternalError);
    // One object cannot be listed twice, even under a new name.
    EXPECT_THROW(list.add(VclClass::Edit, edit, "EditC"), InternalError);   // already listed
    EXPECT_THROW(list.add(VclClass::Edit, other, ""), InternalError);
    EXPECT_THROW(list.add(VclClass::Edit, static_cast<QObject*>(nullptr), "EditD"), InternalError);
    // Of needs an owner; a null form throws instead of returning a list.
    EXPECT_THROW(ComponentList::Of(nullptr), InternalError);
    // After all the failures above, only EditA is listed and the rejected edit's objectName is
    // still empty.
    EXPECT_EQ(list.items().size(), 1u);
    EXPECT_EQ(other->objectName(), "");

    // The error's text carries the "Internal error: " prefix that it is expected to start with.
    try {
        list.add(VclClass::Edit, other, "EditA");
    } catch (const InternalError& e) {
        EXPECT_TRUE(e.text().startsWith("Internal error: ")) << qPrintable(e.text());
    }
    // After being rejected, the same object can still be added under a free name.
    list.add(VclClass::Edit, other, "EditB");
    EXPECT_EQ(list.items().size(), 2u);
}

// ---------------------------------------------------------------------------------------------------------------
// String properties

namespace {

// A form with one component of each kind whose string properties are tested; its members
// initialise in declaration order, so form must come before list and list before the adds that use
// it.
struct PropertyForm {
    QMainWindow form;
    ComponentList& list = ComponentList::Of(&form);
    // Each add here runs during member initialisation and hands back the typed pointer stored in
    // the field.
    QTabWidget* tabs = list.add(VclClass::PageControl, new QTabWidget(&form), "PageControl1");
    QWidget* page = list.add(VclClass::TabSheet, new QWidget, "TabSheet2");
    QMenu* menu = list.add(VclClass::PopupMenu, new QMenu(&form), "PopupMenu1");
    // The submenu is not added at this point; its menu action is listed in the constructor as
    // MenuView.
    QMenu* sub = menu->addMenu("Ansicht");

    PropertyForm()
    {
        // A tab that is not a component comes first, so TabSheet2 sits at tab index 1; the caption
        // test relies on that index.
        tabs->addTab(new QWidget, "Allgemein");
        tabs->addTab(page, "Histogramm");
        list.add(VclClass::MenuItem, sub->menuAction(), "MenuView");
        list.add(VclClass::MenuItem, sub->addAction("Zoom"), "MenuZoom");
        list.add(VclClass::Action, new QAction("Öffnen", &form), "ActionOpen");
        list.add(VclClass::Label, new QLabel(&form), "Label1");
        list.add(VclClass::Button, new QPushButton(&form), "ButtonOk");
        list.add(VclClass::SpeedButton, new QToolButton(&form), "SpeedButton1");
        list.add(VclClass::CheckBox, new QCheckBox(&form), "CheckBoxA");
        list.add(VclClass::RadioButton, new QRadioButton(&form), "RadioButtonA");
        list.add(VclClass::GroupBox, new QGroupBox(&form), "GroupBox1");
        list.add(VclClass::RadioGroup, new RadioGroup(&form), "RadioGroupColor");
        list.add(VclClass::Panel, new Panel(&form), "Panel1");
        list.add(VclClass::Edit, new QLineEdit(&form), "EditA");
        list.add(VclClass::LabeledEdit, new LabeledEdit(&form), "LabeledEditMin");
        list.add(VclClass::ComboBox, new QComboBox(&form), "ComboBoxKind")->addItems({"eins", "zwei"});
        list.add(VclClass::ColorBox, new ColorBox(&form), "ColorBoxMark");
        list.add(VclClass::Memo, new Memo(&form), "Memo1");
        list.add(VclClass::Timer, new QTimer(&form), "Timer1");
    }
    // Looks a component up by name; the name must be one added above, because find returns null
    // for any other.
    const Component& c(const char* name) const { return *list.find(name); }
};

}  // namespace

// Every kind of component that has a caption takes it through SetString and returns it through
// GetString; the checks further down show which Qt property holds it.
TEST(ComponentProperty, CaptionReachesTheQtPropertyOfEachKind)
{
    PropertyForm f;
    // These are the classes listed with a caption in the table test, apart from the kinds this
    // form does not create.
    const char* names[] = {"TabSheet2", "MenuView", "MenuZoom", "ActionOpen", "Label1", "ButtonOk", "SpeedButton1",
                           "CheckBoxA", "RadioButtonA", "GroupBox1", "RadioGroupColor", "Panel1"};
    for (const char* name : names) {
        const QString text = QString("Caption of %1").arg(name);
        EXPECT_TRUE(ComponentProperty::SetString(f.c(name), "Caption", text)) << name;
        EXPECT_EQ(ComponentProperty::GetString(f.c(name), "Caption"), text) << name;
    }
    // Where it shows in Qt.
    EXPECT_EQ(f.tabs->tabText(1), "Caption of TabSheet2");
    // Only the tab of TabSheet2 changes; the unlisted first tab keeps its text.
    EXPECT_EQ(f.tabs->tabText(0), "Allgemein");
    EXPECT_EQ(f.sub->title(), "Caption of MenuView");
    EXPECT_EQ(f.list.get<QLabel>("Label1")->text(), "Caption of Label1");
    // A label's caption is shown as plain text, so markup in a caption is shown and not rendered.
    EXPECT_EQ(f.list.get<QLabel>("Label1")->textFormat(), Qt::PlainText);
    EXPECT_EQ(f.list.get<QCheckBox>("CheckBoxA")->text(), "Caption of CheckBoxA");
    EXPECT_EQ(f.list.get<RadioGroup>("RadioGroupColor")->title(), "Caption of RadioGroupColor");
    EXPECT_EQ(f.list.get<Panel>("Panel1")->caption(), "Caption of Panel1");
    EXPECT_EQ(f.list.get<QAction>("ActionOpen")->text(), "Caption of ActionOpen");

    // Classes without a caption are left alone; the form's title is no component's.
    f.form.setWindowTitle("Optionen");
    // For classes without a caption, SetString returns false and GetString returns an empty
    // string, and the form's window title is left untouched.
    for (const char* name : {"EditA", "LabeledEditMin", "ComboBoxKind", "Memo1", "Timer1", "PageControl1",
                             "PopupMenu1"}) {
        EXPECT_FALSE(ComponentProperty::SetString(f.c(name), "Caption", "x")) << name;
        EXPECT_EQ(ComponentProperty::GetString(f.c(name), "Caption"), "") << name;
    }
    EXPECT_EQ(f.list.get<QLineEdit>("EditA")->text(), "");
    EXPECT_EQ(f.form.windowTitle(), "Optionen");
}

// A tab sheet can take its caption before any tab widget holds it; the caption is kept in the
// page's windowTitle, which is what addTab is given below.
TEST(ComponentProperty, TabCaptionBeforeThePageIsShown)
{
    QWidget form;
    ComponentList& list = ComponentList::Of(&form);
    // Here the page is a child of the form itself and not yet part of a tab widget.
    auto* page = list.add(VclClass::TabSheet, new QWidget(&form), "TabSheet1");
    ASSERT_TRUE(ComponentProperty::SetString(*list.find("TabSheet1"), "Caption", "Allgemein"));
    EXPECT_EQ(ComponentProperty::GetString(*list.find("TabSheet1"), "Caption"), "Allgemein");
    // Put into a tab widget later, it shows there; from then on the caption is the tab's text.
    auto* tabs = new QTabWidget(&form);
    // The tab label is read from the page's windowTitle, which SetString filled.
    tabs->addTab(page, page->windowTitle());
    EXPECT_EQ(tabs->tabText(0), "Allgemein");
    // Once the page belongs to a tab widget, setting the caption changes the tab's text.
    ASSERT_TRUE(ComponentProperty::SetString(*list.find("TabSheet1"), "Caption", "General"));
    EXPECT_EQ(tabs->tabText(0), "General");
}

// For actions and menu items, a hint sets both toolTip and statusTip; for widgets it sets toolTip
// only.
TEST(ComponentProperty, HintIsToolTipAndStatusTipOfActions)
{
    PropertyForm f;
    // An action whose hint was never set has none, though Qt's tool tip falls back to the text.
    EXPECT_EQ(f.list.get<QAction>("ActionOpen")->toolTip(), "Öffnen");
    // GetString reports no hint even though Qt's toolTip already returns the action's text.
    EXPECT_EQ(ComponentProperty::GetString(f.c("ActionOpen"), "Hint"), "");
    // MenuView is a submenu's menu action, so it is handled as an action like the other two.
    for (const char* name : {"ActionOpen", "MenuZoom", "MenuView"}) {
        ASSERT_TRUE(ComponentProperty::SetString(f.c(name), "Hint", "Bild öffnen")) << name;
        auto* action = f.list.get<QAction>(name);
        EXPECT_EQ(action->toolTip(), "Bild öffnen") << name;
        EXPECT_EQ(action->statusTip(), "Bild öffnen") << name;
        EXPECT_EQ(ComponentProperty::GetString(f.c(name), "Hint"), "Bild öffnen") << name;
    }
    // Setting the hint leaves the submenu's caption, its title, unchanged.
    EXPECT_EQ(ComponentProperty::GetString(f.c("MenuView"), "Caption"), "Ansicht");
    // Widgets of every kind, including labels and panels, take the hint as their tool tip.
    for (const char* name : {"EditA", "LabeledEditMin", "ColorBoxMark", "PageControl1", "Label1", "Panel1"}) {
        ASSERT_TRUE(ComponentProperty::SetString(f.c(name), "Hint", QString("Hinweis %1").arg(name))) << name;
        EXPECT_EQ(qobject_cast<QWidget*>(f.c(name).object.data())->toolTip(), QString("Hinweis %1").arg(name));
    }
    // The timer and the popup menu have no hint, so SetString returns false and the QMenu's own
    // tool tip stays empty.
    EXPECT_FALSE(ComponentProperty::SetString(f.c("Timer1"), "Hint", "x"));
    EXPECT_FALSE(ComponentProperty::SetString(f.c("PopupMenu1"), "Hint", "x"));
    EXPECT_EQ(f.menu->toolTip(), "");
    // A property the class does not publish is refused.
    EXPECT_FALSE(ComponentProperty::SetString(f.c("Label1"), "Lines", "x"));
}

// Text goes through each widget's normal setter: a line edit emits textChanged once, and a memo
// splits the text at line breaks.
TEST(ComponentProperty, TextOfEditsCombosAndMemos)
{
    PropertyForm f;
    // Counts textChanged so the test can show that one SetString gives exactly one change signal.
    QSignalSpy edited(f.list.get<QLineEdit>("EditA"), &QLineEdit::textChanged);
    EXPECT_TRUE(ComponentProperty::SetString(f.c("EditA"), "Text", "3,5"));
    EXPECT_EQ(f.list.get<QLineEdit>("EditA")->text(), "3,5");
    EXPECT_EQ(edited.count(), 1);

    EXPECT_TRUE(ComponentProperty::SetString(f.c("LabeledEditMin"), "Text", "12"));
    EXPECT_EQ(f.list.get<LabeledEdit>("LabeledEditMin")->text(), "12");

    // "a\nb" ends up as two memo lines.
    EXPECT_TRUE(ComponentProperty::SetString(f.c("Memo1"), "Text", "a\nb"));
    EXPECT_EQ(f.list.get<Memo>("Memo1")->lines(), QStringList({"a", "b"}));

    // A list-only combo selects the item of that text; another text changes nothing.
    auto* combo = f.list.get<QComboBox>("ComboBoxKind");
    // In a combo that is not editable, the text selects the item with that text.
    EXPECT_TRUE(ComponentProperty::SetString(f.c("ComboBoxKind"), "Text", "zwei"));
    EXPECT_EQ(combo->currentIndex(), 1);
    // "drei" matches no item, so the selection stays at index 1 whatever SetString returns.
    ComponentProperty::SetString(f.c("ComboBoxKind"), "Text", "drei");
    EXPECT_EQ(combo->currentIndex(), 1);
    // Once the combo is editable, the same text is shown as its text, but count stays 2, so no
    // item is added.
    combo->setEditable(true);
    ComponentProperty::SetString(f.c("ComboBoxKind"), "Text", "drei");
    EXPECT_EQ(ComponentProperty::GetString(f.c("ComboBoxKind"), "Text"), "drei");
    EXPECT_EQ(combo->count(), 2);

    // The colour box has no Text property; the call fails and the first colour stays selected.
    EXPECT_FALSE(ComponentProperty::SetString(f.c("ColorBoxMark"), "Text", "Red"));
    EXPECT_EQ(f.list.get<ColorBox>("ColorBoxMark")->selected(), 0);
}

// A component whose object has gone, here built directly with a null object, is skipped: setting
// fails and getting gives an empty string.
TEST(ComponentProperty, DeadComponentIsSkipped)
{
    // The fields are given in the order name, object, class.
    Component gone{"Label1", nullptr, VclClass::Label};
    EXPECT_FALSE(ComponentProperty::SetString(gone, "Caption", "x"));
    EXPECT_EQ(ComponentProperty::GetString(gone, "Caption"), "");
}

// StartupForms is one registry for the whole process, so the test unregisters what it registered
// and ends with the registry empty.
TEST(StartupForms, InOrderOfRegistrationWithoutDeadForms)
{
    auto a = std::make_unique<QWidget>();
    auto b = std::make_unique<QWidget>();
    auto c = std::make_unique<QWidget>();
    StartupForms::Register(a.get());
    StartupForms::Register(b.get());
    StartupForms::Register(c.get());
    // Registering a form a second time keeps its single place in the list.
    StartupForms::Register(a.get());   // once only
    EXPECT_EQ(StartupForms::All(), QList<QWidget*>({a.get(), b.get(), c.get()}));
    // Destroying a form drops it from All without a call to Unregister.
    b.reset();
    EXPECT_EQ(StartupForms::All(), QList<QWidget*>({a.get(), c.get()}));
    StartupForms::Unregister(a.get());
    EXPECT_EQ(StartupForms::All(), QList<QWidget*>({c.get()}));
    StartupForms::Unregister(c.get());
    EXPECT_TRUE(StartupForms::All().isEmpty());
}

// ---------------------------------------------------------------------------------------------------------------
// RadioGroup

TEST(RadioGroup, ItemIndexAndItsSignal)
{
    // New items start with no selection, index -1, and filling the list emits no itemIndexChanged.
    RadioGroup group;
    QSignalSpy changed(&group, &RadioGroup::itemIndexChanged);
    group.setItems({"Rot", "Grün", "Blau"});
    EXPECT_EQ(group.count(), 3);
    EXPECT_EQ(group.itemIndex(), -1);
    EXPECT_EQ(changed.count(), 0);

    group.setItemIndex(1);
    EXPECT_EQ(group.itemIndex(), 1);
    EXPECT_TRUE(group.button(1)->isChecked());
    // Setting the index that is already selected emits nothing, so three signals come from the set
    // to 1, the set to 2 and the click.
    group.setItemIndex(1);   // no change, no signal
    group.setItemIndex(2);
    group.button(0)->click();   // the user's choice
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed[0][0].toInt(), 1);
    EXPECT_EQ(changed[1][0].toInt(), 2);
    EXPECT_EQ(changed[2][0].toInt(), 0);

    // Out of range (as from a file): nothing selected.
    changed.clear();
    // Any index outside 0 to 2 clears the selection. The count of 7: in the first round 0 is
    // already selected, so only the step to -1 signals; each of the other three rounds signals
    // twice, 1 + 3×2 = 7.
    for (int bad : {3, -1, 99, -7}) {
        group.setItemIndex(0);
        group.setItemIndex(bad);
        EXPECT_EQ(group.itemIndex(), -1) << bad;
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(group.button(i)->isChecked()) << bad;
    }
    EXPECT_EQ(changed.count(), 7);   // 0 was selected already before the first round
    EXPECT_EQ(changed.last()[0].toInt(), -1);

    // Through the property, as the persistence may do it.
    EXPECT_TRUE(group.setProperty("itemIndex", 2));
    // itemIndex is a Qt property, so the generic setProperty and property calls reach the same
    // setter and getter.
    EXPECT_EQ(group.property("itemIndex").toInt(), 2);
}

TEST(RadioGroup, ItemsKeepTheSelectionWhileItExists)
{
    RadioGroup group;
    group.setItems({"a", "b", "c"});
    group.setItemIndex(2);
    QSignalSpy changed(&group, &RadioGroup::itemIndexChanged);

    // An index past the last item is ignored; only item 2 is renamed.
    group.setItemText(2, "C");
    group.setItemText(7, "x");
    EXPECT_EQ(group.items(), QStringList({"a", "b", "C"}));
    // A new list long enough to still hold index 2 keeps that selection and emits nothing.
    group.setItems({"x", "y", "z", "w"});
    EXPECT_EQ(group.itemIndex(), 2);
    EXPECT_TRUE(group.button(2)->isChecked());
    EXPECT_EQ(changed.count(), 0);

    // With two items, index 2 no longer exists: the selection becomes -1 with one signal, and
    // button(2) returns null.
    group.setItems({"x", "y"});
    EXPECT_EQ(group.itemIndex(), -1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(group.button(2), nullptr);
}

TEST(RadioGroup, ColumnsFillTopToBottom)
{
    // Items fill one column from top to bottom before moving to the next: five items in two
    // columns give three rows, so item i sits at row i % 3, column i / 3, and item 3 lands at row
    // 0, column 1.
    RadioGroup group;
    group.setItems({"0", "1", "2", "3", "4"});
    group.setColumns(2);
    auto* grid = qobject_cast<QGridLayout*>(group.layout());
    ASSERT_NE(grid, nullptr);
    const int expected[][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}};   // row, column
    for (int i = 0; i < 5; ++i) {
        int row = -1, column = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(group.button(i)), &row, &column, &rs, &cs);
        EXPECT_EQ(row, expected[i][0]) << i;
        EXPECT_EQ(column, expected[i][1]) << i;
    }
    // A column count below 1 becomes 1, which puts all five buttons in five rows.
    group.setColumns(0);
    EXPECT_EQ(group.columns(), 1);
    EXPECT_EQ(grid->rowCount(), 5);
}

// ---------------------------------------------------------------------------------------------------------------
// ColorBox

TEST(ColorBox, StandardColoursWithTheirNames)
{
    // The box starts with sixteen standard colours in a fixed order; each item's data holds the
    // colour as an integer, and each item has an icon.
    ColorBox box;
    const struct {
        const char* name;
        int color;
    } standard[] = {
        {"Black", 0x000000}, {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
        {"Navy", 0x800000},  {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
        {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},   {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
        {"Blue", 0xFF0000},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF},
    };
    ASSERT_EQ(box.count(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(box.itemText(i), standard[i].name);
        EXPECT_EQ(box.itemData(i).toInt(), standard[i].color) << standard[i].name;
        EXPECT_FALSE(box.itemIcon(i).isNull());
    }
    // The first colour, Black, is selected at the start, and its value is 0.
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.selected(), 0);
    // 0x00BBGGRR
    EXPECT_EQ(ColorBox::toQColor(0x0000FF), QColor(Qt::red));
    // 0x123456 splits into red 0x56, green 0x34 and blue 0x12, and fromQColor reverses the split.
    EXPECT_EQ(ColorBox::toQColor(0x123456), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(ColorBox::fromQColor(QColor(0x56, 0x34, 0x12)), 0x123456);
}

// The selected colour and the current index are kept separately; selectedChanged carries the
// colour and fires only when the colour changes.
TEST(ColorBox, ColourAndIndexAreIndependent)
{
    ColorBox box;
    QSignalSpy changed(&box, &ColorBox::selectedChanged);
    // 0x00FF00 is Lime, item 10 in the table, so the index follows the colour.
    box.setSelected(0x00FF00);
    EXPECT_EQ(box.currentIndex(), 10);
    EXPECT_EQ(box.currentText(), "Lime");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 0x00FF00);

    // An index from a file that is out of range leaves the colour.
    for (int bad : {-1, 65280, 16}) {
        // 65280 has the same value as 0x00FF00, yet as an index it is simply out of range, like -1
        // and 16.
        box.setCurrentIndex(bad);
        EXPECT_EQ(box.selected(), 0x00FF00) << bad;
    }
    EXPECT_EQ(changed.count(), 1);
    // The index moves back to item 10, but the colour is unchanged, so the signal count stays at
    // 1.
    box.setSelected(0x00FF00);   // back on its item, colour unchanged: no signal
    EXPECT_EQ(box.currentIndex(), 10);
    EXPECT_EQ(changed.count(), 1);

    // Choosing an item sets the colour.
    box.setCurrentIndex(4);
    // Item 4 is Navy, 0x800000; choosing it changes the colour and emits the second signal.
    EXPECT_EQ(box.selected(), 0x800000);
    EXPECT_EQ(changed.count(), 2);
    // selected is a Qt property, and setting it to white moves the box onto the White item.
    EXPECT_TRUE(box.setProperty("selected", 0xFFFFFF));
    EXPECT_EQ(box.currentText(), "White");
}

TEST(ColorBox, OtherColoursGetOneCustomEntry)
{
    // A colour outside the table is added as a seventeenth item at index 16, shown as "$00"
    // followed by its value in eight upper-case hex digits.
    ColorBox box;
    box.setSelected(0x123456);
    EXPECT_EQ(box.count(), 17);
    EXPECT_EQ(box.currentIndex(), 16);
    EXPECT_EQ(box.currentText(), "$00123456");
    EXPECT_EQ(box.selected(), 0x123456);

    // A second custom colour reuses that same item, so the count stays at 17.
    box.setSelected(0xABCDEF);
    EXPECT_EQ(box.count(), 17);
    EXPECT_EQ(box.currentText(), "$00ABCDEF");
    EXPECT_EQ(box.selected(), 0xABCDEF);

    box.setSelected(0x0000FF);
    EXPECT_EQ(box.currentText(), "Red");
    // Picking a standard colour leaves the custom item in place, and choosing it again returns the
    // last custom colour, 0xABCDEF.
    box.setCurrentIndex(16);
    EXPECT_EQ(box.selected(), 0xABCDEF);
}

// ---------------------------------------------------------------------------------------------------------------
// Lists, tables, memo, edit

TEST(CheckListBox, ReportsEveryChangeOfACheckOnly)
{
    // Items are checkable, and checked returns false for an index that does not exist.
    CheckListBox list;
    list.setItems({"Fläche", "Umfang", "Formfaktor"});
    list.addItem("Helligkeit", true);
    EXPECT_EQ(list.items(), QStringList({"Fläche", "Umfang", "Formfaktor", "Helligkeit"}));
    EXPECT_TRUE(list.checked(3));
    EXPECT_FALSE(list.checked(0));
    EXPECT_FALSE(list.checked(9));
    EXPECT_TRUE(list.item(0)->flags() & Qt::ItemIsUserCheckable);

    // clickCheck fires only when an item's check state really changes, whether through setChecked
    // or through the item itself.
    QSignalSpy clicked(&list, &CheckListBox::clickCheck);
    list.setChecked(1, true);
    // Repeating a state, changing an item's text or using an out-of-range index emits nothing, so
    // only indices 1, 2 and 3 signal.
    list.setChecked(1, true);    // no change
    list.setItemText(1, "Perimeter");   // text only
    list.item(2)->setCheckState(Qt::Checked);   // as a click does it
    list.setChecked(3, false);
    list.setChecked(9, true);
    ASSERT_EQ(clicked.count(), 3);
    EXPECT_EQ(clicked[0][0].toInt(), 1);
    EXPECT_EQ(clicked[1][0].toInt(), 2);
    EXPECT_EQ(clicked[2][0].toInt(), 3);
    EXPECT_EQ(list.items()[1], "Perimeter");
    EXPECT_TRUE(list.checked(1));
}

TEST(ValueListEditor, EntriesByName)
{
    // The editor has two columns with headers Key and Value.
    ValueListEditor editor;
    EXPECT_EQ(editor.columnCount(), 2);
    EXPECT_EQ(editor.horizontalHeaderItem(0)->text(), "Key");
    EXPECT_EQ(editor.horizontalHeaderItem(1)->text(), "Value");

    editor.setValue("Size", "Größe");
    editor.setValue("Perimeter", "Umfang");
    // Setting an existing key replaces its value in place, so the keys keep the order in which
    // they first appeared.
    editor.setValue("Size", "Fläche");
    EXPECT_EQ(editor.keys(), QStringList({"Size", "Perimeter"}));
    EXPECT_EQ(editor.value("Size"), "Fläche");
    // A missing key reads as an empty string, and keys compare with regard to case.
    EXPECT_EQ(editor.value("Missing"), "");
    EXPECT_TRUE(editor.hasKey("Perimeter"));
    EXPECT_FALSE(editor.hasKey("perimeter"));
    // The key column cannot be edited; only values can.
    EXPECT_FALSE(editor.item(0, 0)->flags() & Qt::ItemIsEditable);

    editor.clearEntries();
    EXPECT_TRUE(editor.keys().isEmpty());
    // An empty key is stored like any other key.
    editor.setValue("", "leer");
    EXPECT_TRUE(editor.hasKey(""));
}

TEST(Memo, LinesIncludingEmptyOnes)
{
    // lines() tells no lines apart from one empty line: appendLine("") gives one empty line.
    Memo memo;
    EXPECT_TRUE(memo.lines().isEmpty());
    memo.appendLine("");
    EXPECT_EQ(memo.lines(), QStringList({""}));
    memo.appendLine("Pelvane");
    memo.appendLine("");
    memo.appendLine("Version 1");
    EXPECT_EQ(memo.lines(), QStringList({"", "Pelvane", "", "Version 1"}));

    memo.clearLines();
    EXPECT_TRUE(memo.lines().isEmpty());
    // Empty lines, trailing ones included, survive a round trip through setLines.
    memo.setLines({"a", "", "b", ""});
    EXPECT_EQ(memo.lines(), QStringList({"a", "", "b", ""}));
    memo.setLines({""});
    EXPECT_EQ(memo.lines(), QStringList({""}));
    // Empty plain text counts as no lines at all, unlike setLines({""}).
    memo.setPlainText("x");
    memo.setPlainText("");
    EXPECT_TRUE(memo.lines().isEmpty());
}

TEST(LabeledEdit, TextAndLabel)
{
    LabeledEdit edit;
    // setText forwards to the inner line edit and emits the wrapper's textChanged once, with the
    // new text.
    QSignalSpy changed(&edit, &LabeledEdit::textChanged);
    edit.setText("0,5");
    EXPECT_EQ(edit.edit()->text(), "0,5");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), "0,5");
    // The label shows its caption as plain text, so the tags appear as written.
    edit.setEditLabelCaption("<b>Min</b>");
    EXPECT_EQ(edit.editLabel()->text(), "<b>Min</b>");
    EXPECT_EQ(edit.editLabel()->textFormat(), Qt::PlainText);
    // text is a Qt property, which the generic property calls rely on.
    EXPECT_TRUE(edit.setProperty("text", "7"));
    EXPECT_EQ(edit.text(), "7");
}

// ---------------------------------------------------------------------------------------------------------------
// Painted widgets

namespace {
// Counts the pixels of exactly this colour in the area; a QRect's right and bottom are its last
// column and row, so the inclusive loops cover the whole area.
int PixelsOf(const QImage& image, const QColor& color, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}
}  // namespace

// The panel fills its area with its colour and draws the caption on top, so setting a caption
// changes the grabbed image.
TEST(Panel, CaptionAndColour)
{
    Panel panel;
    panel.resize(120, 40);
    panel.setColor(QColor(0x20, 0x40, 0x60));
    EXPECT_EQ(panel.color(), QColor(0x20, 0x40, 0x60));
    const QImage empty = panel.grab().toImage();
    panel.setCaption("Bereit");
    const QImage captioned = panel.grab().toImage();
    EXPECT_EQ(panel.caption(), "Bereit");
    EXPECT_NE(empty, captioned);
    // The panel has 120 × 40 = 4800 pixels; more than 1000 of them in the panel's colour shows
    // that the background is painted.
    EXPECT_GT(PixelsOf(captioned, panel.color(), captioned.rect()), 1000);
}

TEST(XYPlot, BarsWhereTheValuesAre)
{
    XYPlot plot;
    plot.resize(300, 200);
    plot.setBottomAxisCaption("Fläche");
    // Two x values with one height are refused with InternalError.
    EXPECT_THROW(plot.setBars({1, 2}, {5}), InternalError);
    // The first two bars have height 0, so only the bars at x 3 and 4 have area; the test expects
    // highlight pixels only in the right half of the 300-pixel-wide plot.
    plot.setBars({1, 2, 3, 4}, {0, 0, 8, 10});
    EXPECT_EQ(plot.barHeights(), QVector<double>({0, 0, 8, 10}));
    EXPECT_EQ(plot.property("bottomAxisCaption").toString(), "Fläche");

    const QImage image = plot.grab().toImage();
    // Bars are painted in the palette's highlight colour, which is what the pixel counts look for.
    const QColor bar = plot.palette().color(QPalette::Highlight);
    const int left = PixelsOf(image, bar, QRect(0, 0, 150, 200));
    const int right = PixelsOf(image, bar, QRect(150, 0, 150, 200));
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 2000);

    // Odd inputs paint without harm.
    plot.setBars({}, {});
    // Empty data, NaN values, a negative height and a 10 × 10 size must all paint without
    // throwing; the test checks only that each grab completes.
    plot.grab();
    plot.setBars({5, std::nan(""), 5}, {std::nan(""), 3, -4});
    plot.grab();
    plot.resize(10, 10);
    plot.grab();
}

// ---------------------------------------------------------------------------------------------------------------
// QtDialogs, without opening a box

TEST(QtDialogs, FileFilterInQtsForm)
{
    using QtDialogsDetail::QtFileFilter;
    // Converts the pipe-separated "description|patterns" pairs into Qt's "description (patterns)"
    // form, joined with ";;"; semicolons between patterns become spaces and "*.*" becomes "*".
    const struct {
        const char* windows;
        const char* qt;
    } cases[] = {
        {"Text (*.txt)|*.txt|Alle Dateien|*.*", "Text (*.txt);;Alle Dateien (*)"},
        {"Bilder|*.jpg;*.bmp;*.tif", "Bilder (*.jpg *.bmp *.tif)"},
        {"Bilder (*.jpg;*.bmp)|*.jpg;*.bmp", "Bilder (*.jpg *.bmp)"},
        {"Alle Dateien (*.*)|*.*", "Alle Dateien (*)"},
        {"Optionen (ini)|*.ini", "Optionen (ini) (*.ini)"},
        {"|*.csv", "*.csv"},
        {"Excel|*.xlsx|Rest", "Excel (*.xlsx)"},
        {"Leer|", "Leer (*)"},
        {"", ""},
    };
    // The examples show a trailing bracket of patterns replaced by the converted one, a bracket
    // like "(ini)" kept, an empty description leaving the bare patterns, a description with no
    // patterns dropped, an empty pattern turned into "(*)", and empty input giving empty output.
    for (const auto& c : cases)
        EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.windows)), QString::fromUtf8(c.qt)) << c.windows;

    // For a dialog that shows what stands before the last brackets: every description whole.
    const struct {
        const char* windows;
        const char* qt;
    } shown[] = {
        {"Alle (*.bmp; *.tif)|*.bmp; *.tif; *.tiff|Alle Dateien (*.*)|*.*",
         "Alle (*.bmp; *.tif) (*.bmp *.tif *.tiff);;Alle Dateien (*.*) (*)"},
        {"Bilder|*.jpg", "Bilder (*.jpg)"},
        {"|*.csv", "*.csv (*.csv)"},
    };
    // With the second argument true, each description is kept whole, brackets included, and an
    // empty description is replaced by the pattern text itself.
    for (const auto& c : shown)
        EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.windows), true), QString::fromUtf8(c.qt)) << c.windows;
}

TEST(QtDialogs, DefaultExtensionOnlyWhenNoneIsGiven)
{
    using QtDialogsDetail::WithDefaultExt;
    // An extension is added only when the file name has none; a leading dot on the extension is
    // optional, and a trailing dot is not doubled, so "result." becomes "result.txt".
    const struct {
        const char* name;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"/tmp/result", "txt", "/tmp/result.txt"},
        {"/tmp/result", ".txt", "/tmp/result.txt"},
        {"/tmp/result.csv", "txt", "/tmp/result.csv"},
        {"/tmp/result.", "txt", "/tmp/result.txt"},
        {"/tmp/v1.2/result", "txt", "/tmp/v1.2/result.txt"},
        {"/tmp/.hidden", "ini", "/tmp/.hidden.ini"},
        {"result", "", "result"},
        {"", "txt", ""},
    };
    // Dots in a folder name do not count, a name that starts with a dot counts as having no
    // extension, and an empty extension or an empty name leaves the name unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(WithDefaultExt(c.name, c.ext), c.expected) << c.name << " + " << c.ext;
}

TEST(QtDialogs, MessageBoxFlagsAndAnswers)
{
    using namespace QtDialogsDetail;
    using B = QMessageBox;
    // Each row gives message box flags and the expected buttons, icon, default button and escape
    // button.
    const struct {
        int flags;
        QList<B::StandardButton> buttons;
        B::Icon icon;
        B::StandardButton defaultButton;
        B::StandardButton escape;
    } cases[] = {
        {0, {B::Ok}, B::NoIcon, B::Ok, B::Ok},
        {Mb::Ok | Mb::IconError, {B::Ok}, B::Critical, B::Ok, B::Ok},
        {65, {B::Ok, B::Cancel}, B::Information, B::Ok, B::Cancel},
        {35, {B::Yes, B::No, B::Cancel}, B::Question, B::Yes, B::Cancel},
        {Mb::YesNo | Mb::IconWarning, {B::Yes, B::No}, B::Warning, B::Yes, B::No},
        {Mb::YesNo | 0x100, {B::Yes, B::No}, B::NoIcon, B::No, B::No},
        {Mb::YesNoCancel | 0x200, {B::Yes, B::No, B::Cancel}, B::NoIcon, B::Cancel, B::Cancel},
        {Mb::Ok | 0x200, {B::Ok}, B::NoIcon, B::Ok, B::Ok},
        {2, {B::Abort, B::Retry, B::Ignore}, B::NoIcon, B::Abort, B::Abort},
        {Mb::AbortIgnore | Mb::IconWarning, {B::Abort, B::Ignore}, B::Warning, B::Abort, B::Abort},
        {5 | 48, {B::Retry, B::Cancel}, B::Warning, B::Retry, B::Cancel},
        {0x0F, {B::Ok}, B::NoIcon, B::Ok, B::Ok},
    };
    // The rows show that a flag value outside the listed button sets, such as 0x0F, falls back to
    // Ok alone. With 0x100 the second button is expected as default and with 0x200 the third,
    // while a single Ok stays the default.
    for (const auto& c : cases) {
        EXPECT_EQ(MessageBoxButtons(c.flags), c.buttons) << c.flags;
        EXPECT_EQ(MessageBoxIcon(c.flags), c.icon) << c.flags;
        EXPECT_EQ(MessageBoxDefaultButton(c.flags), c.defaultButton) << c.flags;
        EXPECT_EQ(MessageBoxEscapeButton(c.flags), c.escape) << c.flags;
    }
    // Button answers map to fixed integers; NoButton, a box closed without a choice, gives the
    // same 2 as Cancel.
    EXPECT_EQ(MessageBoxAnswer(B::Ok), 1);
    EXPECT_EQ(MessageBoxAnswer(B::Cancel), 2);
    EXPECT_EQ(MessageBoxAnswer(B::Yes), 6);
    EXPECT_EQ(MessageBoxAnswer(B::No), 7);
    EXPECT_EQ(MessageBoxAnswer(B::Abort), 3);
    EXPECT_EQ(MessageBoxAnswer(B::Ignore), 5);
    // Escape is Cancel where the box has Cancel, otherwise No for Yes/No, Abort for Abort/Ignore
    // and for Abort/Retry/Ignore, and Ok for Ok.
    EXPECT_EQ(MessageBoxAnswer(B::NoButton), 2);
    // Escape on the program's two boxes.
    EXPECT_EQ(MessageBoxAnswer(MessageBoxEscapeButton(65)), Mb::IdCancel);
    EXPECT_EQ(MessageBoxAnswer(MessageBoxEscapeButton(35)), Mb::IdCancel);
    EXPECT_EQ(MessageBoxAnswer(MessageBoxEscapeButton(Mb::Ok)), Mb::IdOk);
}

TEST(QtDialogs, ModalResults)
{
    using QtDialogsDetail::ModalResultOf;
    // Accepted maps to Ok and Rejected to Cancel; any other code passes through unchanged.
    EXPECT_EQ(ModalResultOf(QDialog::Accepted), Mr::Ok);
    EXPECT_EQ(ModalResultOf(QDialog::Rejected), Mr::Cancel);
    EXPECT_EQ(ModalResultOf(Mr::Yes), Mr::Yes);
    EXPECT_EQ(ModalResultOf(Mr::Abort), Mr::Abort);

    // execModal takes only dialogs: a plain widget or null throws InternalError.
    QtDialogs dialogs;
    QWidget notADialog;
    EXPECT_THROW(dialogs.execModal(&notADialog), InternalError);
    EXPECT_THROW(dialogs.execModal(nullptr), InternalError);

    // A form of our own that ends itself: the result passes through.
    for (int code : {int(QDialog::Accepted), int(QDialog::Rejected), int(Mr::No)}) {
        // singleShot(0) queues the call, so done runs inside the event loop that execModal starts
        // and ends it with the chosen code; without it the call would wait for a user.
        QDialog form;
        QTimer::singleShot(0, &form, [&form, code] { form.done(code); });
        EXPECT_EQ(dialogs.execModal(&form), ModalResultOf(code)) << code;
    }
}

TEST(QtDialogs, InstallReplacesTheService)
{
    // Install returns the service it replaces; the test puts that service back so other tests see
    // the one they had.
    DialogService* previous = Dialogs::Install(nullptr);
    InstallQtDialogs();
    // After InstallQtDialogs, the active service is a QtDialogs.
    EXPECT_NE(dynamic_cast<QtDialogs*>(&Dialogs::Service()), nullptr);
    Dialogs::Install(previous);
}

// A window's frame comes to lie wholly in one screen's available area: the one it overlaps most, else
// the nearest; a window larger than that area is made smaller, one partly off it moved onto it, and one
// inside stays as it is. A minimum size is kept, from the area's top left.
TEST(ScreenFitTest, WindowsComeWhollyOntoAScreen)
{
    // Frame sizes: 2 pixels at the left, right and bottom and 20 at the top, the title bar;
    // fitting applies to the window together with this frame.
    const QMargins frame(2, 20, 2, 2);
    const QRect laptop(0, 0, 1366, 768 - 40);   // a task bar at the bottom
    const QRect second(1366, 0, 1920, 1080);
    // Each case gives a window, the screens' available areas, a minimum size (empty for none) and
    // the expected window.
    struct Case {
        const char* what;
        QRect window;
        QList<QRect> screens;
        QSize minimum;
        QRect expected;
    };
    // Second case: the frame's right edge 934 + 1152 + 2 = 2088 is past 1366, so x = 1366 − 2 −
    // 1152 = 212; its bottom 413 + 677 + 2 = 1092 is past 728, so y = 728 − 2 − 677 = 49. Third
    // case: the size becomes 1366 − 4 = 1362 by 728 − 22 = 706, at (2, 20).
    const Case cases[] = {
        {"inside stays", QRect(100, 100, 800, 600), {laptop}, {}, QRect(100, 100, 800, 600)},
        {"saved on a larger screen, only its corner on this one", QRect(934, 413, 1152, 677), {laptop}, {},
         QRect(212, 49, 1152, 677)},
        {"larger than the screen", QRect(-50, -50, 3000, 2000), {laptop}, {}, QRect(2, 20, 1362, 706)},
        {"off every screen, nearest screen", QRect(5000, 100, 500, 300), {laptop, second}, {},
         QRect(1366 + 1920 - 2 - 500, 100, 500, 300)},
        {"mostly on the second screen", QRect(1300, 50, 600, 400), {laptop, second}, {}, QRect(1368, 50, 600, 400)},
        {"title bar above the top", QRect(100, 5, 400, 300), {laptop}, {}, QRect(100, 20, 400, 300)},
        {"minimum larger than the screen", QRect(300, 300, 500, 500), {QRect(0, 0, 640, 480)}, QSize(700, 500),
         QRect(2, 20, 700, 500)},
        {"no screens", QRect(100, 100, 500, 300), {}, {}, QRect(100, 100, 500, 300)},
    };
    // With no screens the window is returned as it is; in every other case the result lies within
    // one area, with the title bar inside too, hence y = 20 rather than 5.
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case's description to any failure inside this loop pass.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ScreenFit::FitInto(c.window, frame, c.screens, c.minimum), c.expected);
    }
}
