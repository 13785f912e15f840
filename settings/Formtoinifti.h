#pragma once
// Writes the state of a form's input controls, and the form's position and size, into an ini file and
// reads them back. The section is the form's name (its objectName), the key the component's name.
// The form's components are walked in the order of its ComponentList; each is transferred by the
// kinds its class belongs to, tested in this order (a class belongs to a kind when it is that class or
// derives from it; a component of several kinds is transferred once for each, under the same key):
//    1 TCheckBox      checked, "1"/"0"            7 TProgressBar  position
//    2 TEdit          text                        8 TTrackBar     position
//    3 TLabeledEdit   text                        9 TRadioButton  checked
//    4 TMaskEdit      text                       10 TStringGrid   key Comp_col_row per cell outside the
//    6 TRadioGroup    item index                                  fixed rows and columns, column by column
//   11 TCustomCombo   item index                 12 TMenu         key Item_SubItem, the sub-item's check mark
// (there is no drive combo box here, so kind 5 never applies). Memos, list boxes, check-list boxes,
// page controls, labels and the like are not transferred.
// Values are applied through the controls' ordinary setters, so their change signals fire while a
// file is loaded. An item index read from a file is range-checked first: out of range means no
// selection (-1). A key the file lacks leaves the control as it is, except grid cells, which become
// empty. A string grid's fixed rows and columns are the table's dynamic properties "FixedRows" and
// "FixedCols" (0 when unset).
// Geometry keys: form name + "Top", "Left", "Height", "Width" (the frame's position, the size of the
// form's own area), written and read in this order; after loading at least half of the form is kept
// on the primary screen.
#include <QSize>
#include <QString>

class IniFile;
class QWidget;

// Mode 1: the controls only; mode 2: the controls and, when that succeeded, the geometry.
// The file name is resolved as OpenIniFile does ("" -> the program's default ini file, a bare name ->
// program folder). True when the last transfer that ran succeeded (a file that cannot be written
// gives false).
bool SaveFormToIni(QWidget* form, int mode, const QString& fileName);
// The file is looked for as program folder + name (for a relative name), then as the name itself; an
// empty name stands for the program's default ini file. False, and nothing changes, when there is no
// such file.
bool LoadFormFromIni(QWidget* form, int mode, const QString& fileName);

// The single transfers on a file used as given. Loading from a file that does not exist gives false.
bool TransferFormControls(bool save, QWidget* form, const QString& fileName);
bool TransferFormGeometry(bool save, QWidget* form, const QString& fileName);

// The same on an ini object the caller holds (saving only changes it in memory for a buffered one).
void TransferFormControls(bool save, QWidget* form, IniFile& ini);
void TransferFormGeometry(bool save, QWidget* form, IniFile& ini);

namespace FormToIni {
// The file LoadFormFromIni would read for a name, or "" when there is none.
QString FindLoadFile(const QString& fileName);
// The file SaveFormToIni writes for a name.
QString ResolveSaveFile(const QString& fileName);

// The largest extent Qt gives a widget (QWIDGETSIZE_MAX). Geometry read from a file is brought into
// range before it is used: sizes to 0 .. MaxFormExtent, positions to -MaxFormExtent .. MaxFormExtent, so
// that no sum of a position and a size can overflow.
constexpr int MaxFormExtent = 16777215;
int ClampFormPosition(int value);
int ClampFormSize(int value);

// Keeps at least half of a form of the given size on a screen of the given size (top, then left are
// corrected; half values truncated toward zero).
void KeepHalfOnScreen(int& top, int& left, int height, int width, const QSize& screen);
}  // namespace FormToIni
