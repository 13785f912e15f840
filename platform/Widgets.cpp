#include "platform/Widgets.h"

#include "platform/Errors.h"
#include "platform/Numbers.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>

// ---------------------------------------------------------------------------------------------------------------
// RadioGroup

RadioGroup::RadioGroup(QWidget* parent)
    : QGroupBox(parent), m_group(new QButtonGroup(this)), m_grid(new QGridLayout(this))
{
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            buttonChecked(id);
    });
}

void RadioGroup::setItems(const QStringList& items)
{
    // The selection stays when its item still exists.
    const int keep = m_index < items.size() ? m_index : -1;
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    for (int i = 0; i < items.size(); ++i)
        m_group->addButton(new QRadioButton(items[i], this), i);
    relayout();
    if (keep >= 0) {
        const QSignalBlocker quiet(m_group);
        m_group->button(keep)->setChecked(true);
    }
    changeIndex(keep);
}

QStringList RadioGroup::items() const
{
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts << m_group->button(i)->text();
    return texts;
}

int RadioGroup::count() const
{
    return static_cast<int>(m_group->buttons().size());
}

void RadioGroup::setItemText(int index, const QString& text)
{
    if (QAbstractButton* b = m_group->button(index))
        b->setText(text);
}

int RadioGroup::itemIndex() const
{
    return m_index;
}

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton* b = index >= 0 ? m_group->button(index) : nullptr) {
        b->setChecked(true);   // reports through the button group
        return;
    }
    // An exclusive group does not let its checked button go: lift the rule for a moment.
    if (QAbstractButton* checked = m_group->checkedButton()) {
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    changeIndex(-1);
}

void RadioGroup::setColumns(int columns)
{
    m_columns = std::max(1, columns);
    relayout();
}

QRadioButton* RadioGroup::button(int index) const
{
    return index >= 0 ? qobject_cast<QRadioButton*>(m_group->button(index)) : nullptr;
}

void RadioGroup::relayout()
{
    const int n = count();
    for (int i = 0; i < n; ++i)
        m_grid->removeWidget(m_group->button(i));
    if (n == 0)
        return;
    // As many rows as the columns need; the items fill the first column first.
    const int perColumn = (n + m_columns - 1) / m_columns;
    for (int i = 0; i < n; ++i)
        m_grid->addWidget(m_group->button(i), i % perColumn, i / perColumn);
}

void RadioGroup::buttonChecked(int index)
{
    changeIndex(index);
}

void RadioGroup::changeIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    emit itemIndexChanged(index);
}

// ---------------------------------------------------------------------------------------------------------------
// LabeledEdit

LabeledEdit::LabeledEdit(QWidget* parent) : QWidget(parent), m_label(new QLabel(this)), m_edit(new QLineEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setBuddy(m_edit);
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &LabeledEdit::textChanged);
    connect(m_edit, &QLineEdit::editingFinished, this, &LabeledEdit::editingFinished);
}

QString LabeledEdit::text() const
{
    return m_edit->text();
}

void LabeledEdit::setText(const QString& text)
{
    m_edit->setText(text);
}

QString LabeledEdit::editLabelCaption() const
{
    return m_label->text();
}

void LabeledEdit::setEditLabelCaption(const QString& caption)
{
    m_label->setText(caption);
}

// ---------------------------------------------------------------------------------------------------------------
// ColorBox

