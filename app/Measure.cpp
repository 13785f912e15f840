#include "app/Measure.h"

#include "analysis/Pvimage.h"
#include "app/DlgLaenge.h"
#include "app/FormParts.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/Widgets.h"
#include "settings/Options.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

TFormMeasure* FormMeasure = nullptr;

namespace {

// A number with two decimals, the locale's separator and no group separator ("#####0.00").
QString TwoDecimals(double value)
{
    return FloatToStrFixed(value, 18, 2);
}

// The measured scale in pixels per unit, kept to its precision: a scale of 1e-4 pixels per nm or
// 0.13636 pixels per µm must not become "0.00" or "0.14".
QString ScaleText(double pixelsPerUnit)
{
    return FloatToStrSignificant(pixelsPerUnit, TFormMeasure::ScaleDigits);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// MeasureImage

MeasureImage::MeasureImage(TFormMeasure* form, QWidget* parent) : QLabel(parent), m_form(form)
{
    setCursor(Qt::CrossCursor);
    setMouseTracking(false);
}

void MeasureImage::paintEvent(QPaintEvent* event)
{
    const QImage& bitmap = m_form->Bitmap;
    if (bitmap.isNull())
        return;
    QPainter painter(this);
    // The picture pixels under the exposed rectangle, each drawn as a block of the zoom's size.
    const double f = m_form->ZoomPercent / 100.0;
    const QRect exposed = event->rect();
    const auto first = [f](int at, int limit) { return std::clamp(int(std::floor(at / f)), 0, limit); };
    const auto last = [f](int at, int limit) { return std::clamp(int(std::ceil((double(at) + 1) / f)), 0, limit); };
    const int left = first(exposed.left(), bitmap.width());
    const int top = first(exposed.top(), bitmap.height());
    const int right = last(exposed.right(), bitmap.width());
    const int bottom = last(exposed.bottom(), bitmap.height());
    if (right > left && bottom > top) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(left * f, top * f, (right - left) * f, (bottom - top) * f), bitmap,
                          QRect(left, top, right - left, bottom - top));
    }
    if (!m_form->LineVisible())
        return;
    // The line over the picture, inverting what lies below it.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLine(QPointF(m_form->x0 * f, m_form->y0 * f), QPointF(m_form->x1 * f, m_form->y1 * f));
}

void MeasureImage::mousePressEvent(QMouseEvent* event)
{
    m_form->ImageMessMouseDown(event->position().toPoint());
}

void MeasureImage::mouseMoveEvent(QMouseEvent* event)
{
    m_form->ImageMessMouseMove(event->buttons(), event->position().toPoint());
}

void MeasureImage::mouseReleaseEvent(QMouseEvent* event)
{
    m_form->ImageMessMouseUp(event->position().toPoint());
}

// ---------------------------------------------------------------------------------------------------------------
// TFormMeasure

