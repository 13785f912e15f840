#include "canvas/Regionselectioncore.h"

#include "platform/Components.h"
#include "platform/Dialogs.h"
#include "platform/MessageFormat.h"
#include "platform/Numbers.h"
#include "platform/Widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

const QString TFormRegionSelection::Inclusion = QStringLiteral("Inclusion");
const QString TFormRegionSelection::Exclusion = QStringLiteral("Exclusion");
const QString TFormRegionSelection::TestArea = QStringLiteral("TestArea");

namespace {

// Defaults of a text that is no whole number.
constexpr int kInclusionDefault = 20;
constexpr int kOtherDefault = 2;
// The track bar's designed smallest position (zoom 10^-0.8).
constexpr int kSmallestZoomPosition = -80;

template <class T> T* Add(QWidget* form, VclClass cls, T* widget, const char* name)
{
    return ComponentList::Of(form).add(cls, widget, QString::fromUtf8(name));
}

QLabel* Label(QWidget* form, QWidget* parent, const char* name, const char* caption)
{
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setTextFormat(Qt::PlainText);
    return Add(form, VclClass::Label, label, name);
}

QLineEdit* Edit(QWidget* form, QWidget* parent, const char* name, const char* text)
{
    auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
    edit->setMaximumWidth(64);
    return Add(form, VclClass::Edit, edit, name);
}

QCheckBox* CheckBox(QWidget* form, QWidget* parent, const char* name, const char* caption)
{
    return Add(form, VclClass::CheckBox, new QCheckBox(QString::fromUtf8(caption), parent), name);
}

ColorBox* Colours(QWidget* form, QWidget* parent, const char* name, TColor colour)
{
    auto* box = Add(form, VclClass::ColorBox, new ColorBox(parent), name);
    box->setSelected(colour);
    return box;
}

QPushButton* Button(QWidget* form, QWidget* parent, const char* name, const char* caption)
{
    auto* button = Add(form, VclClass::BitBtn, new QPushButton(QString::fromUtf8(caption), parent), name);
    // Enter in an edit reshapes a region; it must not close the dialog.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Appends the id unless the list has it already.
void AddOnce(std::vector<int>& ids, int id)
{
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
}

TArrMyPoint CornerPoints(const RegionCorners& c)
{
    return {MakeMyPoint(c.Left, c.Top), MakeMyPoint(c.Right, c.Top), MakeMyPoint(c.Right, c.Bottom),
            MakeMyPoint(c.Left, c.Bottom)};
}

}  // namespace

TFormRegionSelection::TFormRegionSelection(QWidget* owner) : QDialog(owner)
{
    BuildForm();
    SetUpCanvas();
    ConnectHandlers();
    ZoomFactor = 1.0;
    SquareResizing = false;
}

TFormRegionSelection::~TFormRegionSelection()
{
    TimerRefresh->stop();
    // The canvas outlives this part of the form; its events must no longer reach it.
    MyCADSelection->OnShapeMouseDragged = nullptr;
    MyCADSelection->OnShapeMouseResized = nullptr;
    MyCADSelection->OnShapeMouseResizing = nullptr;
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->removeEventFilter(this);
    MyCADSelection->removeEventFilter(this);
    MyCADSelection->OnShapeMouseDragging = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The form

void TFormRegionSelection::BuildForm()
{
    setObjectName(QStringLiteral("FormRegionSelection"));
    setWindowTitle(QStringLiteral("Bereichsauswahl"));
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);
    setMinimumSize(450, 450);
    resize(526, 450);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    form->addLayout(middle, 1);

    ScrollBoxDraw = Add(this, VclClass::ScrollBox, new QScrollArea(this), "ScrollBoxDraw");
    ScrollBoxDraw->setWidgetResizable(false);
    ScrollBoxDraw->setBackgroundRole(QPalette::Dark);
    middle->addWidget(ScrollBoxDraw, 1);

    PanelRight = Add(this, VclClass::Panel, new Panel(this), "PanelRight");
    PanelRight->setFixedWidth(220);
    middle->addWidget(PanelRight);
    auto* right = new QVBoxLayout(PanelRight);
    right->setContentsMargins(6, 6, 6, 6);
    auto* g = new QGridLayout;
    g->setVerticalSpacing(3);
    right->addLayout(g);
    int row = 0;
    const auto separator = [&] {
        auto* line = new QFrame(PanelRight);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        g->addWidget(line, row++, 0, 1, 4);
    };

    CheckBoxInclusion = CheckBox(this, PanelRight, "CheckBoxInclusion", "Einschluß verwenden");
    g->addWidget(CheckBoxInclusion, row++, 0, 1, 4);
    LabelInclDiameter = Label(this, PanelRight, "LabelInclDiameter", "Durchmesser");
    EditInclDiameter = Edit(this, PanelRight, "EditInclDiameter", "100");
    g->addWidget(LabelInclDiameter, row, 0, 1, 3);
    g->addWidget(EditInclDiameter, row++, 3);
    LabelInclCenterX = Label(this, PanelRight, "LabelInclCenterX", "Mittelpunkt x-Koord.");
    EditInclCenterX = Edit(this, PanelRight, "EditInclCenterX", "200");
    g->addWidget(LabelInclCenterX, row, 0, 1, 3);
    g->addWidget(EditInclCenterX, row++, 3);
    LabelInclCenterY = Label(this, PanelRight, "LabelInclCenterY", "Mittelpunkt y-Koord.");
    EditInclCenterY = Edit(this, PanelRight, "EditInclCenterY", "200");
    g->addWidget(LabelInclCenterY, row, 0, 1, 3);
    g->addWidget(EditInclCenterY, row++, 3);
    ColorBoxInclusion = Colours(this, PanelRight, "ColorBoxInclusion", clLime);
    g->addWidget(ColorBoxInclusion, row++, 0, 1, 4);
    separator();

    const auto pair = [&](QLabel*& l1, QLineEdit*& e1, const char* ln1, const char* en1, const char* c1,
                          const char* t1, QLabel*& l2, QLineEdit*& e2, const char* ln2, const char* en2,
                          const char* c2, const char* t2) {
        l1 = Label(this, PanelRight, ln1, c1);
        e1 = Edit(this, PanelRight, en1, t1);
        l2 = Label(this, PanelRight, ln2, c2);
        e2 = Edit(this, PanelRight, en2, t2);
        g->addWidget(l1, row, 0);
        g->addWidget(e1, row, 1);
        g->addWidget(l2, row, 2);
        g->addWidget(e2, row++, 3);
    };
    CheckBoxExclusion = CheckBox(this, PanelRight, "CheckBoxExclusion", "Ausschluß verwenden");
    g->addWidget(CheckBoxExclusion, row++, 0, 1, 4);
    pair(LabelExclLeft, EditExclLeft, "LabelExclLeft", "EditExclLeft", "Links", "5", LabelExclRight, EditExclRight,
         "LabelExclRight", "EditExclRight", "Rechts", "5");
    pair(LabelExclTop, EditExclTop, "LabelExclTop", "EditExclTop", "Oben", "5", LabelExclBottom, EditExclBottom,
         "LabelExclBottom", "EditExclBottom", "Unten", "5");
    ColorBoxExclusion = Colours(this, PanelRight, "ColorBoxExclusion", clRed);
    g->addWidget(ColorBoxExclusion, row++, 0, 1, 4);
    separator();

    CheckBoxTestArea = CheckBox(this, PanelRight, "CheckBoxTestArea", "Testbereich definieren");
    g->addWidget(CheckBoxTestArea, row++, 0, 1, 4);
    pair(LabelTestAreaLeft, EditTestAreaLeft, "LabelTestAreaLeft", "EditTestAreaLeft", "Links", "5",
         LabelTestAreaTop, EditTestAreaTop, "LabelTestAreaTop", "EditTestAreaTop", "Oben", "5");
    pair(LabelTestAreaWidth, EditTestAreaWidth, "LabelTestAreaWidth", "EditTestAreaWidth", "Breite", "50",
         LabelTestAreaHeight, EditTestAreaHeight, "LabelTestAreaHeight", "EditTestAreaHeight", "Höhe", "50");
    ColorBoxTestArea = Colours(this, PanelRight, "ColorBoxTestArea", clYellow);
    g->addWidget(ColorBoxTestArea, row++, 0, 1, 4);
    separator();

    LabelZoom = Label(this, PanelRight, "LabelZoom", "Zoom");
    g->addWidget(LabelZoom, row++, 0, 1, 4);
    TrackBarZoom = Add(this, VclClass::TrackBar, new QSlider(Qt::Horizontal, PanelRight), "TrackBarZoom");
    TrackBarZoom->setRange(kSmallestZoomPosition, 80);
    TrackBarZoom->setValue(0);
    TrackBarZoom->setTickInterval(10);
    TrackBarZoom->setTickPosition(QSlider::TicksBelow);
    g->addWidget(TrackBarZoom, row++, 0, 1, 4);
    right->addStretch(1);

    PanelRightBottom = Add(this, VclClass::Panel, new Panel(PanelRight), "PanelRightBottom");
    auto* buttons = new QHBoxLayout(PanelRightBottom);
    buttons->setContentsMargins(0, 0, 0, 0);
    BitBtnOk = Button(this, PanelRightBottom, "BitBtnOk", "OK");
    BitBtn1 = Button(this, PanelRightBottom, "BitBtn1", "Abbrechen");
    buttons->addWidget(BitBtnOk);
    buttons->addWidget(BitBtn1);
    right->addWidget(PanelRightBottom);

    StatusBar1 = Add(this, VclClass::StatusBar, new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    m_statusText = new QLabel(StatusBar1);
    m_statusText->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(m_statusText, 1);
    form->addWidget(StatusBar1);

    TimerRefresh = Add(this, VclClass::Timer, new QTimer(this), "TimerRefresh");
    TimerRefresh->setInterval(50);
    TimerRefresh->setSingleShot(true);

    LabelWholeNumber = Label(this, this, "LabelWholeNumber", "Bitte eine ganze Zahl von %s bis %s eingeben.");
    LabelWholeNumber->hide();
}

void TFormRegionSelection::SetUpCanvas()
{
    MyCADSelection = new TMyCAD(ScrollBoxDraw);
    MyCADSelection->setObjectName(QStringLiteral("MyCADSelection"));
    ScrollBoxDraw->setWidget(MyCADSelection);
    // Shown once a picture is loaded.
    MyCADSelection->hide();
    TMyCAD& cad = *MyCADSelection;
    cad.setCursor(Qt::CrossCursor);
    cad.SetBkBitmapMode(Stretch);
    TBrush clear;
    clear.Style = bsClear;
    cad.SetBrush(clear);
    cad.SetColorOfBackGround(clWhite);
    // Set here, not left to the shared default: the marks are grey in this dialog.
    cad.SetColorOfHot(clGray);
    cad.DragMode = dgBoth;
    cad.DragTrace = true;
    TGridObject grid;
    grid.GridColor = clGray;
    grid.GridWidth = grid.GridHeight = 20.0;
    grid.GridPenSize = 1;
    grid.GridShow = false;   // snapping still follows the grid
    cad.SetGridOperation(grid);
    cad.ResizeEnable = true;
    cad.RotateEnable = true;
    cad.SetRotateConstraintDegree(0);
    cad.Snap = true;
    cad.SetShapeTool(SpSelecting);
    cad.ReturnToSelecting = true;
    cad.SetTheUNIT(pixel);
    cad.XYMode = Mode0;
    cad.SetRatio(1.0);
    cad.SetZoom(1.0);
    cad.SetOperateAllLayer(true);
    cad.SetArrowStyle(ANone);
    cad.SetArrowAngle(10);
    cad.SetArrowLength(30);
    cad.MouseEffect = true;
    cad.LinklineAroundShape = true;
    cad.SetControlSize(0, 0);
}

void TFormRegionSelection::ConnectHandlers()
{
    TMyCAD& cad = *MyCADSelection;
    cad.OnShapeMouseResizing = [this](TMyShape* s, QPoint from, QPoint& to) {
        MyCADSelectionShapeMouseResizing(s, from, to);
    };
    cad.OnShapeMouseResized = [this](TMyShape* s, QPoint from, QPoint& to) {
        MyCADSelectionShapeMouseResized(s, from, to);
    };
    // A move keeps every selected region within the picture, while the mouse moves and where it ends.
    cad.OnShapeMouseDragging = [this](TMyShape*, QPoint from, QPoint& to) {
        MoveRange x{}, y{};
        SelectionMoveRange(x, y);
        // A region that stands outside already may stay where it is.
        const auto held = [z = ZoomFactor](int d, const MoveRange& r) {
            const double lo = std::ceil(std::min(r.Lo, 0.0) * z), hi = std::floor(std::max(r.Hi, 0.0) * z);
            return lo > hi ? 0 : int(std::clamp<double>(d, lo, hi));
        };
        to = from + QPoint(held(to.x() - from.x(), x), held(to.y() - from.y(), y));
    };
    cad.OnShapeMouseDragged = [this](TMyShape* s, QPoint from, QPoint& to) {
        MoveRange x{}, y{};
        SelectionMoveRange(x, y);
        const auto back = [z = ZoomFactor](const MoveRange& r) {
            if (r.Lo > r.Hi)
                return 0;
            return r.Lo > 0 ? int(std::ceil(r.Lo * z)) : r.Hi < 0 ? int(std::floor(r.Hi * z)) : 0;
        };
        to += QPoint(back(x), back(y));
        // A move takes every selected shape along: each gets its edits refreshed.
        for (TMyShape* moved : MyCADSelection->Selection())
            AddOnce(m_movedShapes, moved->Id());
        MyCADSelectionShapeMouseResized(s, from, to);
    };

    connect(CheckBoxInclusion, &QCheckBox::toggled, this, &TFormRegionSelection::CheckBoxInclusionClick);
    connect(CheckBoxExclusion, &QCheckBox::toggled, this, &TFormRegionSelection::CheckBoxExclusionClick);
    connect(CheckBoxTestArea, &QCheckBox::toggled, this, &TFormRegionSelection::CheckBoxTestAreaClick);
    connect(ColorBoxInclusion, &ColorBox::selectedChanged, this, &TFormRegionSelection::ColorBoxInclusionChange);
    connect(ColorBoxExclusion, &ColorBox::selectedChanged, this, &TFormRegionSelection::ColorBoxExclusionChange);
    connect(ColorBoxTestArea, &ColorBox::selectedChanged, this, &TFormRegionSelection::ColorBoxTestAreaChange);
    connect(TrackBarZoom, &QSlider::valueChanged, this, &TFormRegionSelection::TrackBarZoomChange);
    connect(TimerRefresh, &QTimer::timeout, this, &TFormRegionSelection::TimerRefreshTimer);
    connect(BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    for (QLineEdit* edit : {EditInclDiameter, EditInclCenterX, EditInclCenterY, EditExclLeft, EditExclRight,
                            EditExclTop, EditExclBottom, EditTestAreaLeft, EditTestAreaTop, EditTestAreaWidth,
                            EditTestAreaHeight})
        edit->installEventFilter(this);
    MyCADSelection->installEventFilter(this);
}

bool TFormRegionSelection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == MyCADSelection && event->type() == QEvent::MouseButtonPress)
        SelectRegionUnderPointer(static_cast<QMouseEvent*>(event));
    if (watched == MyCADSelection
        && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)
        && ClampMouse(static_cast<QMouseEvent*>(event)))
        return true;
    const QString region = RegionOfEdit(watched);
    if (!region.isEmpty()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (region == Inclusion)
                EditInclKeyDown(key);
            else if (region == Exclusion)
                EditExclKeyDown(key);
            else
                EditTestKeyDown(key);
        } else if (event->type() == QEvent::FocusOut) {
            if (region == Inclusion)
                EditInclExit();
            else if (region == Exclusion)
                EditExclExit();
            else
                EditTestExit();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormRegionSelection::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
    FitZoomRangeToPicture();
}

void TFormRegionSelection::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (isVisible())
        FitZoomRangeToPicture();
}

