/*
 * Moves a form's control states and its geometry between a QWidget and an IniFile in both
 * directions through one shared path: every transfer takes a save flag and either writes the
 * current value or reads the key with the current value as the default and applies it.
 * TransferFormControls walks a copy of the form's ComponentList and hands each component to
 * TransferComponent. That function finds the class's kind bits once per class through a static
 * cache and dispatches to Transfer, TransferGrid or TransferMenu. The entry points that take a
 * file name open a buffered IniFile, run one transfer and, when saving, flush it with updateFile.
 * SaveFormToIni and LoadFormFromIni first resolve the file name, then run the geometry transfer
 * only after the controls transfer succeeded.
 */
#include "settings/Formtoinifti.h"

#include "platform/Components.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Widgets.h"
#include "settings/Vxutil_core.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTableWidget>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <functional>
#include <type_traits>

namespace {

// An item index from a file, for a list of count items: out of range means no selection.
int CheckedIndex(int index, int count)
{
    // For example, CheckedIndex(3, 3) gives -1 because the valid indexes are 0..2, and a stored -1
    // stays -1.
    return index >= 0 && index < count ? index : -1;
}

// Saves the current value under the key, or reads the key (the current value as its default) and
// applies what it holds.
template <class T>
void Transfer(bool save, IniFile& ini, const QString& section, const QString& key, const T& current,
              const std::function<void(const T&)>& apply)
{
    // Only the three types that IniFile has typed reads and writes for are allowed; any other T
    // fails to compile.
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, QString>);
    if (save) {
        if constexpr (std::is_same_v<T, bool>)
            ini.writeBool(section, key, current);
        else if constexpr (std::is_same_v<T, int>)
            ini.writeInteger(section, key, current);
        else
            ini.writeString(section, key, current);
        // Saving never calls apply, so the control is left untouched.
        return;
    }
    // The current value is the read default, so a missing key re-applies the value the control
    // already holds.
    if constexpr (std::is_same_v<T, bool>)
        apply(ini.readBool(section, key, current));
    else if constexpr (std::is_same_v<T, int>)
        apply(ini.readInteger(section, key, current));
    else
        apply(ini.readString(section, key, current));
}

void TransferGrid(bool save, IniFile& ini, const QString& section, const QString& name, QTableWidget* grid)
{
    // An unset property converts to 0, and a negative one is raised to 0.
    const int fixedCols = std::max(0, grid->property("FixedCols").toInt());
    const int fixedRows = std::max(0, grid->property("FixedRows").toInt());
    for (int col = fixedCols; col < grid->columnCount(); ++col) {
        for (int row = fixedRows; row < grid->rowCount(); ++row) {
            // Column comes first, matching the outer loop. For example, name "Grid", column 2, row
            // 1 gives "Grid_2_1".
            const QString key = name + u'_' + QString::number(col) + u'_' + QString::number(row);
            QTableWidgetItem* cell = grid->item(row, col);
            if (save) {
                // A cell with no item is saved as an empty string.
                ini.writeString(section, key, cell ? cell->text() : QString());
                continue;
            }
            // A missing key empties the cell.
            const QString text = ini.readString(section, key, QString());
            // A cell without an item gets a new one, which the table takes ownership of.
            if (cell)
                cell->setText(text);
            else
                grid->setItem(row, col, new QTableWidgetItem(text));
        }
    }
}

void TransferMenu(bool save, IniFile& ini, const QString& section, QWidget* menu)
{
    // Second level only: each sub-item of each top-level item.
    const QList<QAction*> topItems = menu->actions();
    for (QAction* item : topItems) {
        // The top-level item's name is the key prefix, so entries without a submenu or a name
        // cannot be keyed.
        if (!item->menu() || item->objectName().isEmpty())
            continue;
        const QList<QAction*> subItems = item->menu()->actions();
        for (QAction* sub : subItems) {
            if (sub->isSeparator() || sub->objectName().isEmpty())
                continue;
            // For example, sub-item "AutoSave" under "File" uses key "File_AutoSave"; only the
            // check mark is kept.
            Transfer<bool>(save, ini, section, item->objectName() + u'_' + sub->objectName(), sub->isChecked(),
                         [sub](bool on) { sub->setChecked(on); });
        }
    }
}

