#pragma once
// Our widget types for the class library's controls that Qt has no direct counterpart for.
// Each is registered in a form's ComponentList under the class it stands for (platform/Components.h).
// Setting a value from code emits the same change signal as a user's change (the program's handlers
// rely on that when a file is loaded).
#include "platform/Export.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QWidget>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QRadioButton;

// TRadioGroup: a titled group of radio buttons in columns with one item index (-1: none selected).
class PLATFORM_WIDGETS_API RadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex NOTIFY itemIndexChanged)
public:
    explicit RadioGroup(QWidget* parent = nullptr);
    void setItems(const QStringList& items);
    QStringList items() const;
    int count() const;
    void setItemText(int index, const QString& text);
    int itemIndex() const;
    void setItemIndex(int index);   // out of range: no item selected
    void setColumns(int columns);   // at least 1; items fill the columns top to bottom, left to right
    int columns() const { return m_columns; }
    QRadioButton* button(int index) const;   // null when out of range
signals:
    void itemIndexChanged(int index);
private:
    void relayout();
    void buttonChecked(int index);
    void changeIndex(int index);
    QButtonGroup* m_group;
    QGridLayout* m_grid;
    int m_columns = 1;
    int m_index = -1;
};

// TLabeledEdit: a line edit with its own label above it.
class PLATFORM_WIDGETS_API LabeledEdit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString editLabelCaption READ editLabelCaption WRITE setEditLabelCaption)
public:
    explicit LabeledEdit(QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    QString editLabelCaption() const;
    void setEditLabelCaption(const QString& caption);
    QLineEdit* edit() const { return m_edit; }
    QLabel* editLabel() const { return m_label; }
signals:
    void textChanged(const QString& text);
    void editingFinished();
private:
    QLabel* m_label;
    QLineEdit* m_edit;
};

// TColorBox: a combo of the standard colours with their names. It holds any colour (0x00BBGGRR):
// a colour that is not in the list is shown as an extra custom entry. The item index and the colour
// are independent: setting an index out of range leaves the colour as it was.
class PLATFORM_WIDGETS_API ColorBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(int selected READ selected WRITE setSelected NOTIFY selectedChanged)
public:
    explicit ColorBox(QWidget* parent = nullptr);
    static constexpr int StandardColorCount = 16;
    int selected() const { return m_color; }
    void setSelected(int color);
    static QColor toQColor(int color);   // 0x00BBGGRR -> QColor
    static int fromQColor(const QColor& c);
signals:
    void selectedChanged(int color);
private:
    void indexChosen(int index);
    int m_color = 0;
};

// TCheckListBox: a list of items, each with a check box.
class PLATFORM_WIDGETS_API CheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CheckListBox(QWidget* parent = nullptr);
    void addItem(const QString& text, bool checked = false);
    void setItems(const QStringList& items);
    QStringList items() const;
    bool checked(int index) const;
    void setChecked(int index, bool on);
    void setItemText(int index, const QString& text);
signals:
    void clickCheck(int index);   // a check state changed (by user or code)
private:
    void itemStateChanged(QListWidgetItem* item);
};

// TValueListEditor: a two-column table of named entries ("Key" | "Value").
class PLATFORM_WIDGETS_API ValueListEditor : public QTableWidget {
    Q_OBJECT
public:
    explicit ValueListEditor(QWidget* parent = nullptr);
    QStringList keys() const;
    bool hasKey(const QString& key) const;          // exact name
    QString value(const QString& key) const;         // "" when none
    void setValue(const QString& key, const QString& value);   // adds the entry when needed
    void clearEntries();
};

// TMemo: lines of plain text. An empty memo has no lines; one that holds a single empty line says so.
class PLATFORM_WIDGETS_API Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr);
    QStringList lines() const;
    void setLines(const QStringList& lines);
    void clearLines();
    void appendLine(const QString& line);
private:
    bool m_oneEmptyLine = false;
};

// TPanel: a framed area with a centred caption.
class PLATFORM_WIDGETS_API Panel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    explicit Panel(QWidget* parent = nullptr);
    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);
    QColor color() const;
    void setColor(const QColor& color);
protected:
    void paintEvent(QPaintEvent* event) override;
private:
    QString m_caption;
};

// One axis of a chart: its range, the number of tick marks from minimum to maximum (both ends
// included) and the label format ("0.00": the digits after the point give the decimals).
struct PlotAxis {
    double Min = 0.0;
    double Max = 1.0;
    int Ticks = 5;
    QString LabelFormat = QStringLiteral("0.00");
    bool operator==(const PlotAxis&) const = default;
};

// The histogram chart: bars over a bottom axis with a caption. Until its axes are set it fits them to
// the bars; once set, it draws within them. A bar line width of 0 makes each bar as wide as the
// smallest gap between neighbouring centres; any other width is in pixels.
class PLATFORM_WIDGETS_API XYPlot : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString bottomAxisCaption READ bottomAxisCaption WRITE setBottomAxisCaption)
public:
    explicit XYPlot(QWidget* parent = nullptr);
    QString bottomAxisCaption() const { return m_bottomCaption; }
    void setBottomAxisCaption(const QString& caption);
    // One bar per value at the given centres; both lists have the same length (else InternalError).
    void setBars(const QVector<double>& centres, const QVector<double>& heights);
    void clearBars() { setBars({}, {}); }
    QVector<double> barCentres() const { return m_centres; }
    QVector<double> barHeights() const { return m_heights; }
    int barCount() const { return int(m_centres.size()); }

    PlotAxis bottomAxis() const { return m_bottom; }
    PlotAxis leftAxis() const { return m_left; }
    void setBottomAxis(const PlotAxis& axis);
    void setLeftAxis(const PlotAxis& axis);
    int barLineWidth() const { return m_barLineWidth; }
    void setBarLineWidth(int pixels);
    // The text of an axis value in the result grids' form (FloatToStrGrid) with the decimals of the
    // axis' label format; without a format in the general form with 5 significant digits.
    static QString AxisLabel(const PlotAxis& axis, double value);
    // A tick label as drawn: its text and the rectangle it is drawn in.
    struct Label {
        QString Text;
        QRect Rect;
    };
    // The tick labels the chart draws at its present size and font: each inside the chart and at least
    // as wide as its text, none overlapping another of its axis (a label with no room is left out).
    QVector<Label> tickLabels() const;
signals:
    void clicked();
protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
private:
    struct Layout {
        QRect Plot;                      // the area of the bars, its left and bottom edges the axes
        PlotAxis Bottom, Left;           // the axes drawn
        double XMin = 0, XMax = 1, YMin = 0, YTop = 1;
        double GapWidth = 1;             // bar width when no bar line width is set
        QVector<Label> LeftLabels, BottomLabels;
        QVector<int> LeftTicks, BottomTicks;   // tick positions in pixels
    };
    Layout layout() const;
    QString m_bottomCaption;
    QVector<double> m_centres;
    QVector<double> m_heights;
    PlotAxis m_bottom;
    PlotAxis m_left;
    bool m_axesSet = false;
    int m_barLineWidth = 0;
};