void TFormRegionSelection::SelectRegionUnderPointer(const QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ShiftModifier))
        return;
    TMyCAD& cad = *MyCADSelection;
    const QPoint p = event->position().toPoint();
    for (TMyShape* s : cad.Selection())
        if (s->HotPointAt(p) >= 0)
            return;
    TMyShape* inner = nullptr;
    double innerArea = 0;
    for (const QString& name : {Inclusion, TestArea, Exclusion}) {
        TMyShape* s = RegionShape(name);
        if (!s || !s->Visible() || !s->ContainsPoint(p))
            continue;
        const double area = double(s->GetWidth()) * s->GetHeight();
        if (!inner || area < innerArea) {
            inner = s;
            innerArea = area;
        }
    }
    const std::vector<TMyShape*>& selected = cad.Selection();
    if (!inner || std::find(selected.begin(), selected.end(), inner) != selected.end())
        return;
    cad.ClearSelection();
    cad.SelectShape(inner);
}

void TFormRegionSelection::FormShow()
{
    // Qt paints every widget double-buffered; nothing to switch on.
}

QString TFormRegionSelection::StatusText() const
{
    return m_statusText->text();
}

// ---------------------------------------------------------------------------------------------------
// Regions, edits and shapes

QString TFormRegionSelection::RegionOfEdit(const QObject* edit) const
{
    if (edit == EditInclDiameter || edit == EditInclCenterX || edit == EditInclCenterY)
        return Inclusion;
    if (edit == EditExclLeft || edit == EditExclRight || edit == EditExclTop || edit == EditExclBottom)
        return Exclusion;
    if (edit == EditTestAreaLeft || edit == EditTestAreaTop || edit == EditTestAreaWidth || edit == EditTestAreaHeight)
        return TestArea;
    return {};
}

