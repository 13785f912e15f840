/*
 * Maps the class library's component classes onto Qt objects and lets code read and write their
 * string properties by class-library name. A constant table, one row per VclClass in enumeration
 * order, gives each class its name, ancestor chain, published string properties and the test an
 * object must pass to stand for it; the Vcl functions answer from that table. ComponentList, a
 * child object of a form, records named components after checking them against the table and drops
 * them when they are destroyed. ComponentProperty reads and writes Caption, Hint and Text only
 * where the table publishes them, choosing the Qt call by the object's type. StartupForms keeps a
 * list of registered forms that forgets destroyed ones.
 */
#include "platform/Components.h"

#include "platform/Errors.h"
#include "platform/Widgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>

namespace {

// Published string properties.
enum : unsigned { PCaption = 1, PHint = 2, PText = 4 };

// True for T and for any class derived from it; several rows share a test, such as QLabel for
// Label, StaticText and Image.
template <class T> bool Is(const QObject* o) { return qobject_cast<const T*>(o) != nullptr; }
// Test for rows with no Qt type to check: any non-null object fits.
bool IsAnyObject(const QObject* o) { return o != nullptr; }

// The class library's classes we stand in for: name, ancestors up to TObject (nearest first),
// the string properties the class publishes, and the test for the object that stands for it.
struct ClassInfo {
    VclClass cls;
    const char* name;
    const char* ancestors;   // separated by blanks
    // A combination of PCaption, PHint and PText.
    unsigned published;
    // ObjectFits calls it only with a non-null object.
    bool (*fits)(const QObject*);
};

// Shared tails of the ancestor chains, joined to each row's own names by literal concatenation and
// undefined right after the table.
#define WINCTL "TWinControl TControl TComponent TPersistent TObject"
#define GRAPHIC "TGraphicControl TControl TComponent TPersistent TObject"
#define COMPONENT "TComponent TPersistent TObject"

// Row order must follow VclClass; the static_asserts below reject any other order when compiling.
constexpr ClassInfo kClasses[] = {
    {VclClass::Label, "TLabel", "TCustomLabel " GRAPHIC, PCaption | PHint, Is<QLabel>},
    {VclClass::StaticText, "TStaticText", "TCustomStaticText " WINCTL, PCaption | PHint, Is<QLabel>},
    {VclClass::Button, "TButton", "TCustomButton TButtonControl " WINCTL, PCaption | PHint, Is<QPushButton>},
    {VclClass::BitBtn, "TBitBtn", "TButton TCustomButton TButtonControl " WINCTL, PCaption | PHint, Is<QPushButton>},
    {VclClass::SpeedButton, "TSpeedButton", GRAPHIC, PCaption | PHint, Is<QToolButton>},
    {VclClass::ToolButton, "TToolButton", GRAPHIC, PCaption | PHint, Is<QToolButton>},
    {VclClass::CheckBox, "TCheckBox", "TCustomCheckBox TButtonControl " WINCTL, PCaption | PHint, Is<QCheckBox>},
    {VclClass::RadioButton, "TRadioButton", "TButtonControl " WINCTL, PCaption | PHint, Is<QRadioButton>},
    {VclClass::GroupBox, "TGroupBox", "TCustomGroupBox TCustomControl " WINCTL, PCaption | PHint, Is<QGroupBox>},
    {VclClass::RadioGroup, "TRadioGroup", "TCustomRadioGroup TCustomGroupBox TCustomControl " WINCTL,
     PCaption | PHint, Is<RadioGroup>},
    {VclClass::Panel, "TPanel", "TCustomPanel TCustomControl " WINCTL, PCaption | PHint, Is<Panel>},
    {VclClass::PageControl, "TPageControl", "TCustomTabControl " WINCTL, PHint, Is<QTabWidget>},
    {VclClass::TabSheet, "TTabSheet", WINCTL, PCaption | PHint, Is<QWidget>},
    {VclClass::MainMenu, "TMainMenu", "TMenu " COMPONENT, 0, Is<QMenuBar>},
    {VclClass::PopupMenu, "TPopupMenu", "TMenu " COMPONENT, 0, Is<QMenu>},
    {VclClass::MenuItem, "TMenuItem", COMPONENT, PCaption | PHint, Is<QAction>},
    {VclClass::Action, "TAction", "TCustomAction TContainedAction TBasicAction " COMPONENT, PCaption | PHint,
     Is<QAction>},
    {VclClass::ActionList, "TActionList", "TCustomActionList " COMPONENT, 0, IsAnyObject},
    {VclClass::Edit, "TEdit", "TCustomEdit " WINCTL, PHint | PText, Is<QLineEdit>},
    {VclClass::LabeledEdit, "TLabeledEdit", "TCustomLabeledEdit TCustomEdit " WINCTL, PHint | PText,
     Is<LabeledEdit>},
    {VclClass::MaskEdit, "TMaskEdit", "TCustomMaskEdit TCustomEdit " WINCTL, PHint | PText, Is<QLineEdit>},
    {VclClass::Memo, "TMemo", "TCustomMemo TCustomEdit " WINCTL, PHint | PText, Is<Memo>},
    {VclClass::ComboBox, "TComboBox", "TCustomComboBox TCustomCombo " WINCTL, PHint | PText, Is<QComboBox>},
    {VclClass::ColorBox, "TColorBox", "TCustomColorBox TCustomComboBox TCustomCombo " WINCTL, PHint,
     Is<ColorBox>},
    {VclClass::ListBox, "TListBox", "TCustomListBox " WINCTL, PHint, Is<QListWidget>},
    {VclClass::CheckListBox, "TCheckListBox", "TCustomListBox " WINCTL, PHint, Is<CheckListBox>},
    {VclClass::ValueListEditor, "TValueListEditor",
     "TStringGrid TDrawGrid TCustomDrawGrid TCustomGrid TCustomControl " WINCTL, PHint, Is<ValueListEditor>},
    {VclClass::StringGrid, "TStringGrid", "TDrawGrid TCustomDrawGrid TCustomGrid TCustomControl " WINCTL, PHint,
     Is<QTableWidget>},
    {VclClass::DrawGrid, "TDrawGrid", "TCustomDrawGrid TCustomGrid TCustomControl " WINCTL, PHint,
     Is<QTableView>},
    {VclClass::ProgressBar, "TProgressBar", WINCTL, PHint, Is<QProgressBar>},
    {VclClass::TrackBar, "TTrackBar", WINCTL, PHint, Is<QSlider>},
    {VclClass::StatusBar, "TStatusBar", "TCustomStatusBar " WINCTL, PHint, Is<QStatusBar>},
    {VclClass::Timer, "TTimer", COMPONENT, 0, Is<QTimer>},
    {VclClass::Image, "TImage", GRAPHIC, PHint, Is<QLabel>},
    {VclClass::ScrollBox, "TScrollBox", "TScrollingWinControl " WINCTL, PHint, Is<QScrollArea>},
    {VclClass::Splitter, "TSplitter", "TCustomSplitter " GRAPHIC, PHint, Is<QSplitter>},
    {VclClass::XYPlot, "Tsp_XYPlot", "TCustomControl " WINCTL, PHint, Is<XYPlot>},
    {VclClass::OpenDialog, "TOpenDialog", "TCommonDialog " COMPONENT, 0, IsAnyObject},
    {VclClass::SaveDialog, "TSaveDialog", "TOpenDialog TCommonDialog " COMPONENT, 0, IsAnyObject},
    {VclClass::ColorDialog, "TColorDialog", "TCommonDialog " COMPONENT, 0, IsAnyObject},
};

#undef WINCTL
#undef GRAPHIC
#undef COMPONENT

// The table is indexed by the enumeration: every class has its row, in the enumeration's order.
constexpr bool TableInEnumOrder()
{
    for (std::size_t i = 0; i < std::size(kClasses); ++i)
        if (static_cast<std::size_t>(kClasses[i].cls) != i)
            return false;
    return true;
}
// Together with the count check below, this makes row i describe exactly the class whose value is
// i.
static_assert(TableInEnumOrder(), "class table out of step with VclClass");
static_assert(std::size(kClasses) == static_cast<std::size_t>(VclClass::ColorDialog) + 1,
              "class table misses a VclClass");

// Guards against values cast into VclClass from outside the enumeration's range.
const ClassInfo& Info(VclClass cls)
{
    const auto i = static_cast<std::size_t>(cls);
    if (i >= std::size(kClasses))
        throw InternalError(QStringLiteral("Internal error: Vcl::Info: unknown class %1").arg(int(i)));
    return kClasses[i];
}

// Names match regardless of case; any other name gives 0, which no class publishes.
unsigned PropertyBit(const QString& property)
{
    if (property.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0)
        return PCaption;
    if (property.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0)
        return PHint;
    if (property.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0)
        return PText;
    return 0;
}

// The tab widget that shows a page, and the page's index there (-1 when it is in none).
QTabWidget* OwningTabWidget(QWidget* page, int* index)
{
    *index = -1;
    // Starts from the page's parent, because a QTabWidget holds its pages inside a QStackedWidget;
    // any widget other than a stack or a tab widget ends the search.
    for (QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            *index = tabs->indexOf(page);
            // A tab widget that does not list the page gives null, not a widget with index -1.
            return *index >= 0 ? tabs : nullptr;
        }
        if (!qobject_cast<QStackedWidget*>(w))
            break;
    }
    return nullptr;
}

}  // namespace