namespace {

struct NamedColor {
    const char* name;
    int color;   // 0x00BBGGRR
};

constexpr NamedColor kStandardColors[] = {
    {"Black", 0x000000}, {"Maroon", 0x000080}, {"Green", 0x008000},  {"Olive", 0x008080},
    {"Navy", 0x800000},  {"Purple", 0x800080}, {"Teal", 0x808000},   {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},   {"Lime", 0x00FF00},   {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};
static_assert(std::size(kStandardColors) == ColorBox::StandardColorCount);

QIcon Swatch(int color, const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(ColorBox::toQColor(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
    return QIcon(pixmap);
}

}  // namespace

ColorBox::ColorBox(QWidget* parent) : QComboBox(parent)
{
    for (const NamedColor& c : kStandardColors)
        addItem(Swatch(c.color, iconSize()), QString::fromLatin1(c.name), c.color);
    setCurrentIndex(0);
    m_color = kStandardColors[0].color;
    connect(this, &QComboBox::currentIndexChanged, this, &ColorBox::indexChosen);
}

void ColorBox::setSelected(int color)
{
    int index = findData(color);
    if (index < 0) {
        // One custom entry after the standard colours, named like "$00FF8040".
        const QString name = QStringLiteral("$%1").arg(static_cast<uint>(color), 8, 16, QLatin1Char('0')).toUpper();
        if (count() > StandardColorCount) {
            index = StandardColorCount;
            setItemText(index, name);
            setItemData(index, color);
            setItemIcon(index, Swatch(color, iconSize()));
        } else {
            addItem(Swatch(color, iconSize()), name, color);
            index = count() - 1;
        }
    }
    const bool changed = color != m_color;
    m_color = color;
    setCurrentIndex(index);
    if (changed)
        emit selectedChanged(color);
}

void ColorBox::indexChosen(int index)
{
    // No item (index -1 or out of range) leaves the colour as it is.
    if (index < 0 || index >= count())
        return;
    const int color = itemData(index).toInt();
    if (color == m_color)
        return;
    m_color = color;
    emit selectedChanged(color);
}

QColor ColorBox::toQColor(int color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

int ColorBox::fromQColor(const QColor& c)
{
    return (c.red() & 0xFF) | ((c.green() & 0xFF) << 8) | ((c.blue() & 0xFF) << 16);
}

// ---------------------------------------------------------------------------------------------------------------
// CheckListBox

namespace {
// The check state an item had when last seen, so that only real changes are reported.
constexpr int kLastStateRole = Qt::UserRole + 1;
}

CheckListBox::CheckListBox(QWidget* parent) : QListWidget(parent)
{
    connect(this, &QListWidget::itemChanged, this, &CheckListBox::itemStateChanged);
}

void CheckListBox::addItem(const QString& text, bool checked)
{
    auto* item = new QListWidgetItem(text);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    item->setCheckState(state);
    item->setData(kLastStateRole, static_cast<int>(state));
    QListWidget::addItem(item);
}

void CheckListBox::setItems(const QStringList& items)
{
    clear();
    for (const QString& text : items)
        addItem(text);
}

QStringList CheckListBox::items() const
{
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts << item(i)->text();
    return texts;
}

bool CheckListBox::checked(int index) const
{
    const QListWidgetItem* it = item(index);
    return it && it->checkState() == Qt::Checked;
}

void CheckListBox::setChecked(int index, bool on)
{
    if (QListWidgetItem* it = item(index))
        it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void CheckListBox::setItemText(int index, const QString& text)
{
    if (QListWidgetItem* it = item(index))
        it->setText(text);
}

void CheckListBox::itemStateChanged(QListWidgetItem* it)
{
    const int state = static_cast<int>(it->checkState());
    if (it->data(kLastStateRole).toInt() == state)
        return;   // text or other data changed
    it->setData(kLastStateRole, state);
    emit clickCheck(row(it));
}

// ---------------------------------------------------------------------------------------------------------------
// ValueListEditor

namespace {
int RowOf(const QTableWidget& table, const QString& key)
{
    for (int r = 0; r < table.rowCount(); ++r)
        if (const QTableWidgetItem* k = table.item(r, 0); k && k->text() == key)
            return r;
    return -1;
}
}  // namespace

ValueListEditor::ValueListEditor(QWidget* parent) : QTableWidget(0, 2, parent)
{
    setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
}

QStringList ValueListEditor::keys() const
{
    QStringList names;
    for (int r = 0; r < rowCount(); ++r)
        names << (item(r, 0) ? item(r, 0)->text() : QString());
    return names;
}

bool ValueListEditor::hasKey(const QString& key) const
{
    return RowOf(*this, key) >= 0;
}

QString ValueListEditor::value(const QString& key) const
{
    const int r = RowOf(*this, key);
    const QTableWidgetItem* v = r >= 0 ? item(r, 1) : nullptr;
    return v ? v->text() : QString();
}

void ValueListEditor::setValue(const QString& key, const QString& value)
{
    int r = RowOf(*this, key);
    if (r < 0) {
        r = rowCount();
        insertRow(r);
        auto* k = new QTableWidgetItem(key);
        k->setFlags(k->flags() & ~Qt::ItemIsEditable);
        setItem(r, 0, k);
    }
    if (QTableWidgetItem* v = item(r, 1))
        v->setText(value);
    else
        setItem(r, 1, new QTableWidgetItem(value));
}

void ValueListEditor::clearEntries()
{
    setRowCount(0);
}

// ---------------------------------------------------------------------------------------------------------------
// Memo

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] { m_oneEmptyLine = false; });
}

QStringList Memo::lines() const
{
    const QString text = toPlainText();
    if (text.isEmpty())
        return m_oneEmptyLine ? QStringList{QString()} : QStringList();
    return text.split(QLatin1Char('\n'));
}

void Memo::setLines(const QStringList& lines)
{
    setPlainText(lines.join(QLatin1Char('\n')));
    m_oneEmptyLine = lines.size() == 1 && lines.front().isEmpty();
}

void Memo::clearLines()
{
    clear();
    m_oneEmptyLine = false;
}

void Memo::appendLine(const QString& line)
{
    if (document()->isEmpty() && !m_oneEmptyLine) {
        setLines({line});
        return;
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(line);
}

// ---------------------------------------------------------------------------------------------------------------
// Panel

Panel::Panel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void Panel::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

QColor Panel::color() const
{
    return palette().color(QPalette::Window);
}

void Panel::setColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    setAutoFillBackground(true);
}

void Panel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_caption.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignCenter, m_caption);
}