QCheckBox* TFormRegionSelection::RegionCheckBox(const QString& name) const
{
    return name == Inclusion ? CheckBoxInclusion : name == Exclusion ? CheckBoxExclusion : CheckBoxTestArea;
}

ColorBox* TFormRegionSelection::RegionColorBox(const QString& name) const
{
    return name == Inclusion ? ColorBoxInclusion : name == Exclusion ? ColorBoxExclusion : ColorBoxTestArea;
}

TMyShape* TFormRegionSelection::RegionShape(const QString& name) const
{
    return MyCADSelection->FindShapeByName(name);
}

int TFormRegionSelection::EditNumber(const QString& text, int defaultValue)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::clamp(value, -EditLimit, EditLimit) : defaultValue;
}

std::vector<QLineEdit*> TFormRegionSelection::RegionEdits(const QString& name) const
{
    if (name == Inclusion)
        return {EditInclDiameter, EditInclCenterX, EditInclCenterY};
    if (name == Exclusion)
        return {EditExclLeft, EditExclRight, EditExclTop, EditExclBottom};
    return {EditTestAreaLeft, EditTestAreaTop, EditTestAreaWidth, EditTestAreaHeight};
}

TFormRegionSelection::EditRange TFormRegionSelection::AllowedRange(const QLineEdit* edit) const
{
    const int W = PictureWidth, H = PictureHeight;
    if (W <= 0 || H <= 0)
        return {-EditLimit, EditLimit};
    // The region's other edit of the pair, when it holds a number it may hold on its own; else its
    // smallest value.
    const auto other = [](const QLineEdit* e, int smallest, int largest) {
        bool ok = false;
        const int v = e->text().trimmed().toInt(&ok, 10);
        return ok && v >= smallest && v <= largest ? v : smallest;
    };
    if (edit == EditInclDiameter)
        return {2, 2 * std::max(W, H)};
    if (edit == EditInclCenterX)
        return {0, W - 1};
    if (edit == EditInclCenterY)
        return {0, H - 1};
    const std::pair<const QLineEdit*, const QLineEdit*> margins[] = {
        {EditExclLeft, EditExclRight}, {EditExclRight, EditExclLeft}, {EditExclTop, EditExclBottom},
        {EditExclBottom, EditExclTop}};
    for (const auto& [e, partner] : margins)
        if (edit == e) {
            const int size = (e == EditExclLeft || e == EditExclRight) ? W : H;
            return {0, size - 1 - other(partner, 0, size - 1)};
        }
    const std::pair<const QLineEdit*, const QLineEdit*> test[] = {
        {EditTestAreaLeft, EditTestAreaWidth}, {EditTestAreaWidth, EditTestAreaLeft},
        {EditTestAreaTop, EditTestAreaHeight}, {EditTestAreaHeight, EditTestAreaTop}};
    for (const auto& [e, partner] : test)
        if (edit == e) {
            const int size = (e == EditTestAreaLeft || e == EditTestAreaWidth) ? W : H;
            return {1, size - 1 - other(partner, 1, size - 2)};
        }
    return {-EditLimit, EditLimit};
}