namespace Vcl {

QString ClassName(VclClass cls)
{
    return QString::fromLatin1(Info(cls).name);
}

// A class counts as inheriting from itself, and names compare regardless of case; example: BitBtn
// and "tbutton" match its first ancestor.
bool InheritsFrom(VclClass cls, const QString& ancestorName)
{
    const ClassInfo& info = Info(cls);
    if (ancestorName.compare(QLatin1String(info.name), Qt::CaseInsensitive) == 0)
        return true;
    // The ancestors are blank-separated names; each is compared where it lies (this runs for every
    // component of a form on every transfer).
    const char* chain = info.ancestors ? info.ancestors : "";
    while (*chain) {
        const char* end = std::strchr(chain, ' ');
        // A name runs to the next blank, or to the end of the chain for the last one.
        const qsizetype length = end ? end - chain : qsizetype(std::strlen(chain));
        if (length > 0 && ancestorName.compare(QLatin1String(chain, length), Qt::CaseInsensitive) == 0)
            return true;
        // Runs of blanks are skipped, so several blanks between names do no harm.
        chain += length;
        while (*chain == ' ')
            ++chain;
    }
    return false;
}

bool PublishesProperty(VclClass cls, const QString& property)
{
    const unsigned bit = PropertyBit(property);
    // Unknown property names give bit 0 and never count as published.
    return bit != 0 && (Info(cls).published & bit) != 0;
}

bool ObjectFits(VclClass cls, const QObject* object)
{
    // A null object gives false before the class is looked up, so an unknown class with a null
    // object does not throw.
    return object != nullptr && Info(cls).fits(object);
}

}  // namespace Vcl