// ---------------------------------------------------------------------------------------------------------------
// XYPlot

XYPlot::XYPlot(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(120, 80);
}

void XYPlot::setBottomAxisCaption(const QString& caption)
{
    m_bottomCaption = caption;
    update();
}

void XYPlot::setBars(const QVector<double>& centres, const QVector<double>& heights)
{
    if (centres.size() != heights.size())
        throw InternalError(QStringLiteral("Internal error: XYPlot::setBars: %1 centres but %2 heights")
                                .arg(centres.size())
                                .arg(heights.size()));
    m_centres = centres;
    m_heights = heights;
    update();
}

void XYPlot::setBottomAxis(const PlotAxis& axis)
{
    m_bottom = axis;
    m_axesSet = true;
    update();
}

void XYPlot::setLeftAxis(const PlotAxis& axis)
{
    m_left = axis;
    m_axesSet = true;
    update();
}

void XYPlot::setBarLineWidth(int pixels)
{
    m_barLineWidth = std::max(0, pixels);
    update();
}

QString XYPlot::AxisLabel(const PlotAxis& axis, double value)
{
    const qsizetype point = axis.LabelFormat.indexOf(u'.');
    if (axis.LabelFormat.isEmpty())
        return FloatToStrGeneral(value, 5);
    // As the result grids show numbers: large values and those below 0.01 in the exponent form
    // ("2.2238E+11", "5.00E-03"), so that no label shows a digit the value does not have.
    const int decimals = point < 0 ? 0 : int(axis.LabelFormat.size() - point - 1);
    return FloatToStrGrid(value, decimals, 2);
}