bool TFormRegionSelection::EditIsValid(const QLineEdit* edit) const
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok, 10);
    const EditRange range = AllowedRange(edit);
    return ok && v >= range.Min && v <= range.Max;
}

QString TFormRegionSelection::InvalidEditText(const QLineEdit* edit) const
{
    const EditRange range = AllowedRange(edit);
    return FormatMessage(LabelWholeNumber->text(), {QString::number(range.Min), QString::number(range.Max)});
}

QLineEdit* TFormRegionSelection::MarkRegionEdits(const QString& name, bool showTip)
{
    QLineEdit* first = nullptr;
    for (QLineEdit* edit : RegionEdits(name)) {
        const bool valid = EditIsValid(edit);
        QPalette marked = palette();
        if (!valid)
            marked.setColor(QPalette::Base, QColor(255, 200, 200));
        edit->setPalette(marked);
        edit->setToolTip(valid ? QString() : InvalidEditText(edit));
        if (!valid && !first)
            first = edit;
    }
    if (first && showTip && first->isVisible())
        QToolTip::showText(first->mapToGlobal(QPoint(0, first->height())), first->toolTip(), first);
    return first;
}

RegionCorners TFormRegionSelection::CornersFromEdits(const QString& name, double zoom) const
{
    const auto z = [zoom](int v) { return TruncToInt(v * zoom); };
    if (name == Inclusion) {
        const int d = EditNumber(EditInclDiameter->text(), kInclusionDefault);
        const int cx = EditNumber(EditInclCenterX->text(), kInclusionDefault);
        const int cy = EditNumber(EditInclCenterY->text(), kInclusionDefault);
        const int r = d / 2;   // trunc(d x 0.5)
        return {z(cx - r), z(cy - r), z(cx + r), z(cy + r)};
    }
    if (name == Exclusion) {
        const int left = EditNumber(EditExclLeft->text(), kOtherDefault);
        const int top = EditNumber(EditExclTop->text(), kOtherDefault);
        const int right = PictureWidth - EditNumber(EditExclRight->text(), kOtherDefault);
        const int bottom = PictureHeight - EditNumber(EditExclBottom->text(), kOtherDefault);
        return {z(left), z(top), z(right), z(bottom)};
    }
    const int left = z(EditNumber(EditTestAreaLeft->text(), kOtherDefault));
    const int top = z(EditNumber(EditTestAreaTop->text(), kOtherDefault));
    const int width = z(EditNumber(EditTestAreaWidth->text(), kOtherDefault));
    const int height = z(EditNumber(EditTestAreaHeight->text(), kOtherDefault));
    return {left, top, left + width, top + height};
}

