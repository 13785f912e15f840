#pragma once
// Forms and their components.
// Every form keeps one ordered list of its named components (the order in which the form made them),
// and each entry carries the class-library class the component stands for. One fixed table maps those
// classes to our widget types and knows their ancestry and published properties: the translation picks
// components by exact class, the form-to-ini persistence by kind (class or derived class).
// Qt's own children (viewports, inner line edits, tab bars) never appear in the list.
#include "platform/Export.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

enum class VclClass {
    Label, StaticText, Button, BitBtn, SpeedButton, ToolButton,
    CheckBox, RadioButton, GroupBox, RadioGroup, Panel,
    PageControl, TabSheet, MainMenu, PopupMenu, MenuItem, Action, ActionList,
    Edit, LabeledEdit, MaskEdit, Memo, ComboBox, ColorBox,
    ListBox, CheckListBox, ValueListEditor, StringGrid, DrawGrid,
    ProgressBar, TrackBar, StatusBar, Timer, Image, ScrollBox, Splitter, XYPlot,
    OpenDialog, SaveDialog, ColorDialog,
};

namespace Vcl {
// "TCheckBox", "TColorBox", ...
PLATFORM_WIDGETS_API QString ClassName(VclClass cls);
// True when cls is the named class or derives from it ("TCustomCombo", "TCustomEdit", "TControl").
PLATFORM_WIDGETS_API bool InheritsFrom(VclClass cls, const QString& ancestorName);
// True when the class publishes a string property of that name ("Caption", "Hint", "Text"; any case).
PLATFORM_WIDGETS_API bool PublishesProperty(VclClass cls, const QString& property);
// True when the object is of the widget type the table maps the class to.
PLATFORM_WIDGETS_API bool ObjectFits(VclClass cls, const QObject* object);
}  // namespace Vcl

struct Component {
    QString name;
    QPointer<QObject> object;
    VclClass cls;
};

// The ordered component list of one form; it lives as a child of the form.
class PLATFORM_WIDGETS_API ComponentList : public QObject {
    Q_OBJECT
public:
    // The form's list (made on first use).
    static ComponentList& Of(QWidget* form);
    static const ComponentList* Find(const QWidget* form);

    // Appends a component; its objectName becomes the name. Throws InternalError when the object
    // does not fit the class, the name is empty or taken (names compare without regard to case, as
    // the ini keys made from them do) or the object is listed already. A component that is destroyed
    // leaves the list.
    QObject* add(VclClass cls, QObject* object, const QString& name);
    template <class T> T* add(VclClass cls, T* object, const QString& name)
    {
        add(cls, static_cast<QObject*>(object), name);
        return object;
    }

    const std::vector<Component>& items() const { return m_items; }
    const Component* find(const QString& name) const;   // exact name, or null
    template <class T> T* get(const QString& name) const
    {
        const Component* c = find(name);
        return c ? qobject_cast<T*>(c->object.data()) : nullptr;
    }

private:
    explicit ComponentList(QWidget* form);
    std::vector<Component> m_items;
};

// String properties by their class-library name, over the Qt properties that stand for them:
// "Caption" (label and button text, group box title, tab text, action text, panel caption; a form's
// title is not a component's and is set on the form itself), "Hint" (tool tip; also status tip of
// actions), "Text" (edits, combo box text, memo text). False when the class does not publish the
// property or the component is gone. A label's caption is always shown as plain text.
namespace ComponentProperty {
PLATFORM_WIDGETS_API bool SetString(const Component& component, const QString& property, const QString& value);
PLATFORM_WIDGETS_API QString GetString(const Component& component, const QString& property);
}

// The forms made at start-up, in the order of creation (the forms the application object owns).
namespace StartupForms {
PLATFORM_WIDGETS_API void Register(QWidget* form);
PLATFORM_WIDGETS_API void Unregister(QWidget* form);
PLATFORM_WIDGETS_API QList<QWidget*> All();
}