// The kinds of transfer a class takes part in (by every ancestor), worked out once per class: a form's
// every component is asked on every load and save.
enum TransferKind : unsigned {
    // Bit i matches names[i] in TransferKinds, so the order of these values and of that table must
    // stay in step.
    KindTCheckBox = 1u << 0,
    KindTEdit = 1u << 1,
    KindTLabeledEdit = 1u << 2,
    KindTMaskEdit = 1u << 3,
    KindTRadioGroup = 1u << 4,
    KindTProgressBar = 1u << 5,
    KindTTrackBar = 1u << 6,
    KindTRadioButton = 1u << 7,
    KindTStringGrid = 1u << 8,
    KindTCustomCombo = 1u << 9,
    KindTMenu = 1u << 10,
};

unsigned TransferKinds(VclClass cls)
{
    // Filled on the first request for each class, so InheritsFrom runs at most once per name per
    // class.
    static QHash<int, unsigned> known;
    const auto found = known.constFind(int(cls));
    if (found != known.constEnd())
        return *found;
    static const char* const names[] = {"TCheckBox", "TEdit", "TLabeledEdit", "TMaskEdit", "TRadioGroup", "TProgressBar", "TTrackBar", "TRadioButton", "TStringGrid", "TCustomCombo", "TMenu"};
    unsigned kinds = 0;
    // For example, a class deriving from TLabeledEdit and from TEdit gets bits 1 and 2, giving the
    // value 6.
    for (unsigned i = 0; i < std::size(names); ++i)
        if (Vcl::InheritsFrom(cls, QLatin1String(names[i])))
            kinds |= 1u << i;
    known.insert(int(cls), kinds);
    return kinds;
}

// One component, by every kind its class belongs to, in the fixed order of the kinds.
void TransferComponent(bool save, IniFile& ini, const QString& section, const Component& c)
{
    QObject* o = c.object.data();
    // A component with no live object is skipped.
    if (!o)
        return;
    const QString& key = c.name;
    // Each block also needs its qobject_cast to succeed, so a kind bit on an object of another Qt
    // type does nothing.
    const unsigned kinds = TransferKinds(c.cls);

    if (kinds & KindTCheckBox)
        if (auto* box = qobject_cast<QCheckBox*>(o))
            Transfer<bool>(save, ini, section, key, box->isChecked(), [box](bool on) { box->setChecked(on); });
    if (kinds & KindTEdit)
        if (auto* edit = qobject_cast<QLineEdit*>(o))
            Transfer<QString>(save, ini, section, key, edit->text(), [edit](const QString& t) { edit->setText(t); });
    if (kinds & KindTLabeledEdit)
        if (auto* edit = qobject_cast<LabeledEdit*>(o))
            Transfer<QString>(save, ini, section, key, edit->text(), [edit](const QString& t) { edit->setText(t); });
    if (kinds & KindTMaskEdit)
        if (auto* edit = qobject_cast<QLineEdit*>(o))
            Transfer<QString>(save, ini, section, key, edit->text(), [edit](const QString& t) { edit->setText(t); });
    // (Kind 5, the drive combo box, has no counterpart here.)
    if (kinds & KindTRadioGroup)
        if (auto* group = qobject_cast<RadioGroup*>(o))
            Transfer<int>(save, ini, section, key, group->itemIndex(), [group](int i) {
                // A stored index outside 0..count-1 clears the selection instead of being passed
                // on.
                group->setItemIndex(CheckedIndex(i, group->count()));
            });
    if (kinds & KindTProgressBar)
        if (auto* bar = qobject_cast<QProgressBar*>(o))
            Transfer<int>(save, ini, section, key, bar->value(), [bar](int v) { bar->setValue(v); });
    if (kinds & KindTTrackBar)
        if (auto* slider = qobject_cast<QSlider*>(o))
            Transfer<int>(save, ini, section, key, slider->value(), [slider](int v) { slider->setValue(v); });
    if (kinds & KindTRadioButton)
        if (auto* button = qobject_cast<QRadioButton*>(o))
            Transfer<bool>(save, ini, section, key, button->isChecked(), [button](bool on) {
                // A radio button of an exclusive set may be unchecked from code, as any other.
                if (!on && button->isChecked() && button->autoExclusive()) {
                    // Qt refuses setChecked(false) on a checked auto-exclusive button, so
                    // exclusivity is switched off for the change and then restored.
                    button->setAutoExclusive(false);
                    button->setChecked(false);
                    button->setAutoExclusive(true);
                    return;
                }
                button->setChecked(on);
            });
    if (kinds & KindTStringGrid)
        if (auto* grid = qobject_cast<QTableWidget*>(o))
            TransferGrid(save, ini, section, key, grid);
    if (kinds & KindTCustomCombo)
        if (auto* combo = qobject_cast<QComboBox*>(o))
            Transfer<int>(save, ini, section, key, combo->currentIndex(), [combo](int i) {
                // An out-of-range index gives -1, which leaves the combo box with no current item.
                combo->setCurrentIndex(CheckedIndex(i, combo->count()));
            });
    if (kinds & KindTMenu)
        if (auto* menu = qobject_cast<QWidget*>(o))
            TransferMenu(save, ini, section, menu);
}

}  // namespace