void TFormRegionSelection::RegionCheckBoxClick(const QString& name)
{
    TMyCAD& cad = *MyCADSelection;
    if (RegionCheckBox(name)->isChecked()) {
        // AddShape divides by the canvas zoom: the corners are zoomed first.
        const RegionCorners c = CornersFromEdits(name, ZoomFactor);
        TPen pen = cad.Pen();
        pen.Color = RegionColorBox(name)->selected();
        cad.SetPen(pen);
        cad.AddShape(&cad, name == Inclusion ? SpEllipse : SpRectangle, name, CornerPoints(c), 0, QString());
        if (name == Inclusion)
            if (auto* circle = dynamic_cast<TMyRectangle*>(RegionShape(name)))
                circle->SetShowSideHot(false);
    } else if (TMyShape* shape = RegionShape(name)) {
        cad.DeleteShape(shape->Id(), true);
    }
    cad.update();
}

void TFormRegionSelection::CheckBoxInclusionClick() { RegionCheckBoxClick(Inclusion); }
void TFormRegionSelection::CheckBoxExclusionClick() { RegionCheckBoxClick(Exclusion); }
void TFormRegionSelection::CheckBoxTestAreaClick() { RegionCheckBoxClick(TestArea); }

void TFormRegionSelection::ToggleRegionCheckBoxes()
{
    QCheckBox* const boxes[] = {CheckBoxExclusion, CheckBoxInclusion, CheckBoxTestArea};
    bool states[3];
    for (int i = 0; i < 3; ++i)
        states[i] = boxes[i]->isChecked();
    for (QCheckBox* box : boxes)
        box->setChecked(true);
    for (int i = 0; i < 3; ++i)
        boxes[i]->setChecked(states[i]);
    for (const QString& name : {Inclusion, Exclusion, TestArea})
        MarkRegionEdits(name, false);
}