void XYPlot::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace {

// Of labels in axis order: the first, the last where it does not overlap the first, and those between
// that overlap neither their kept neighbour nor the last; each lying inside bounds.
QVector<XYPlot::Label> LabelsWithRoom(const QVector<XYPlot::Label>& all, const QRect& bounds)
{
    QVector<XYPlot::Label> inside;
    for (const XYPlot::Label& l : all)
        if (bounds.contains(l.Rect))
            inside.append(l);
    if (inside.size() <= 1)
        return inside;
    QVector<XYPlot::Label> kept{inside.front()};
    for (qsizetype i = 1; i + 1 < inside.size(); ++i)
        if (!kept.back().Rect.intersects(inside[i].Rect) && !inside[i].Rect.intersects(inside.back().Rect))
            kept.append(inside[i]);
    if (!kept.back().Rect.intersects(inside.back().Rect))
        kept.append(inside.back());
    return kept;
}

}  // namespace

XYPlot::Layout XYPlot::layout() const
{
    Layout out;
    // Only finite bars count; without a bar line width a bar is as wide as the smallest gap between
    // neighbouring centres.
    QVector<double> xs;
    double yMax = 0;
    for (qsizetype i = 0; i < m_centres.size(); ++i) {
        if (!std::isfinite(m_centres[i]) || !std::isfinite(m_heights[i]))
            continue;
        xs.append(m_centres[i]);
        yMax = std::max(yMax, m_heights[i]);
    }
    std::sort(xs.begin(), xs.end());
    double gapWidth = 0;
    for (qsizetype i = 1; i < xs.size(); ++i) {
        const double gap = xs[i] - xs[i - 1];
        if (gap > 0 && (gapWidth == 0 || gap < gapWidth))
            gapWidth = gap;
    }
    out.GapWidth = gapWidth == 0 ? 1 : gapWidth;

    out.Bottom = m_bottom;
    out.Left = m_left;
    if (!m_axesSet) {
        // Fitted to the bars, labelled at both ends.
        out.Bottom = {xs.isEmpty() ? 0 : xs.front() - out.GapWidth / 2,
                      xs.isEmpty() ? 1 : xs.back() + out.GapWidth / 2, 2, {}};
        out.Left = {0, yMax, 2, {}};
    }
    if (!std::isfinite(out.Bottom.Min) || !std::isfinite(out.Bottom.Max))
        out.Bottom = PlotAxis();
    if (!std::isfinite(out.Left.Min) || !std::isfinite(out.Left.Max))
        out.Left = {0, 1, 2, {}};
    out.XMin = out.Bottom.Min;
    out.XMax = out.Bottom.Max > out.XMin ? out.Bottom.Max : out.XMin + 1;
    out.YMin = out.Left.Min;
    out.YTop = out.Left.Max > out.YMin ? out.Left.Max : out.YMin + 1;

    const auto ticks = [](const PlotAxis& a, double lo, double hi) {
        QVector<double> values;
        const int n = std::clamp(a.Ticks, 2, 50);
        for (int i = 0; i < n; ++i)
            values.append(lo + (hi - lo) * i / (n - 1));
        return values;
    };
    const QVector<double> leftValues = ticks(out.Left, out.YMin, out.YTop);
    const QVector<double> bottomValues = ticks(out.Bottom, out.XMin, out.XMax);

    // The plot leaves room for the widest left label and for half of the end labels of the bottom
    // axis, which are centred on the plot's edges.
    const QFontMetrics fm(font());
    const int margin = 4;
    const int th = fm.height();
    int leftWidth = 0;
    for (double v : leftValues)
        leftWidth = std::max(leftWidth, fm.horizontalAdvance(AxisLabel(out.Left, v)));
    const auto labelWidth = [&](double v) { return fm.horizontalAdvance(AxisLabel(out.Bottom, v)) + 2; };
    const int firstWidth = labelWidth(bottomValues.front());
    const int lastWidth = labelWidth(bottomValues.back());
    const int plotLeft = std::max(margin + leftWidth + 4, firstWidth / 2 + 1);
    const int plotRight = width() - 1 - std::max(margin, lastWidth - lastWidth / 2 + 1);
    // The bottom labels start below the lowest left label, so that the two never meet at the corner.
    const int bottomLabelsGap = th / 2 + 1;
    out.Plot = QRect(QPoint(plotLeft, margin + th / 2),
                     QPoint(plotRight, height() - 1 - (margin + 2 * th + bottomLabelsGap + 1)));
    if (out.Plot.width() <= 2 || out.Plot.height() <= 2)
        return out;

    QVector<Label> left, bottom;
    for (double v : leftValues) {
        const int y = int(out.Plot.bottom() - (v - out.YMin) / (out.YTop - out.YMin) * out.Plot.height());
        out.LeftTicks.append(y);
        left.append({AxisLabel(out.Left, v), QRect(out.Plot.left() - 4 - leftWidth, y - th / 2, leftWidth, th)});
    }
    for (double v : bottomValues) {
        const int x = int(out.Plot.left() + (v - out.XMin) / (out.XMax - out.XMin) * out.Plot.width());
        out.BottomTicks.append(x);
        const int w = labelWidth(v);
        bottom.append({AxisLabel(out.Bottom, v), QRect(x - w / 2, out.Plot.bottom() + bottomLabelsGap, w, th)});
    }
    out.LeftLabels = LabelsWithRoom(left, rect());
    out.BottomLabels = LabelsWithRoom(bottom, rect());
    return out;
}