namespace FormToIni {

QString ResolveSaveFile(const QString& fileName)
{
    IniAccess access;
    // The name is resolved by OpenIniFile's rules, and the resulting path comes back in
    // access.FileName.
    OpenIniFile(fileName, QString(), QString(), access);
    return access.FileName;
}

QString FindLoadFile(const QString& fileName)
{
    // Only an empty name stands for the default file; a name that is not found is not replaced by it.
    if (fileName.isEmpty()) {
        const QString def = ResolveSaveFile(QString());
        // The default file is offered only if it already exists.
        return QFileInfo(def).isFile() ? def : QString();
    }
    if (QDir::isRelativePath(fileName)) {
        // For example, "forms.ini" is tried as program folder + "/forms.ini" before the name
        // itself, which is then taken relative to the working folder.
        const QString inProgramFolder = Paths::ProgramFolder() + u'/' + fileName;
        if (QFileInfo(inProgramFolder).isFile())
            return inProgramFolder;
    }
    return QFileInfo(fileName).isFile() ? fileName : QString();
}

int ClampFormPosition(int value)
{
    return std::clamp(value, -MaxFormExtent, MaxFormExtent);
}

int ClampFormSize(int value)
{
    return std::clamp(value, 0, MaxFormExtent);
}

void KeepHalfOnScreen(int& top, int& left, int height, int width, const QSize& screen)
{
    // 64-bit sums: the values may come from a file and lie anywhere in the int range.
    const qint64 h = height, w = width;
    const qint64 halfH = h / 2, halfW = w / 2;
    qint64 t = top, l = left;
    // Top above -halfH puts more than half of the form above the screen. For example, height 600
    // and top -500 give -300.
    if (t < -halfH)
        t = -halfH;
    if (l < -halfW)
        l = -halfW;
    if (t + h > screen.height() + halfH)
        t = screen.height() - halfH;
    // For example, width 800, screen width 1920 and left 1600: 2400 > 2320, so left becomes 1920 -
    // 400 = 1520, leaving the right half off the screen.
    if (l + w > screen.width() + halfW)
        l = screen.width() - halfW;
    // Every bound here comes from int inputs, but the clamp keeps the narrowing cast defined for
    // any result.
    top = static_cast<int>(std::clamp<qint64>(t, INT_MIN, INT_MAX));
    left = static_cast<int>(std::clamp<qint64>(l, INT_MIN, INT_MAX));
}

}  // namespace FormToIni