void TFormRegionSelection::SetShapeColour(const QString& name, TColor colour)
{
    if (TMyShape* shape = RegionShape(name)) {
        TPen pen = shape->Pen();
        pen.Color = colour;
        shape->SetPen(pen);
    }
    MyCADSelection->update();
}

void TFormRegionSelection::ApplyShapeColours()
{
    SetShapeColour(Exclusion, ColorBoxExclusion->selected());
    SetShapeColour(Inclusion, ColorBoxInclusion->selected());
    SetShapeColour(TestArea, ColorBoxTestArea->selected());
}

void TFormRegionSelection::ColorBoxInclusionChange() { SetShapeColour(Inclusion, ColorBoxInclusion->selected()); }
void TFormRegionSelection::ColorBoxExclusionChange() { SetShapeColour(Exclusion, ColorBoxExclusion->selected()); }
void TFormRegionSelection::ColorBoxTestAreaChange() { SetShapeColour(TestArea, ColorBoxTestArea->selected()); }

void TFormRegionSelection::UpdateShapeFromEdits(const QString& name)
{
    // Edits that hold no allowed number are marked and leave the shape as it is.
    const bool allowed = !MarkRegionEdits(name, true);
    if (TMyShape* shape = RegionShape(name); shape && allowed) {
        // Stored points are picture pixels: no zoom here.
        const TArrMyPoint corners = CornerPoints(CornersFromEdits(name, 1.0));
        for (int i = 0; i < 4; ++i)
            shape->SetPoint(i, corners[i]);
    }
    MyCADSelection->update();
}

void TFormRegionSelection::EditInclKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        UpdateShapeFromEdits(Inclusion);
}
void TFormRegionSelection::EditExclKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        UpdateShapeFromEdits(Exclusion);
}
void TFormRegionSelection::EditTestKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        UpdateShapeFromEdits(TestArea);
}
void TFormRegionSelection::EditInclExit() { UpdateShapeFromEdits(Inclusion); }
void TFormRegionSelection::EditExclExit() { UpdateShapeFromEdits(Exclusion); }
void TFormRegionSelection::EditTestExit() { UpdateShapeFromEdits(TestArea); }

// ---------------------------------------------------------------------------------------------------
// Picture and zoom