TFormMeasure::TFormMeasure(QWidget* parent) : QDialog(parent)
{
    using namespace FormParts;
    setObjectName(QStringLiteral("FormMeasure"));
    setWindowTitle(Text("Maßstab"));
    resize(726, 476);
    setMinimumSize(550, 180);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);

    ScrollBoxImage = Add(this, VclClass::ScrollBox, new QScrollArea(this), "ScrollBoxImage");
    ScrollBoxImage->setFrameShape(QFrame::NoFrame);
    ImageMess = Add(this, VclClass::Image, new MeasureImage(this, ScrollBoxImage), "ImageMess");
    ScrollBoxImage->setWidget(ImageMess);
    ScrollBoxImage->setWidgetResizable(false);
    form->addWidget(ScrollBoxImage, 1);

    Panel1 = Add(this, VclClass::Panel, new Panel(this), "Panel1");
    auto* bottom = new QHBoxLayout(Panel1);
    MemoMeasure = Add(this, VclClass::Memo, new Memo(Panel1), "MemoMeasure");
    MemoMeasure->setReadOnly(true);
    MemoMeasure->setMaximumHeight(80);
    MemoMeasure->setLines({Text("Ziehen Sie mit gedrückter linker Maustaste eine Linie bekannter Länge über das "
                                "Bild und geben Sie danach deren Länge ein.")});
    PanelBottomRight = Add(this, VclClass::Panel, new Panel(Panel1), "PanelBottomRight");
    auto* g = new QGridLayout(PanelBottomRight);
    LabelZoom = Label(this, PanelBottomRight, "LabelZoom", "Zoom");
    ComboBoxZoom = Add(this, VclClass::ComboBox, new QComboBox(PanelBottomRight), "ComboBoxZoom");
    ComboBoxZoom->setEditable(true);
    ComboBoxZoom->addItems({"400%", "200%", "150%", "100%", "75%", "50%", "10%"});
    ComboBoxZoom->setCurrentText(QStringLiteral("100%"));
    LabelMeasureCaption = Label(this, PanelBottomRight, "LabelMeasureCaption", "Maßstab");
    EditMeasure = Edit(this, PanelBottomRight, "EditMeasure", "");
    EditMeasure->setEnabled(false);
    ComboBoxMeasureUnit = Add(this, VclClass::ComboBox, new QComboBox(PanelBottomRight), "ComboBoxMeasureUnit");
    ComboBoxMeasureUnit->addItems(
        {"Pixel/nm", Text("Pixel/µm"), "Pixel/mm", "Pixel/cm", "Pixel/m", "Pixel/km"});
    ComboBoxMeasureUnit->setCurrentIndex(2);
    ComboBoxMeasureUnit->setEnabled(false);
    BitBtnOk = Button(this, PanelBottomRight, "BitBtnOk", "OK");
    BitBtnCancel = Button(this, PanelBottomRight, "BitBtnCancel", "Abbrechen");
    g->addWidget(LabelZoom, 0, 0);
    g->addWidget(ComboBoxZoom, 0, 1);
    g->addWidget(LabelMeasureCaption, 1, 0);
    g->addWidget(EditMeasure, 1, 1);
    g->addWidget(ComboBoxMeasureUnit, 1, 2);
    g->addWidget(BitBtnOk, 2, 1);
    g->addWidget(BitBtnCancel, 2, 2);
    bottom->addWidget(MemoMeasure, 1);
    bottom->addWidget(PanelBottomRight);
    form->addWidget(Panel1);

    StatusBar1 = StatusBar(this, "StatusBar1", {100, 150});
    StatusPanel(StatusBar1, 0)->setText(QStringLiteral("Zoom: 100%"));
    form->addWidget(StatusBar1);

    Timer1 = Add(this, VclClass::Timer, new QTimer(this), "Timer1");
    Timer1->setInterval(50);
    Timer1->setSingleShot(true);

    connect(Timer1, &QTimer::timeout, this, &TFormMeasure::Timer1Timer);
    connect(ComboBoxZoom, &QComboBox::currentTextChanged, this, &TFormMeasure::ComboBoxZoomChange);
    ComboBoxZoom->installEventFilter(this);
    ComboBoxZoom->lineEdit()->installEventFilter(this);
    connect(BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    if (!FormMeasure)
        FormMeasure = this;
}

TFormMeasure::~TFormMeasure()
{
    if (FormMeasure == this)
        FormMeasure = nullptr;
}

bool TFormMeasure::AskScale(const QString& picturePath, QString& measureText, int& unitIndex)
{
    PicturePath = picturePath;
    EditMeasure->setText(measureText);
    ComboBoxMeasureUnit->setCurrentIndex(std::max(0, unitIndex));
    if (Dialogs::Service().execModal(this) != Mr::Ok)
        return false;
    measureText = EditMeasure->text();
    unitIndex = ComboBoxMeasureUnit->currentIndex();
    return true;
}

QString TFormMeasure::StatusPanelText(int panel) const
{
    const QLabel* p = FormParts::StatusPanel(StatusBar1, panel);
    return p ? p->text() : QString();
}

int TFormMeasure::ZoomFromText(const QString& text)
{
    QString t = text.trimmed();
    if (t.endsWith(u'%'))
        t.chop(1);
    bool ok = false;
    const qlonglong zoom = t.toLongLong(&ok);
    if (!ok || zoom == 0)
        return 100;
    return int(std::clamp<qlonglong>(zoom, 1, MaxZoom));
}

void TFormMeasure::FormShow()
{
    Timer1->start();
}