void TransferFormControls(bool save, QWidget* form, IniFile& ini)
{
    if (!form)
        return;
    const ComponentList* list = ComponentList::Find(form);
    // A form without a ComponentList has nothing to transfer.
    if (!list)
        return;
    const QString section = form->objectName();
    // Handlers that run while loading must not change the list under the walk.
    const std::vector<Component> components = list->items();
    for (const Component& c : components)
        TransferComponent(save, ini, section, c);
}

void TransferFormGeometry(bool save, QWidget* form, IniFile& ini)
{
    if (!form)
        return;
    const QString section = form->objectName();
    // For example, a form named "Main" uses keys "MainTop" and so on in section "Main".
    const QString name = form->objectName();
    if (save) {
        ini.writeInteger(section, name + "Top", form->y());
        ini.writeInteger(section, name + "Left", form->x());
        ini.writeInteger(section, name + "Height", form->height());
        ini.writeInteger(section, name + "Width", form->width());
        return;
    }
    using FormToIni::ClampFormPosition;
    using FormToIni::ClampFormSize;
    // Read in the order Top, Left, Height, Width and applied with one move: a second move of a hidden
    // window would read back a position that still counts its frame twice, and the window would creep.
    int top = ClampFormPosition(ini.readInteger(section, name + "Top", form->y()));
    int left = ClampFormPosition(ini.readInteger(section, name + "Left", form->x()));
    const int height = ClampFormSize(ini.readInteger(section, name + "Height", form->height()));
    const int width = ClampFormSize(ini.readInteger(section, name + "Width", form->width()));
    // Resizing first lets KeepHalfOnScreen use the size the form actually took, which Qt may have
    // bounded by its minimum and maximum sizes.
    form->resize(width, height);
    // Without a primary screen, the position is applied as read.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        FormToIni::KeepHalfOnScreen(top, left, form->height(), form->width(), screen->geometry().size());
    form->move(left, top);
}

bool TransferFormControls(bool save, QWidget* form, const QString& fileName)
{
    if (!form || fileName.isEmpty())
        return false;
    // A missing file gives false before any IniFile is opened.
    if (!save && !QFileInfo(fileName).isFile())
        return false;
    IniFile ini(fileName, IniFile::Buffered);
    TransferFormControls(save, form, ini);
    // A load reports true once the file exists; a save reports whether the buffered contents
    // reached the file.
    return save ? ini.updateFile() : true;
}

bool TransferFormGeometry(bool save, QWidget* form, const QString& fileName)
{
    if (!form || fileName.isEmpty())
        return false;
    if (!save && !QFileInfo(fileName).isFile())
        return false;
    IniFile ini(fileName, IniFile::Buffered);
    TransferFormGeometry(save, form, ini);
    return save ? ini.updateFile() : true;
}

bool SaveFormToIni(QWidget* form, int mode, const QString& fileName)
{
    const QString file = FormToIni::ResolveSaveFile(fileName);
    bool ok = false;
    // Any mode other than 1 or 2 transfers nothing and returns false.
    if (mode == 1 || mode == 2)
        ok = TransferFormControls(true, form, file);
    // The geometry is saved only after the controls were, so ok reflects the last transfer that
    // ran.
    if (mode == 2 && ok)
        ok = TransferFormGeometry(true, form, file);
    return ok;
}

bool LoadFormFromIni(QWidget* form, int mode, const QString& fileName)
{
    const QString file = FormToIni::FindLoadFile(fileName);
    // When no file is found, the form is not touched.
    if (file.isEmpty())
        return false;
    bool ok = false;
    if (mode == 1 || mode == 2)
        ok = TransferFormControls(false, form, file);
    if (mode == 2 && ok)
        ok = TransferFormGeometry(false, form, file);
    return ok;
}