bool TFormRegionSelection::LoadPicture(const QByteArray& stream)
{
    QImage bitmap;
    if (!bitmap.loadFromData(stream, "BMP") || bitmap.isNull()) {
        PictureWidth = PictureHeight = 0;
        MyCADSelection->SetBkBitmap(QImage());
        MyCADSelection->SetControlSize(0, 0);
        MyCADSelection->hide();
        m_statusText->clear();
        Dialogs::ShowMessage(QString::fromUtf8("Das Bild für die Bereichsauswahl kann nicht gelesen werden."));
        return false;
    }
    MyCADSelection->SetControlSize(bitmap.width(), bitmap.height());
    PictureWidth = bitmap.width();
    PictureHeight = bitmap.height();
    MyCADSelection->show();
    MyCADSelection->SetBkBitmap(bitmap);
    TrackBarZoomChange();
    if (isVisible())
        FitZoomRangeToPicture();
    return true;
}

void TFormRegionSelection::FitZoomRangeToPicture()
{
    if (PictureWidth <= 0 || PictureHeight <= 0)
        return;
    const QSize area = ScrollBoxDraw->maximumViewportSize();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const double fit = std::min(double(area.width()) / PictureWidth, double(area.height()) / PictureHeight);
    // The position whose zoom 10^(position / 100) is at most the fitting one (never past 10^-4), or the
    // designed -80 where that shows the picture whole already.
    const int position = std::max(int(std::floor(100.0 * std::log10(fit) - 1e-9)), -400);
    TrackBarZoom->setMinimum(std::min(position, kSmallestZoomPosition));
}

void TFormRegionSelection::TrackBarZoomChange()
{
    ZoomFactor = std::pow(10.0, TrackBarZoom->value() * 0.01);
    MyCADSelection->SetZoom(ZoomFactor);
    MyCADSelection->SetControlSize(TruncToInt(PictureWidth * ZoomFactor), TruncToInt(PictureHeight * ZoomFactor));
    m_statusText->setText(QStringLiteral("Zoom ") + FloatToStrFixed(ZoomFactor * 100.0, 18, 1) + u'%');
}

// ---------------------------------------------------------------------------------------------------
// Mouse editing of the regions

void TFormRegionSelection::KeepSquare(QPoint fromPoint, QPoint& toPoint, int hotPoint)
{
    const int dx = toPoint.x() - fromPoint.x();
    const int dy = toPoint.y() - fromPoint.y();
    const int d = std::abs(dx) > std::abs(dy) ? dx : dy;
    if (hotPoint == 0 || hotPoint == 2)
        toPoint = QPoint(fromPoint.x() + d, fromPoint.y() + d);
    else if (dy < 0)
        toPoint = QPoint(fromPoint.x() + std::abs(d), fromPoint.y() - std::abs(d));
    else
        toPoint = QPoint(fromPoint.x() - std::abs(d), fromPoint.y() + std::abs(d));
}

void TFormRegionSelection::MyCADSelectionShapeMouseResizing(TMyShape* shape, QPoint fromPoint, QPoint& toPoint)
{
    if (!shape || shape->Name() != Inclusion)
        return;
    SquareResizing = true;
    KeepSquare(fromPoint, toPoint, shape->GrabbedHotPoint());
}

void TFormRegionSelection::MyCADSelectionShapeMouseResized(TMyShape* shape, QPoint fromPoint, QPoint& toPoint)
{
    if (!shape)
        return;
    LastShapeId = shape->Id();
    AddOnce(m_movedShapes, LastShapeId);
    if (shape->Name() == Inclusion && SquareResizing) {
        KeepSquare(fromPoint, toPoint, shape->GrabbedHotPoint());
        SquareResizing = false;
    }
    TimerRefresh->start();
}

void TFormRegionSelection::SelectionMoveRange(MoveRange& x, MoveRange& y) const
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    x = {-inf, inf};
    y = {-inf, inf};
    if (PictureWidth <= 0 || PictureHeight <= 0)
        return;
    const double W = PictureWidth, H = PictureHeight;
    for (TMyShape* s : MyCADSelection->Selection()) {
        const TMyPoint tl = s->GetTopLeft(), br = s->GetBottomRight();
        // How far the shape may go each way: the circle's centre stays on the picture, the frames
        // within it (the test area one pixel inside its border).
        double left, right, up, down;
        if (s->Name() == Inclusion) {
            const double cx = (double(tl.X) + br.X) / 2, cy = (double(tl.Y) + br.Y) / 2;
            left = -cx, right = W - 1 - cx, up = -cy, down = H - 1 - cy;
        } else if (s->Name() == Exclusion || s->Name() == TestArea) {
            const double in = s->Name() == TestArea ? 1.0 : 0.0;
            left = in - tl.X, right = W - in - br.X, up = in - tl.Y, down = H - in - br.Y;
        } else {
            continue;
        }
        x = {std::max(x.Lo, left), std::min(x.Hi, right)};
        y = {std::max(y.Lo, up), std::min(y.Hi, down)};
    }
}