// ---------------------------------------------------------------------------------------------------------------

ComponentList::ComponentList(QWidget* form) : QObject(form)
{
    setObjectName(QStringLiteral("pelvane_component_list"));
}

// Looks only among the form's direct children and otherwise makes a list owned by the form, so
// repeated calls for one form return the same list.
ComponentList& ComponentList::Of(QWidget* form)
{
    if (!form)
        throw InternalError(QStringLiteral("Internal error: ComponentList::Of: no form"));
    if (auto* list = form->findChild<ComponentList*>(QString(), Qt::FindDirectChildrenOnly))
        return *list;
    return *new ComponentList(form);
}

// Never creates a list; null for a null form or a form without one.
const ComponentList* ComponentList::Find(const QWidget* form)
{
    return form ? form->findChild<const ComponentList*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QObject* ComponentList::add(VclClass cls, QObject* object, const QString& name)
{
    // The message prefix names class and component, so every failure below says which addition
    // failed.
    const QString where = QStringLiteral("Internal error: ComponentList::add(%1 %2): ").arg(Vcl::ClassName(cls), name);
    if (!object)
        throw InternalError(where + "no object");
    if (name.isEmpty())
        throw InternalError(where + "empty name");
    if (!Vcl::ObjectFits(cls, object))
        throw InternalError(where + QString::fromLatin1(object->metaObject()->className()) + " does not fit the class");
    // Checks the new name and object against every listed component before anything changes.
    for (const Component& c : m_items) {
        // Names are unique regardless of case, as the ini keys built from them are.
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            throw InternalError(where + "the name is taken");
        if (c.object == object)
            throw InternalError(where + "the object is already listed as " + c.name);
    }
    // The object's Qt name becomes the component name.
    object->setObjectName(name);
    m_items.push_back(Component{name, object, cls});
    // A component that goes away leaves its form's list.
    connect(object, &QObject::destroyed, this, [this](QObject* gone) {
        std::erase_if(m_items, [gone](const Component& c) { return c.object.isNull() || c.object.data() == gone; });
    });
    return object;
}

// Exact, case-sensitive match, unlike the case-blind uniqueness check in add; an entry whose
// object is gone is skipped.
const Component* ComponentList::find(const QString& name) const
{
    for (const Component& c : m_items)
        if (c.name == name && c.object)
            return &c;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------

namespace ComponentProperty {

namespace {

// Where a component's caption lives in Qt, for reading and writing it: one place per class.
struct CaptionAccess {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

// Chooses the accessors by the component's class, then checks the object's Qt type; nullopt for
// classes without a caption mapping here or objects of another type.
std::optional<CaptionAccess> CaptionOf(const Component& c)
{
    QObject* o = c.object.data();
    switch (c.cls) {
    case VclClass::Label:
    case VclClass::StaticText:
        if (auto* label = qobject_cast<QLabel*>(o))
            return CaptionAccess{[label] { return label->text(); },
                                 [label](const QString& value) {
                                     // The class library never renders markup in a caption.
                                     label->setTextFormat(Qt::PlainText);
                                     label->setText(value);
                                 }};
        break;
    // All six button-like classes share the text of QAbstractButton.
    case VclClass::Button:
    case VclClass::BitBtn:
    case VclClass::SpeedButton:
    case VclClass::ToolButton:
    case VclClass::CheckBox:
    case VclClass::RadioButton:
        if (auto* button = qobject_cast<QAbstractButton*>(o))
            return CaptionAccess{[button] { return button->text(); },
                                 [button](const QString& value) { button->setText(value); }};
        break;
    case VclClass::GroupBox:
    // A radio group's caption is a group box title; an object that is not a QGroupBox gets no
    // caption.
    case VclClass::RadioGroup:
        if (auto* box = qobject_cast<QGroupBox*>(o))
            return CaptionAccess{[box] { return box->title(); }, [box](const QString& value) { box->setTitle(value); }};
        break;
    case VclClass::Panel:
        if (auto* panel = qobject_cast<Panel*>(o))
            return CaptionAccess{[panel] { return panel->caption(); },
                                 [panel](const QString& value) { panel->setCaption(value); }};
        break;
    case VclClass::TabSheet:
        if (auto* page = qobject_cast<QWidget*>(o))
            return CaptionAccess{[page] {
                                     // Inside a tab widget the tab text is the caption; elsewhere
                                     // the window title.
                                     int index = -1;
                                     if (QTabWidget* tabs = OwningTabWidget(page, &index))
                                         return tabs->tabText(index);
                                     return page->windowTitle();
                                 },
                                 [page](const QString& value) {
                                     // The page keeps its caption also while it is not (yet) in a tab widget.
                                     page->setWindowTitle(value);
                                     int index = -1;
                                     if (QTabWidget* tabs = OwningTabWidget(page, &index))
                                         tabs->setTabText(index, value);
                                 }};
        break;
    case VclClass::MenuItem:
    case VclClass::Action:
        if (auto* action = qobject_cast<QAction*>(o))
            return CaptionAccess{[action] { return action->text(); },
                                 [action](const QString& value) { action->setText(value); }};
        break;
    default:
        break;
    }
    return std::nullopt;
}

// False when CaptionOf finds no mapping; nothing is changed then.
bool SetCaption(const Component& c, const QString& value)
{
    const std::optional<CaptionAccess> caption = CaptionOf(c);
    if (!caption)
        return false;
    caption->set(value);
    return true;
}

QString GetCaption(const Component& c)
{
    const std::optional<CaptionAccess> caption = CaptionOf(c);
    return caption ? caption->get() : QString();
}

// An action gets the value as both tool tip and status tip; any widget gets it as its tool tip;
// other objects give false.
bool SetHint(const Component& c, const QString& value)
{
    QObject* o = c.object.data();
    if (auto* action = qobject_cast<QAction*>(o)) {
        action->setToolTip(value);
        action->setStatusTip(value);
        return true;
    }
    if (auto* widget = qobject_cast<QWidget*>(o)) {
        widget->setToolTip(value);
        return true;
    }
    return false;
}

QString GetHint(const Component& c)
{
    QObject* o = c.object.data();
    if (auto* action = qobject_cast<QAction*>(o))
        return action->statusTip();   // the tool tip falls back to the text when unset; the status tip does not
    if (auto* widget = qobject_cast<QWidget*>(o))
        return widget->toolTip();
    return {};
}

bool SetText(const Component& c, const QString& value)
{
    QObject* o = c.object.data();
    // The first matching type wins, in the order LabeledEdit, QLineEdit, Memo, QComboBox.
    if (auto* edit = qobject_cast<LabeledEdit*>(o)) {
        edit->setText(value);
        return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(o)) {
        edit->setText(value);
        return true;
    }
    if (auto* memo = qobject_cast<Memo*>(o)) {
        memo->setPlainText(value);
        return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(o)) {
        // An editable combo takes any text; a list-only one selects the matching item, if there is one.
        if (combo->isEditable())
            combo->setEditText(value);
        else
            combo->setCurrentText(value);
        return true;
    }
    return false;
}

QString GetText(const Component& c)
{
    QObject* o = c.object.data();
    if (auto* edit = qobject_cast<LabeledEdit*>(o))
        return edit->text();
    if (auto* edit = qobject_cast<QLineEdit*>(o))
        return edit->text();
    if (auto* memo = qobject_cast<Memo*>(o))
        return memo->toPlainText();
    // A combo gives its current text, editable or not.
    if (auto* combo = qobject_cast<QComboBox*>(o))
        return combo->currentText();
    return {};
}

}  // namespace

// Returns false for a missing object, an unpublished or unknown property, or an object with no
// mapping. Example: Text on a Label is false, since a Label publishes only Caption and Hint.
bool SetString(const Component& component, const QString& property, const QString& value)
{
    if (!component.object || !Vcl::PublishesProperty(component.cls, property))
        return false;
    switch (PropertyBit(property)) {
    case PCaption:
        return SetCaption(component, value);
    case PHint:
        return SetHint(component, value);
    case PText:
        return SetText(component, value);
    default:
        return false;
    }
}

// Same gate as SetString; every failure gives an empty string, which callers cannot tell from an
// empty value.
QString GetString(const Component& component, const QString& property)
{
    if (!component.object || !Vcl::PublishesProperty(component.cls, property))
        return {};
    switch (PropertyBit(property)) {
    case PCaption:
        return GetCaption(component);
    case PHint:
        return GetHint(component);
    case PText:
        return GetText(component);
    default:
        return {};
    }
}

}  // namespace ComponentProperty

// ---------------------------------------------------------------------------------------------------------------

namespace StartupForms {

namespace {
// Built on first use; each QPointer turns null when its form is destroyed.
QList<QPointer<QWidget>>& Forms()
{
    static QList<QPointer<QWidget>> forms;
    return forms;
}
}  // namespace

// Prunes dead entries, then appends once, so registering a form twice keeps one entry at its first
// position.
void Register(QWidget* form)
{
    if (!form)
        return;
    auto& forms = Forms();
    forms.removeIf([](const QPointer<QWidget>& f) { return f.isNull(); });
    if (!forms.contains(form))
        forms.append(form);
}

void Unregister(QWidget* form)
{
    // Removes the form and, at the same time, every dead entry.
    Forms().removeIf([form](const QPointer<QWidget>& f) { return f.isNull() || f == form; });
}

// Live forms in registration order; dead entries stay in the list until the next Register or
// Unregister.
QList<QWidget*> All()
{
    QList<QWidget*> live;
    for (const QPointer<QWidget>& f : Forms())
        if (f)
            live.append(f.data());
    return live;
}

}  // namespace StartupForms