QVector<XYPlot::Label> XYPlot::tickLabels() const
{
    const Layout l = layout();
    return l.LeftLabels + l.BottomLabels;
}

void XYPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics fm(font());
    const int margin = 4;
    const Layout l = layout();
    const QRect& plot = l.Plot;

    if (plot.width() > 2 && plot.height() > 2) {
        auto X = [&](double x) { return plot.left() + (x - l.XMin) / (l.XMax - l.XMin) * plot.width(); };
        auto Y = [&](double y) { return plot.bottom() - (y - l.YMin) / (l.YTop - l.YMin) * plot.height(); };

        painter.save();
        painter.setClipRect(plot.adjusted(0, 0, 1, 1));
        painter.setPen(palette().color(QPalette::Dark));
        painter.setBrush(palette().color(QPalette::Highlight));
        for (qsizetype i = 0; i < m_centres.size(); ++i) {
            if (!std::isfinite(m_centres[i]) || !std::isfinite(m_heights[i]))
                continue;
            const double h = std::clamp(m_heights[i], l.YMin, l.YTop);
            double left = X(m_centres[i] - l.GapWidth / 2);
            double right = X(m_centres[i] + l.GapWidth / 2);
            if (m_barLineWidth > 0) {
                const double c = X(m_centres[i]);
                left = c - m_barLineWidth / 2.0;
                right = left + m_barLineWidth;
            }
            painter.drawRect(QRectF(left, Y(h), right - left, Y(l.YMin) - Y(h)));
        }
        painter.restore();

        // Axes with their ticks and labels.
        painter.setPen(palette().color(QPalette::Text));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(plot.bottomLeft(), plot.bottomRight());
        painter.drawLine(plot.bottomLeft(), plot.topLeft());
        for (int y : l.LeftTicks)
            painter.drawLine(plot.left() - 3, y, plot.left(), y);
        for (int x : l.BottomTicks)
            painter.drawLine(x, plot.bottom(), x, plot.bottom() + 3);
        for (const Label& label : l.LeftLabels)
            painter.drawText(label.Rect, Qt::AlignRight | Qt::AlignVCenter, label.Text);
        for (const Label& label : l.BottomLabels)
            painter.drawText(label.Rect, Qt::AlignHCenter, label.Text);
    }

    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(0, height() - margin - fm.height(), width(), fm.height()), Qt::AlignHCenter,
                     m_bottomCaption);
}