bool TFormRegionSelection::ClampMouse(QMouseEvent* event)
{
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!release && event->buttons() == Qt::NoButton)
        return false;
    TMyCAD& cad = *MyCADSelection;
    const QPoint p = event->position().toPoint();
    const QPoint held(std::clamp(p.x(), 0, cad.width()), std::clamp(p.y(), 0, cad.height()));
    if (held == p)
        return false;
    if (release)
        cad.MouseUp(event->button(), event->modifiers(), held.x(), held.y());
    else
        cad.MouseMove(event->modifiers(), held.x(), held.y());
    return true;
}

void TFormRegionSelection::KeepShapeInPicture(TMyShape* shape)
{
    if (PictureWidth <= 0 || PictureHeight <= 0)
        return;
    const double W = PictureWidth, H = PictureHeight;
    const TMyPoint tl = shape->GetTopLeft(), br = shape->GetBottomRight();
    double l = tl.X, t = tl.Y, r = br.X, b = br.Y;
    if (shape->Name() == Inclusion) {
        const double d = std::clamp(double(Rnd(r - l)), 2.0, 2.0 * std::max(W, H));
        const double cx = std::clamp((l + r) / 2, 0.0, W - 1), cy = std::clamp((t + b) / 2, 0.0, H - 1);
        l = cx - d / 2, r = cx + d / 2, t = cy - d / 2, b = cy + d / 2;
    } else if (shape->Name() == Exclusion || shape->Name() == TestArea) {
        // The test area keeps a pixel from the picture's edges where the picture has room for that
        // (three pixels or more), the exclusion frame none.
        const double in = shape->Name() == TestArea ? 1.0 : 0.0;
        const double inX = W >= 2 * in + 1 ? in : 0.0, inY = H >= 2 * in + 1 ? in : 0.0;
        l = std::clamp(l, inX, W - inX - 1);
        r = std::clamp(r, l + 1, W - inX);
        t = std::clamp(t, inY, H - inY - 1);
        b = std::clamp(b, t + 1, H - inY);
    } else {
        return;
    }
    const TArrMyPoint corners = {MakeMyPoint(l, t), MakeMyPoint(r, t), MakeMyPoint(r, b), MakeMyPoint(l, b)};
    if (MakeMyPoint(l, t) == tl && MakeMyPoint(r, b) == br)
        return;
    for (int i = 0; i < 4; ++i)
        shape->SetPoint(i, corners[i]);
}

void TFormRegionSelection::WriteEditsFromShape(TMyShape* shape)
{
    const QString name = shape->Name();
    const auto text = [](double v) { return QString::number(TruncToInt(v)); };
    if (name == Inclusion) {
        const TMyPoint c = shape->GetCenter();
        // The width is a whole number; written as one, it reads back as the same diameter.
        EditInclDiameter->setText(QString::number(Rnd(shape->GetWidth())));
        EditInclCenterX->setText(text(c.X + 0.5));
        EditInclCenterY->setText(text(c.Y + 0.5));
    } else if (name == Exclusion) {
        const TMyPoint tl = shape->GetTopLeft(), br = shape->GetBottomRight();
        EditExclLeft->setText(text(tl.X));
        EditExclRight->setText(text(PictureWidth - double(br.X)));
        EditExclTop->setText(text(tl.Y));
        EditExclBottom->setText(text(PictureHeight - double(br.Y)));
    } else if (name == TestArea) {
        const int w = TruncToInt(shape->GetWidth()), h = TruncToInt(shape->GetHeight());
        const TMyPoint c = shape->GetCenter();
        EditTestAreaLeft->setText(text(c.X - (w / 2)));
        EditTestAreaWidth->setText(QString::number(w));
        EditTestAreaTop->setText(text(c.Y - (h / 2)));
        EditTestAreaHeight->setText(QString::number(h));
    }
}

void TFormRegionSelection::TimerRefreshTimer()
{
    TimerRefresh->stop();
    std::vector<int> ids;
    ids.swap(m_movedShapes);
    AddOnce(ids, LastShapeId);
    for (int id : ids)
        if (TMyShape* shape = MyCADSelection->FindShapeById(id)) {
            KeepShapeInPicture(shape);
            WriteEditsFromShape(shape);
            MarkRegionEdits(shape->Name(), false);
        }
    MyCADSelection->update();
}

void TFormRegionSelection::done(int result)
{
    // A gesture that ended just before OK still reaches the edits.
    if (TimerRefresh->isActive())
        TimerRefreshTimer();
    if (result == QDialog::Accepted) {
        for (const QString& name : {Inclusion, Exclusion, TestArea}) {
            if (QLineEdit* edit = MarkRegionEdits(name, false)) {
                Dialogs::ShowMessage(InvalidEditText(edit));
                edit->setFocus();
                edit->selectAll();
                return;
            }
        }
    }
    QDialog::done(result);
}