void TFormMeasure::Timer1Timer()
{
    Timer1->stop();
    UnitsPerPixel = 0;
    PreparePicture();
    FormParts::StatusPanel(StatusBar1, 1)->setText(PicturePath);
    Measuring = true;
}

void TFormMeasure::PreparePicture()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_lineStarted = false;
    x1 = y1 = NoEnd;
    Bitmap = QImage();
    if (m_workingBitmap && !m_workingBitmap->isNull()) {
        Bitmap = m_workingBitmap->Picture(QImage::Format_RGB888);
        ImageMess->setVisible(true);
    }
    ImageMess->update();
    ComboBoxZoom->setCurrentText(QStringLiteral("100%"));
    ComboBoxZoomChange();
    QGuiApplication::restoreOverrideCursor();
}

void TFormMeasure::ComboBoxZoomChange()
{
    ZoomPercent = ZoomFromText(ComboBoxZoom->currentText());
    FormParts::StatusPanel(StatusBar1, 0)->setText(QStringLiteral("Zoom: %1%").arg(ZoomPercent));
    ImageMess->setFixedSize(ZoomedSide(Bitmap.width(), ZoomPercent), ZoomedSide(Bitmap.height(), ZoomPercent));
    ImageMess->update();
}

int TFormMeasure::ZoomedSide(int side, int zoomPercent)
{
    return int(std::clamp<qint64>(qint64(side) * zoomPercent / 100, 0, QWIDGETSIZE_MAX));
}

QPoint TFormMeasure::PictureCoordinates(const QPoint& screen) const
{
    const auto picture = [this](int at) { return int(qint64(at) * 100 / ZoomPercent); };
    return QPoint(picture(screen.x()), picture(screen.y()));
}

void TFormMeasure::ImageMessMouseDown(const QPoint& screen)
{
    if (!Measuring || Bitmap.isNull())
        return;
    const QPoint p = PictureCoordinates(screen);
    x0 = p.x();
    y0 = p.y();
    x1 = y1 = NoEnd;
    m_lineStarted = true;
    ImageMess->update();
}

void TFormMeasure::ImageMessMouseMove(Qt::MouseButtons buttons, const QPoint& screen)
{
    if (!Measuring || !m_lineStarted || !(buttons & Qt::LeftButton))
        return;
    const QPoint p = PictureCoordinates(screen);
    if (p.x() == x0 && p.y() == y0)
        return;
    x1 = p.x();
    y1 = p.y();
    ImageMess->update();
}

void TFormMeasure::ImageMessMouseUp(const QPoint& screen)
{
    // A release without a press in this window (the press came before measuring began) measures nothing.
    if (!Measuring || !m_lineStarted)
        return;
    const QPoint p = PictureCoordinates(screen);
    const double d = std::sqrt(double(p.x() - x0) * (p.x() - x0) + double(p.y() - y0) * (p.y() - y0));
    TMeasureDlgForm* dialog = MeasureDlgForm;
    if (dialog) {
        dialog->LabelPixel->setText(TwoDecimals(d));
        dialog->ComboBoxMeasureUnit->setCurrentIndex(ComboBoxMeasureUnit->currentIndex());
        if (Dialogs::Service().execModal(dialog) == Mr::Ok) {
            // The dialog has checked the length; a text that is still no number counts as 0.
            double length = TFormOptions::ParseFloat(dialog->EditLaenge->text(), false);
            if (length == TFormOptions::NoNumber)
                length = 0;
            if (d > 0) {
                UnitsPerPixel = length / d;
                if (UnitsPerPixel > 0) {
                    EditMeasure->setText(ScaleText(1.0 / UnitsPerPixel));
                    ComboBoxMeasureUnit->setCurrentIndex(dialog->ComboBoxMeasureUnit->currentIndex());
                }
            }
        }
    }
    // The line goes; measuring goes on.
    m_lineStarted = false;
    x1 = y1 = NoEnd;
    ImageMess->update();
}

void TFormMeasure::FormClose()
{
    Bitmap = QImage();
    ImageMess->update();
    Measuring = false;
    m_lineStarted = false;
    Timer1->stop();
}

void TFormMeasure::done(int result)
{
    FormClose();
    QDialog::done(result);
}

bool TFormMeasure::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == ComboBoxZoom || watched == ComboBoxZoom->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ComboBoxZoomChange();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormMeasure::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}
