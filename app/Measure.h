#pragma once
// The scale window TFormMeasure: the user draws a line of known length over the picture; the length
// dialog asks that length, and the scale in pixels per unit follows. The line is drawn over the picture
// as an overlay and never changes the picture itself.
#include <QDialog>
#include <QImage>
#include <QLabel>

class QComboBox;
class QLineEdit;
class TWorkingPicture;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QTimer;
class Memo;
class TFormMeasure;

// The picture of the scale window: the working bitmap shown at the zoom, the line drawn over it. Only
// the part that is exposed is drawn, scaled from the bitmap as it is: no zoomed copy is kept.
class MeasureImage : public QLabel {
    Q_OBJECT
public:
    explicit MeasureImage(TFormMeasure* form, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TFormMeasure* m_form;
};

class TFormMeasure : public QDialog {
    Q_OBJECT
public:
    // The largest zoom the window shows; a larger zoom text is taken as this.
    static constexpr int MaxZoom = 1600;
    static constexpr int NoEnd = -999999;
    // The significant digits of a measured scale in EditMeasure.
    static constexpr int ScaleDigits = 6;

    explicit TFormMeasure(QWidget* parent = nullptr);
    ~TFormMeasure() override;

    // The picture to measure on: the main window's working bitmap (not owned; null or empty: none).
    void SetWorkingBitmap(const TWorkingPicture* bitmap) { m_workingBitmap = bitmap; }
    // What the options dialog's scale button does: picture path, scale text and unit index (below 0
    // taken as 0) in, the window shown modally, and on OK the scale text and unit index back. True on OK.
    bool AskScale(const QString& picturePath, QString& measureText, int& unitIndex);

    QString PicturePath;          // shown in status panel 1
    QImage Bitmap;                // copy of the working bitmap while the window is shown
    int ZoomPercent = 100;
    bool Measuring = false;
    int x0 = 0, y0 = 0;           // start of the line (picture pixels)
    int x1 = NoEnd, y1 = NoEnd;   // its last end; x1 = NoEnd: none yet
    double UnitsPerPixel = 0.0;

    QScrollArea* ScrollBoxImage = nullptr;
    MeasureImage* ImageMess = nullptr;
    QWidget* Panel1 = nullptr;
    Memo* MemoMeasure = nullptr;
    QWidget* PanelBottomRight = nullptr;
    QLabel* LabelZoom = nullptr;
    QComboBox* ComboBoxZoom = nullptr;
    QLabel* LabelMeasureCaption = nullptr;
    QLineEdit* EditMeasure = nullptr;
    QComboBox* ComboBoxMeasureUnit = nullptr;
    QPushButton* BitBtnOk = nullptr;
    QPushButton* BitBtnCancel = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;

    QString StatusPanelText(int panel) const;
    // The zoom a text stands for: its integer without a trailing "%" clamped to 1 .. MaxZoom; 100
    // when it is no integer or 0.
    static int ZoomFromText(const QString& text);
    // The size of a picture side at a zoom, computed in 64 bits and clamped to what a widget can be.
    static int ZoomedSide(int side, int zoomPercent);
    // The line's start, its last end, or none: true while a line is being drawn.
    bool LineVisible() const { return m_lineStarted && x1 != NoEnd; }

    void FormShow();
    void Timer1Timer();
    void PreparePicture();
    void ComboBoxZoomChange();
    QPoint PictureCoordinates(const QPoint& screen) const;
    void ImageMessMouseDown(const QPoint& screen);
    void ImageMessMouseMove(Qt::MouseButtons buttons, const QPoint& screen);
    void ImageMessMouseUp(const QPoint& screen);
    void FormClose();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Return or Enter in the zoom box applies the zoom typed there; it does not press OK.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const TWorkingPicture* m_workingBitmap = nullptr;
    bool m_lineStarted = false;
};

extern TFormMeasure* FormMeasure;
