/*
 * Runs the detail view, a modal dialog that shows the analysed picture (original or grey, with or
 * without object outlines) at a chosen zoom, shows an object's measured values in a small grid,
 * and lets the user include, exclude or reset objects by hand. The host builds a
 * TManualSelectionSource with DetailSourceOf and hands it over with SetSource. Execute then calls
 * FormShow, which begins the object edit, prepares the picture, the grid and the status bar, and
 * runs the dialog modally. FormClose then commits or cancels the pending statuses and drops the
 * host's pointers, and on OK the gather callback runs. Draw samples only the part of the picture
 * that is visible and lets the analysis draw outlines on it. While Picture exists, the static
 * TAnalysisImage::DetailPicture names it.
 */
#include "app/Manualselection.h"

#include "analysis/Picturememory.h"

#include "analysis/Analysisdata.h"
#include "analysis/Analysisimage.h"
#include "analysis/Pvimage.h"
#include "analysis/Result.h"
#include "analysis/Resultobject.h"
#include "analysis/Singleresult.h"
#include "app/FormParts.h"
#include "app/Gathering.h"
#include "app/Main.h"
#include "platform/Components.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/ScreenFit.h"
#include "settings/Scale.h"
#include "settings/Vxutil_core.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

TFormManualSelection* FormManualSelection = nullptr;

namespace {

// The value of a key of the feature list on a result object.
double FeatureValueOf(const TResultObject& o, const QString& key)
{
    // Looks the key's written name up in the written feature table, one linear pass per call; a
    // key without a match gives 0.0, which the grid then shows like any measured value.
    const QString name = WrittenNameOf(key);
    for (const ResultFeature& f : WrittenFeatures())
        if (name == QLatin1String(f.Name))
            return f.Value(o);
    return 0.0;
}

// Turns an option colour integer into a QColor through the colour box's own conversion, so the
// legend swatches and grid rows use the same colours as the rest of the program.
QColor Colour(int bgr)
{
    return ColorBox::toQColor(bgr);
}

}  // namespace

TUnitScale UnitScaleOf(const TFormOptions* options)
{
    // Unit and scale come from one ScaleSettings, so they always agree; a null options pointer is
    // passed on to FromOptions unchanged.
    const ScaleSettings scale = ScaleSettings::FromOptions(options);
    TUnitScale u;
    u.Unit = scale.ShortUnit();
    u.Scale = scale.Scale();
    return u;
}

std::vector<TDetailFeature> FeatureListOf(const TFormOptions* options)
{
    std::vector<TDetailFeature> list;
    // One entry for each of the 22 rows of the feature table, in table order, checked or not:
    // ShowObjectInfo computes every feature, and FillGrid shows only the checked ones.
    for (int i = 0; i < 22; ++i) {
        TDetailFeature f;
        f.Key = QString::fromLatin1(FeatureTable[std::size_t(i)].Key);
        f.Dimension = FeatureTable[std::size_t(i)].Dimension;
        // A feature is checked only when the options and their check list exist and the list has
        // an item i; with null options all 22 entries come out unchecked.
        f.Checked = options && options->CheckListResults && i < options->CheckListResults->count()
                    && options->CheckListResults->checked(i);
        list.push_back(f);
    }
    return list;
}

TManualSelectionSource DetailSourceOf(TAnalysisImage* analysis, const QByteArray* leftPicture,
                                      const QByteArray* greyPicture, const QString& thresholdText,
                                      const QString& languageFile, const TFormOptions* options)
{
    // Bundles the pointers and texts the dialog reads. The pointers stay owned by the caller, and
    // FormClose clears them again. Without options the picture path and colours keep their
    // defaults, but the unit and feature list are still built.
    TManualSelectionSource s;
    s.Analysis = analysis;
    s.LeftPicture = leftPicture;
    s.GreyPicture = greyPicture;
    s.ThresholdText = thresholdText;
    s.LanguageFile = languageFile;
    if (options) {
        s.PicturePath = options->PicturePath;
        s.Colours = options->Colours;
    }
    s.Unit = UnitScaleOf(options);
    s.Features = FeatureListOf(options);
    return s;
}

// ---------------------------------------------------------------------------------------------------

TFormManualSelection::TFormManualSelection(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormManualSelection"));
    BuildForm();
    InfoPinned = false;
}

TFormManualSelection::~TFormManualSelection()
{
    // ReleasePicture runs first so that DetailPicture never names a freed picture; the global is
    // cleared only while it names this dialog.
    ReleasePicture();
    if (FormManualSelection == this)
        FormManualSelection = nullptr;
}

void TFormManualSelection::BuildForm()
{
    using namespace FormParts;
    const auto panel = [this](QWidget* parent, const char* name) {
        // Every panel goes through FormParts::Add with the Panel class and its object name, the
        // same way as the other controls here.
        return Add(this, VclClass::Panel, new Panel(parent), name);
    };

    setWindowTitle(Text("Detailansicht"));
    // The designed size; ScreenFit keeps at least 580 x 580, and SizePanelForGrid may widen the
    // dialog later.
    resize(657, 602);
    ScreenFit::SetLeastSize(this, QSize(580, 580));

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    form->addLayout(top, 1);

    ScrollBox1 = Add(this, VclClass::ScrollBox, new QScrollArea(this), "ScrollBox1");
    // Not resizable: ApplyZoom gives the image a fixed size, so the scroll area shows scroll bars
    // for zoomed pictures instead of squeezing them.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setBackgroundRole(QPalette::Dark);
    QPalette silver = ScrollBox1->palette();
    silver.setColor(QPalette::Dark, QColor(192, 192, 192));
    silver.setColor(QPalette::Window, QColor(192, 192, 192));
    ScrollBox1->setPalette(silver);
    ImageManuell = Add(this, VclClass::Image, new ImageView, "ImageManuell");
    ImageManuell->SetStretch(true);
    // A 1 x 1 placeholder until ApplyZoom sets the zoomed size of a prepared picture.
    ImageManuell->resize(1, 1);
    ScrollBox1->setWidget(ImageManuell);
    top->addWidget(ScrollBox1, 1);

    PanelRight = panel(this, "PanelRight");
    // The designed width; it is raised once the controls exist and again by SizePanelForGrid when
    // the view opens.
    PanelRight->setFixedWidth(235);
    top->addWidget(PanelRight);
    auto* right = new QVBoxLayout(PanelRight);
    right->setContentsMargins(6, 6, 6, 6);

    PanelControl = panel(PanelRight, "PanelControl");
    auto* control = new QVBoxLayout(PanelControl);
    control->setContentsMargins(0, 0, 0, 0);
    auto* zoomRow = new QHBoxLayout;
    LabelZoom = Label(this, PanelControl, "LabelZoom", "Zoom [%]");
    CBZoom = Add(this, VclClass::ComboBox, new QComboBox(PanelControl), "CBZoom");
    CBZoom->setEditable(true);
    CBZoom->addItems({Text("25"), Text("50"), Text("75"), Text("100"), Text("150"), Text("200"), Text("400")});
    CBZoom->setCurrentText(Text("100"));
    // Typed values are not added to the list; ZoomPercentOf reads and clamps whatever text stands
    // in the box.
    CBZoom->setInsertPolicy(QComboBox::NoInsert);
    BitBtnFit = Button(this, PanelControl, "BitBtnFit", "Anpassen");
    zoomRow->addWidget(LabelZoom);
    zoomRow->addWidget(CBZoom, 1);
    zoomRow->addWidget(BitBtnFit);
    control->addLayout(zoomRow);

    RadioGroupView = Add(this, VclClass::RadioGroup, new RadioGroup(PanelControl), "RadioGroupView");
    RadioGroupView->setTitle(Text("Ansicht"));
    RadioGroupView->setItems({Text("Originalbild mit markierten Objekten"), Text("Originalbild ohne Markierung"),
                              Text("Graubild mit markierten Objekten"), Text("Graubild ohne Markierung")});
    RadioGroupView->setItemIndex(0);
    control->addWidget(RadioGroupView);

    RadioGroupObject = Add(this, VclClass::RadioGroup, new RadioGroup(PanelControl), "RadioGroupObject");
    RadioGroupObject->setTitle(Text("Objekt"));
    RadioGroupObject->setItems({Text("Info"), Text("Einschluss / Ausschluss"), Text("Reset Status")});
    RadioGroupObject->setItemIndex(0);
    control->addWidget(RadioGroupObject);
    // The controls scroll where the screen is too low for them; the buttons below stay in view.
    auto* controls = new QWidget;
    controls->setObjectName(QStringLiteral("PanelRightControls"));
    auto* scrolled = new QVBoxLayout(controls);
    scrolled->setContentsMargins(0, 0, 0, 0);
    // The grid and the colour legend are also added to this scrolled column below; the button row
    // is added to the panel outside it.
    auto* scroll = new QScrollArea(PanelRight);
    scroll->setObjectName(QStringLiteral("ScrollBoxRight"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(controls);
    right->addWidget(scroll, 1);
    scrolled->addWidget(PanelControl);

    ManualDrawGrid = Add(this, VclClass::DrawGrid, new QTableWidget(PanelRight), "ManualDrawGrid");
    ManualDrawGrid->setColumnCount(3);
    ManualDrawGrid->setRowCount(1);
    ManualDrawGrid->horizontalHeader()->hide();
    ManualDrawGrid->verticalHeader()->hide();
    // Rows of 16 pixels, the same height as the main window's grids.
    ManualDrawGrid->verticalHeader()->setDefaultSectionSize(16);
    ManualDrawGrid->verticalHeader()->setMinimumSectionSize(16);
    ManualDrawGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ManualDrawGrid->setSelectionMode(QAbstractItemView::NoSelection);
    ManualDrawGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ManualDrawGrid->setShowGrid(false);
    ManualDrawGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ManualDrawGrid->setFocusPolicy(Qt::NoFocus);
    scrolled->addWidget(ManualDrawGrid, 1);

    GroupBoxColor = Add(this, VclClass::GroupBox, new QGroupBox(Text("Farben"), PanelRight), "GroupBoxColor");
    auto* colours = new QGridLayout(GroupBoxColor);
    colours->setVerticalSpacing(2);
    // Puts an 18 x 14 colour swatch in column 0 and its caption in column 1 of the given legend
    // row; FormShow colours the swatches.
    const auto legend = [&](Panel*& p, const char* name, const char* labelName, const char* caption, int row) {
        p = panel(GroupBoxColor, name);
        p->setFixedSize(18, 14);
        colours->addWidget(p, row, 0);
        colours->addWidget(Label(this, GroupBoxColor, labelName, caption), row, 1);
    };
    legend(PanelButtonFarbeFound, "PanelButtonFarbeFound", "LabelFarbeFound", "Einschluss Analyse", 0);
    legend(PanelButtonFarbeManualIncl, "PanelButtonFarbeManualIncl", "LabelFarbeManualIncl", "Manueller Einschluss", 1);
    legend(PanelButtonFarbeExclAna, "PanelButtonFarbeExclAna", "LabelFarbeExclAna", "Ausschluss Analyse", 2);
    legend(PanelButtonFarbeManualExcl, "PanelButtonFarbeManualExcl", "LabelFarbeManualExcl", "Manueller Ausschluss", 3);
    legend(PanelButtonFarbeKreis, "PanelButtonFarbeKreis", "LabelFarbeKreis", "Rand Analysebereich", 4);
    legend(PanelColorShape, "PanelColorShape", "LabelColorShape", "Auswahlrahmen", 5);
    colours->setColumnStretch(1, 1);
    scrolled->addWidget(GroupBoxColor);

    auto* buttons = new QHBoxLayout;
    ButtonReset = Add(this, VclClass::Button, new QPushButton(Text("Reset"), PanelRight), "ButtonReset");
    BitBtnOk = Button(this, PanelRight, "BitBtnOk", "OK");
    BitBtnCancel = Button(this, PanelRight, "BitBtnCancel", "Abbrechen");
    BitBtnOk->setDefault(true);
    buttons->addWidget(ButtonReset);
    buttons->addWidget(BitBtnOk);
    buttons->addWidget(BitBtnCancel);
    right->addLayout(buttons);

    StatusBar1 = Add(this, VclClass::StatusBar, new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    // Status panels: file name, file date, file size and threshold text, as FormShow fills them;
    // only the last one stretches.
    const int widths[4] = {200, 150, 100, 150};
    for (int i = 0; i < 4; ++i) {
        StatusPanels[size_t(i)] = new QLabel(StatusBar1);
        StatusPanels[size_t(i)]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[size_t(i)]->setTextFormat(Qt::PlainText);
        StatusPanels[size_t(i)]->setFixedWidth(widths[i]);
        StatusBar1->addWidget(StatusPanels[size_t(i)], i == 3 ? 1 : 0);
    }
    form->addWidget(StatusBar1);
    // At least the designed width, wide enough for the longest view caption.
    PanelRight->setFixedWidth(std::max(235, PanelRight->sizeHint().width()));

    // The image and the viewport are watched for resize and move, which trigger a redraw; the
    // combo box and its line edit are watched for Return.
    ImageManuell->installEventFilter(this);
    ScrollBox1->viewport()->installEventFilter(this);
    CBZoom->installEventFilter(this);
    CBZoom->lineEdit()->installEventFilter(this);
    // Fires on every typed character, so a partly typed value such as the "1" of "150" is applied
    // as its own value, clamped to the zoom range.
    connect(CBZoom, &QComboBox::currentTextChanged, this, [this] { CBZoomChange(); });
    connect(BitBtnFit, &QPushButton::clicked, this, [this] { ButtonFitClick(); });
    connect(RadioGroupView, &RadioGroup::itemIndexChanged, this, [this] { RadioGroupViewClick(); });
    connect(RadioGroupObject, &RadioGroup::itemIndexChanged, this, [this] { RadioGroupObjectClick(); });
    connect(ButtonReset, &QPushButton::clicked, this, [this] { ButtonResetClick(); });
    // The modal result of these buttons is what Execute passes on to FormClose and compares with
    // Mr::Ok.
    connect(BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Only the coordinates reach the handlers: every mouse button and every modifier acts the same
    // way.
    connect(ImageManuell, &ImageView::mousePressed, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { ImageManuellMouseDown(x, y); });
    connect(ImageManuell, &ImageView::mouseMoved, this,
            [this](Qt::KeyboardModifiers, int x, int y) { ImageManuellMouseMove(x, y); });
    connect(ImageManuell, &ImageView::mouseReleased, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { ImageManuellMouseUp(x, y); });
}

void TFormManualSelection::SetSource(const TManualSelectionSource& source)
{
    // Must come before Execute; a copy is kept, but the pointers in it stay the caller's and must
    // live until the dialog closes.
    m_source = source;
}

int TFormManualSelection::ZoomPercentOf(const QString& text)
{
    bool ok = false;
    // Whole numbers only, after trimming: "150" gives 150, "12.5" or "abc" fails and gives 100,
    // and a value past the range is clamped to MinZoomPercent or MaxZoomPercent.
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok)
        return 100;
    return int(std::clamp<qlonglong>(n, MinZoomPercent, MaxZoomPercent));
}

// --- showing and closing ----------------------------------------------------------------------------

int TFormManualSelection::Execute()
{
    // Order matters: FormShow begins the edit before the modal loop, FormClose ends it after the
    // loop, and the gather callback runs only on OK and only when one is set.
    FormShow();
    const int result = Dialogs::Service().execModal(this);
    FormClose(result);
    if (result == Mr::Ok && m_gather)
        m_gather();
    return result;
}

void TFormManualSelection::FormShow()
{
    // Per-showing state is cleared, so nothing pinned or hovered carries over from an earlier
    // showing.
    InfoObject = nullptr;
    HoverObject = nullptr;
    InfoPinned = false;
    m_pressedOnPicture = false;
    RadioGroupObject->setItemIndex(0);

    // The edit begins only when there is a single result. m_editing records that it began, so
    // FormClose commits or cancels it exactly once.
    if (m_source.Analysis && m_source.Analysis->SingleResult) {
        m_source.Analysis->BeginObjectEdit();
        m_editing = true;
    }
    // Also copies each object's Status into PendingStatus; all clicks change PendingStatus only.
    PreparePicture();

    // The information grid: one header row without text.
    ReadDisplayNames();
    SizePanelForGrid();
    m_gridValid = false;
    InfoRows.clear();
    auto header = std::make_unique<TDetailGridRow>();
    header->IsHeader = true;
    InfoRows.push_back(std::move(header));
    ManualDrawGrid->setRowCount(1);
    PaintGrid();

    const TFormOptions::TColours& k = m_source.Colours;
    PanelButtonFarbeFound->setColor(Colour(k.ColorAutoIncl));
    PanelButtonFarbeManualIncl->setColor(Colour(k.ColorManualIncl));
    PanelButtonFarbeManualExcl->setColor(Colour(k.ColorManualExcl));
    PanelButtonFarbeKreis->setColor(Colour(k.ColorExcl));
    PanelButtonFarbeExclAna->setColor(Colour(k.ColorAutoExcl));
    PanelColorShape->setColor(Colour(k.ColorShape));

    QString date, size;
    // Fills the four status panels from the picture file and the analysis' threshold text.
    TFormOptions::GetFileDateAndSize(m_source.PicturePath, date, size);
    StatusPanels[0]->setText(QFileInfo(m_source.PicturePath).fileName());
    StatusPanels[1]->setText(date);
    StatusPanels[2]->setText(size);
    StatusPanels[3]->setText(m_source.ThresholdText);
    // Drawn again after the panel and the window may have changed size, since the visible part
    // depends on them.
    Draw();
}

void TFormManualSelection::FormClose(int modalResult)
{
    TAnalysisImage* analysis = m_source.Analysis;
    if (analysis && analysis->SingleResult) {
        // On OK every pending status becomes the real one, except Information, which only marks
        // the pinned object while the view is open.
        if (modalResult == Mr::Ok)
            for (auto& r : analysis->SingleResult->ResultObjects)
                if (r->PendingStatus != ResultObjectStatus::Information)
                    r->Status = r->PendingStatus;
        // The pinned object is put back through the analysis, on OK as well as on Cancel.
        if (InfoObject)
            analysis->SetObjectStatus(InfoObject, ResultObjectStatus::Restore, 0);
        if (m_editing) {
            // Ends the edit begun in FormShow: commit on OK, cancel otherwise.
            if (modalResult == Mr::Ok)
                analysis->CommitObjectEdit();
            else
                analysis->CancelObjectEdit();
        }
    }
    m_editing = false;
    m_gridValid = false;
    InfoObject = nullptr;
    InfoPinned = false;
    HoverObject = nullptr;
    ReleasePicture();
    InfoRows.clear();
    // The analysis and the streams belong to the host and may go before the next showing.
    m_source.Analysis = nullptr;
    m_source.LeftPicture = nullptr;
    m_source.GreyPicture = nullptr;
    m_source.LeftStream = nullptr;
    m_source.GreyStream = nullptr;
}

QImage TFormManualSelection::RenderPicture()
{
    // While the view is open, the whole picture is drawn at full size, copied, and then the
    // visible part is drawn again so the view looks as before.
    if (m_editing) {   // while the view is open, its picture as it is, whole
        Draw(true);
        QImage picture = ImageManuell->Bitmap().copy();
        Draw();
        PictureMemory::Require(picture);
        return picture;
    }
    // Outside an edit the picture is prepared whole just for this call and released at once; an
    // empty image comes back when nothing could be prepared.
    if (!PreparePicture(true))
        return {};
    QImage picture = ImageManuell->Bitmap();
    ReleasePicture();
    return picture;
}

bool TFormManualSelection::PreparePicture(bool whole)
{
    // Releases first, so that DetailPicture never names a picture that a failed preparation leaves
    // behind.
    ReleasePicture();
    TAnalysisImage* analysis = m_source.Analysis;
    const QSize size = SourceSize();
    // False without an analysis, without a single result, or when neither the left stream nor the
    // left BMP bytes give a size.
    if (!analysis || !analysis->SingleResult || size.isEmpty())
        return false;
    // The hourglass until the picture is drawn, whichever way this ends.
    struct HourGlass {
        // The cursor is restored by the destructor on every return, including when an exception
        // leaves this function.
        HourGlass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
        ~HourGlass() { QGuiApplication::restoreOverrideCursor(); }
    } busy;
    // The view's bitmap is made from the source's pictures by Draw, at the size shown.
    Picture = std::make_unique<TPVImage>(ImageManuell, 1, size);
    TAnalysisImage::DetailPicture = Picture.get();
    // The pending statuses start equal to the real ones; only FormClose on OK writes them back.
    for (auto& r : analysis->SingleResult->ResultObjects)
        r->PendingStatus = r->Status;
    // The zoom is applied before drawing, because Draw samples for the view's zoomed size and its
    // visible part.
    ApplyZoom();
    Draw(whole);
    return !Picture->LoadFailed;
}

void TFormManualSelection::ReleasePicture()
{
    // DetailPicture is cleared only while it names this dialog's picture.
    if (Picture && TAnalysisImage::DetailPicture == Picture.get())
        TAnalysisImage::DetailPicture = nullptr;
    Picture.reset();
    ImageManuell->SetBitmap(QImage());
    ImageManuell->SetPartOrigin(std::nullopt);
}

// --- drawing and zoom -------------------------------------------------------------------------------

bool TFormManualSelection::MarkedView() const
{
    // Views 0 and 2 (original and grey with marked objects) are the only ones that show outlines
    // and accept object clicks.
    const int mode = RadioGroupView->itemIndex();
    return mode == 0 || mode == 2;
}

void TFormManualSelection::Draw(bool whole)
{
    // The guard stops recursion: setting the bitmap can resize or move the view, and the event
    // filter would then call Draw again. The rollback resets the flag even when an exception is
    // thrown.
    if (!Picture || Picture->LoadFailed || m_drawing)
        return;
    const QScopedValueRollback<bool> drawing(m_drawing, true);
    const QSize picture(Picture->Width, Picture->Height);
    // Whole: the entire picture at 1:1. Otherwise only the visible part at view size: for example,
    // a 2000 x 1500 picture at 50 % gives a 1000 x 750 view, and with a 600 x 400 viewport at the
    // top left only that 600 x 400 part is sampled.
    Picture->Sampling = whole ? TViewSampling::Of(picture, picture, QRect(QPoint(0, 0), picture))
                              : TViewSampling::Of(picture, ImageManuell->size(), VisiblePart());
    const int mode = RadioGroupView->itemIndex();
    // Views 2 and 3 ask for the grey picture; when it gives nothing, the original is shown
    // instead.
    QImage bitmap = SampleSource(mode == 2 || mode == 3, Picture->Sampling);
    if (bitmap.isNull())
        bitmap = SampleSource(false, Picture->Sampling);
    ImageManuell->SetBitmap(bitmap);
    // The view learns where the sampled part lies, so it is painted at its place inside the
    // scrolled image.
    ImageManuell->SetPartOrigin(whole ? QPoint(0, 0) : Picture->Sampling.Origin);
    // The analysis draws the outlines on the picture after its bitmap is set, only in marked
    // views, and never on an empty bitmap.
    if (MarkedView() && m_source.Analysis && !bitmap.isNull())
        m_source.Analysis->DrawObjectOutlines(Picture.get());
    ImageManuell->update();
}

QSize TFormManualSelection::SourceSize() const
{
    // The stream's size is preferred; otherwise the size in the BMP bytes is used, and an empty
    // size means nothing can be shown.
    if (m_source.LeftStream && !m_source.LeftStream->isEmpty())
        return m_source.LeftStream->Size();
    return m_source.LeftPicture ? BmpPictureSize(*m_source.LeftPicture) : QSize();
}

QImage TFormManualSelection::SampleSource(bool grey, const TViewSampling& sampling) const
{
    // For each plane the stream is used when it holds data, then the raw BMP bytes; with neither,
    // a null image comes back and Draw falls back to the original.
    const TPictureStream* stream = grey ? m_source.GreyStream : m_source.LeftStream;
    if (stream && !stream->isEmpty())
        return stream->Sample(sampling);
    const QByteArray* bytes = grey ? m_source.GreyPicture : m_source.LeftPicture;
    return bytes ? SampleBmp(*bytes, sampling) : QImage();
}

QRect TFormManualSelection::VisiblePart() const
{
    // The image's position is minus the scroll offset: scrolled to (300, 200) with a 600 x 400
    // viewport this gives (300, 200, 600, 400), clipped to the image, so a small image yields just
    // itself.
    return QRect(-ImageManuell->pos(), ScrollBox1->viewport()->size()) & ImageManuell->rect();
}

bool TFormManualSelection::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Return or Enter in the zoom box applies the zoom typed there; it does not press OK.
    if ((watched == CBZoom || watched == CBZoom->lineEdit()) && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CBZoomChange();
            return true;
        }
    }
    // What the scroll box shows changed: the part is made again.
    if (Picture && !m_drawing && (type == QEvent::Resize || type == QEvent::Move)
        && (watched == ImageManuell || watched == ScrollBox1->viewport()))
        Draw();
    return QDialog::eventFilter(watched, event);
}

void TFormManualSelection::ApplyZoom()
{
    // Zoom is stored even without a picture, because PictureX and PictureY divide by it.
    Zoom = ZoomPercentOf(CBZoom->currentText()) * 0.01;
    if (!Picture)
        return;
    // Truncated and at least 1 pixel: a 2000 x 1500 picture at 25 % becomes 500 x 375.
    ImageManuell->setFixedSize(std::max(1, TruncToInt(Picture->Width * Zoom)),
                               std::max(1, TruncToInt(Picture->Height * Zoom)));
}

void TFormManualSelection::CBZoomChange()
{
    ApplyZoom();
    Draw();
}

void TFormManualSelection::ButtonFitClick()
{
    if (!Picture || Picture->Width <= 0 || Picture->Height <= 0)
        return;
    // The client area without scroll bars: a fitted picture needs none.
    const QSize client = ScrollBox1->maximumViewportSize();
    const double fx = double(client.width()) / Picture->Width;
    const double fy = double(client.height()) / Picture->Height;
    // For a 600 x 400 client and a 2000 x 1000 picture, fx is 0.3 and fy is 0.4; the smaller one
    // gives 30 %, clamped to the zoom range.
    const int percent = std::clamp(TruncToInt(std::min(fx, fy) * 100.0), MinZoomPercent, MaxZoomPercent);
    CBZoom->setCurrentText(QString::number(percent));
    ApplyZoom();
    Draw();
}

int TFormManualSelection::PictureX(int x) const
{
    // From view to picture coordinates, truncated: at 150 % view x 100 gives picture x 66.
    return TruncToInt(x / Zoom);
}

int TFormManualSelection::PictureY(int y) const
{
    return TruncToInt(y / Zoom);
}

bool TFormManualSelection::OverPicture(int x, int y) const
{
    // The point must lie inside the view and also map inside the picture, since truncation of the
    // zoomed size can leave a pixel's difference at the edge.
    return Picture && x >= 0 && y >= 0 && x < ImageManuell->width() && y < ImageManuell->height()
           && PictureX(x) < Picture->Width && PictureY(y) < Picture->Height;
}

// --- the mouse ---------------------------------------------------------------------------------------

void TFormManualSelection::ImageManuellMouseDown(int x, int y)
{
    // A release counts as a click only when the press was on the picture too.
    m_pressedOnPicture = OverPicture(x, y);
}

void TFormManualSelection::ImageManuellMouseMove(int x, int y)
{
    TAnalysisImage* analysis = m_source.Analysis;
    if (!analysis || !analysis->SingleResult || !Picture)
        return;
    // The hovered object is found in picture coordinates; the hand cursor shows only in marked
    // views, and the grid follows the pointer unless an object is pinned.
    HoverObject = analysis->FindObjectAt(PictureX(x), PictureY(y));
    if (MarkedView())
        ImageManuell->setCursor(HoverObject ? Qt::PointingHandCursor : Qt::ArrowCursor);
    ShowObjectInfo(HoverObject);
}

void TFormManualSelection::ImageManuellMouseUp(int x, int y)
{
    TAnalysisImage* analysis = m_source.Analysis;
    // The press flag is cleared on every release, whatever happens next.
    const bool pressed = std::exchange(m_pressedOnPicture, false);
    if (!pressed || !OverPicture(x, y))
        return;   // a press or release beside the picture does nothing
    if (!analysis || !analysis->SingleResult || !Picture || !MarkedView())
        return;   // a click in a view without marks does nothing
    const int px = PictureX(x), py = PictureY(y);
    HoverObject = analysis->FindObjectAt(px, py);
    TResultObject* object = HoverObject;
    const int mode = RadioGroupObject->itemIndex();

    // Info mode: clicking an auto-included object asks for the Information status, and pins it
    // only when the analysis has granted it. Clicking the pinned object again puts it back, and
    // clicking another object first releases the old one.
    if (mode == 0) {
        if (!object)
            return;
        if (InfoObject && InfoObject != object)
            ReleaseInfoObject(ResultObjectStatus::Restore);
        if (object->PendingStatus == ResultObjectStatus::AutoIncluded) {
            analysis->SetObjectStatus(object, ResultObjectStatus::Information, 0);
            if (object->PendingStatus == ResultObjectStatus::Information) {
                InfoObject = object;
                // The pin is lifted just for this call so the grid shows the clicked object, then
                // set so that hovering does not replace it.
                InfoPinned = false;
                Draw();
                ShowObjectInfo(object);
                InfoPinned = true;
            }
        } else if (object->PendingStatus == ResultObjectStatus::Information) {
            ReleaseInfoObject(ResultObjectStatus::Restore);
        }
        Draw();
        return;
    }

    // Include/exclude: auto-included becomes manually excluded, manually included is restored, and
    // any other status is asked to become manually included.
    int request = ResultObjectStatus::ManualIncluded;
    if (object) {
        if (object->PendingStatus == ResultObjectStatus::AutoIncluded)
            request = ResultObjectStatus::ManualExcluded;
        else if (object->PendingStatus == ResultObjectStatus::ManualIncluded)
            request = ResultObjectStatus::Restore;
    } else if (mode == 1) {
        // A disc of radius 3 in a 7 x 7 region around the click, included by hand.
        auto disc = std::make_unique<TAnalysisData>(7, 7);
        // Centres the 7 x 7 region on the click: a click at picture (50, 40) puts its corner at
        // (47, 37).
        disc->OffsetX = px - 3;
        disc->OffsetY = py - 3;
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j)
                disc->Mask[i][j] = (i - 3) * (i - 3) + (j - 3) * (j - 3) <= 9 ? 1 : 0;
        // The object joins the list as auto-included, with ManualIncluded as its analysis status;
        // SetObjectStatus below then asks for manual inclusion.
        object = analysis->SingleResult->AddResultObject(std::move(disc), ResultObjectStatus::AutoIncluded);
        object->AnalysisStatus = ResultObjectStatus::ManualIncluded;
        object->PendingStatus = object->Status;
        HoverObject = object;
    }
    // Reset mode: every request is a reset; on empty area there is nothing to reset.
    if (mode == 2)
        request = ResultObjectStatus::Restore;
    if (object)
        analysis->SetObjectStatus(object, request, 0);
    // Status changes can change the object list, so the hover and info pointers are checked
    // against it again and the grid is marked for refilling.
    ForgetStaleObjects();
    Draw();
}

// The request differs by caller: Restore after a click, ManualIncluded when the view or object
// mode changes.
void TFormManualSelection::ReleaseInfoObject(int request)
{
    if (InfoObject && m_source.Analysis)
        m_source.Analysis->SetObjectStatus(InfoObject, request, 0);
    InfoObject = nullptr;
    InfoPinned = false;
    ForgetStaleObjects();
}

void TFormManualSelection::ForgetStaleObjects()
{
    // Invalidated on every call, so the next hover refills the grid even over the same object.
    m_gridValid = false;
    const auto inList = [this](const TResultObject* o) {
        if (!o || !m_source.Analysis || !m_source.Analysis->SingleResult)
            return false;
        for (const auto& r : m_source.Analysis->SingleResult->ResultObjects)
            if (r.get() == o)
                return true;
        return false;
    };
    if (!inList(HoverObject))
        HoverObject = nullptr;
    // The info object is dropped when it has left the list or its pending status is no longer
    // Information.
    if (InfoObject && (!inList(InfoObject) || InfoObject->PendingStatus != ResultObjectStatus::Information)) {
        InfoObject = nullptr;
        InfoPinned = false;
    }
}

// --- the controls ------------------------------------------------------------------------------------

void TFormManualSelection::RadioGroupViewClick()
{
    // A change of view releases the pinned object with a ManualIncluded request before redrawing.
    if (InfoObject)
        ReleaseInfoObject(ResultObjectStatus::ManualIncluded);
    Draw();
    const bool marked = MarkedView();
    if (!marked)
        ImageManuell->setCursor(Qt::ArrowCursor);
    // Views without marks take no object clicks: the object modes and Reset are disabled, and the
    // mode returns to Info.
    RadioGroupObject->setEnabled(marked);
    ButtonReset->setEnabled(marked);
    if (!marked)
        RadioGroupObject->setItemIndex(0);
}

void TFormManualSelection::RadioGroupObjectClick()
{
    // Switching to include/exclude releases the pinned object, so it cannot be left in the
    // Information status.
    if (RadioGroupObject->itemIndex() == 1 && InfoObject) {
        ReleaseInfoObject(ResultObjectStatus::ManualIncluded);
        Draw();
    }
}

void TFormManualSelection::ButtonResetClick()
{
    if (!m_source.Analysis || !m_source.Analysis->SingleResult)
        return;
    // Hands the analysis a Restore request without an object; the pointers are then checked again,
    // because the list may have changed.
    m_source.Analysis->SetObjectStatus(nullptr, ResultObjectStatus::Restore, 8);
    ForgetStaleObjects();
    Draw();
}

// --- the information grid ---------------------------------------------------------------------------

void TFormManualSelection::ShowObjectInfo(TResultObject* object)
{
    // A pinned object keeps the grid until it is released.
    if (InfoPinned)
        return;
    if (object && object->IsUserAdded())
        return;   // an object the user added has no measured values
    // The grid is refilled only when the object under the pointer changes, including to or from
    // none.
    if (m_gridValid && m_gridObject == object)
        return;   // the pointer moved within the object whose values the grid shows
    // A scale of zero or less counts as 1, so values stay in pixels. With 10 px/mm an area of 500
    // px² becomes 5 mm² and a length of 50 px becomes 5 mm.
    const double s = m_source.Unit.Scale > 0.0 ? m_source.Unit.Scale : 1.0;
    TResult values;
    if (object && object->Region)
        object->Region->FeretDiameters(90, &object->DiamFeretMin, &object->DiamFeretMax, &object->DiamFeretRatio);
    for (const TDetailFeature& f : m_source.Features) {
        // Without an object every feature gets an empty text, which GridFormat::Value shows as " -
        // ".
        if (!object) {
            values.AddString(f.Key, QString());
            continue;
        }
        double v = FeatureValueOf(*object, f.Key);
        if (f.Dimension == 2)
            v /= s * s;
        else if (f.Dimension == 1)
            v /= s;
        values.AddDouble(f.Key, v);
    }
    for (auto& item : values.Items) {
        // A feature without a name in the language file gets an empty caption.
        item->DisplayName = m_displayNames.value(item->Name);
        item->Decimals = ValueDecimals;
    }
    FillGrid(values);
    m_gridObject = object;
    m_gridValid = true;
}

void TFormManualSelection::ReadDisplayNames()
{
    // Read once per showing: the pointer's moves show the information many times a second.
    m_displayNames.clear();
    for (const TDetailFeature& f : m_source.Features) {
        QString key = f.Key;
        // A key ending in "Unit" loses that suffix before the name is built; a key "Size" reads
        // "FormLanguage.ValueListEditorResultNames.SizeMean".
        if (key.endsWith(QLatin1String("Unit")))
            key.chop(4);
        m_displayNames.insert(f.Key, IniReadString(QStringLiteral("FormLanguage.ValueListEditorResultNames.") + key
                                                       + QStringLiteral("Mean"),
                                                   QStringLiteral("FormLanguage"), m_source.LanguageFile, QString()));
    }
    // The header row's title, read from the main window's section of the language file.
    m_gridCaption = IniReadString(QStringLiteral("FormMain.ResObjectsSingle.Caption"), QStringLiteral("FormMain"),
                                  m_source.LanguageFile, QString());
}

void TFormManualSelection::FillGrid(const TResult& values)
{
    int checked = 0;
    for (const TDetailFeature& f : m_source.Features)
        checked += f.Checked ? 1 : 0;
    // One header row plus one row per checked feature; the rows are made anew on every fill.
    ManualDrawGrid->setRowCount(checked + 1);
    InfoRows.clear();
    for (int i = 0; i < checked + 1; ++i)
        InfoRows.push_back(std::make_unique<TDetailGridRow>());
    // Designed widths are 4, 2 and 1 parts of a seventh of the viewport: at 210 pixels the base is
    // 30, giving 120, 60 and 30. FitGrid then fits them to the texts.
    const int base = TruncToInt(ManualDrawGrid->viewport()->width() / 7.0);
    ManualDrawGrid->setColumnWidth(0, 4 * base);
    ManualDrawGrid->setColumnWidth(1, 2 * base);
    ManualDrawGrid->setColumnWidth(2, base);

    InfoRows[0]->IsHeader = true;
    InfoRows[0]->Caption = m_gridCaption;
    const QString& u = m_source.Unit.Unit;
    // The row index advances only for checked features found in the values; a checked feature
    // without an item leaves its row empty at the end.
    int row = 0;
    for (const TDetailFeature& f : m_source.Features) {
        if (!f.Checked)
            continue;
        const TResultItem* item = values.FindItem(f.Key);
        if (!item)
            continue;
        TDetailGridRow& r = *InfoRows[size_t(++row)];
        r.Caption = item->DisplayName;
        r.ValueText = GridFormat::Value(item->Text, item->Value, item->Decimals);
        if (f.Dimension == 2)
            r.UnitText = u == QLatin1String("px") ? u : u + QString(QChar(0x00B2));
        else if (f.Dimension == 1)
            r.UnitText = u;
    }
    // Painted before fitting, because FitGrid sets tool tips on the cells that PaintGrid creates.
    PaintGrid();
    FitGrid();
}

int TFormManualSelection::GridCellMargin() const
{
    // The text margin on both sides of a cell, taken from the style's focus frame margin.
    return 2 * (ManualDrawGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ManualDrawGrid) + 1);
}

void TFormManualSelection::SizePanelForGrid()
{
    // The panel takes its width as the view opens, from what its grid can show: the caption of every
    // feature shown, the widest value the grid writes and the units. Nothing beside the picture moves
    // while the pointer passes from object to object.
    const int margin = GridCellMargin();
    const QFontMetrics metrics(ManualDrawGrid->font());
    int caption = 0;
    for (const TDetailFeature& f : m_source.Features)
        if (f.Checked)
            caption = std::max(caption, metrics.horizontalAdvance(m_displayNames.value(f.Key)) + margin);
    // The grid writes five significant digits, in the exponent form beyond them and below 0.01.
    int value = 0;
    // Three probes for the widest text: a large negative value in exponent form, a value below
    // 0.01 in exponent form, and the longest fixed form, with five digits before the separator.
    for (const double v : {-1.2345678e+100, 0.00123456, -99999.9})
        value = std::max(value,
                         metrics.horizontalAdvance(GridFormat::Value(QStringLiteral("0"), v, ValueDecimals)) + margin);
    const QString& u = m_source.Unit.Unit;
    // The wider of the plain and the squared unit, since either may be shown.
    const int unit = std::max(metrics.horizontalAdvance(u), metrics.horizontalAdvance(u + QChar(0x00B2))) + margin;
    // The room the grid's columns get at a client width (as FillGrid and FitGrid share it out): the
    // value and unit columns at least their designed parts, the captions the rest.
    // (FillGrid takes its base from the viewport before the scroll bar shows.)
    const int bar = ManualDrawGrid->verticalScrollBar()->sizeHint().width();
    int client = caption + value + unit;
    // Grows the client width until the captions fit beside the value and unit columns. With
    // caption 150, value 70, unit 30 and a bar of 15, the client goes 250, 261, 267, 270 and stops
    // with 150 left for the captions. The base grows with the client, so it converges; 32 rounds
    // is the limit.
    for (int i = 0; i < 32; ++i) {
        const int base = TruncToInt((client + bar) / 7.0);
        const int lack = caption - (client - std::max(2 * base, value) - std::max(base, unit));
        if (lack <= 0)
            break;
        client += lack;
    }
    const QMargins panel = PanelRight->layout() ? PanelRight->layout()->contentsMargins() : QMargins();
    // (and a few pixels for the style's own edges around the grid's viewport)
    const int wanted = client + bar + 2 * ManualDrawGrid->frameWidth() + panel.left() + panel.right() + 8;
    // At least the designed width, and what its controls need (the view captions in the language).
    const int least = std::max({235, PanelControl->sizeHint().width() + panel.left() + panel.right(),
                                GroupBoxColor->sizeHint().width() + panel.left() + panel.right()});
    // The picture keeps some room beside it: the view widens for the panel as far as its screen goes.
    constexpr int picture = 280;
    // When the panel plus 280 pixels for the picture does not fit, the dialog widens up to the
    // screen's available width minus 16, never becoming narrower than it is.
    if (wanted + picture > width()) {
        const QScreen* screen = this->screen();
        const int most = screen ? screen->availableGeometry().width() - 16 : width();
        resize(std::clamp(wanted + picture, width(), std::max(width(), most)), height());
    }
    // The panel takes its wanted width, but leaves the picture 280 pixels while that stays above
    // the least width.
    PanelRight->setFixedWidth(std::clamp(wanted, least, std::max(least, width() - picture)));
}

void TFormManualSelection::FitGrid()
{
    // Each column as wide as its texts (a cell's text has a margin on either side), in the width the
    // panel took as the view opened; the captions give way last, their whole text in the row's tool tip.
    const int margin = GridCellMargin();
    const QFontMetrics metrics(ManualDrawGrid->font());
    std::array<int, 3> need{};
    // Header rows are skipped: their title runs across the row and needs no column width.
    for (int n = 0; n < ManualDrawGrid->rowCount(); ++n) {
        const TDetailGridRow* row = size_t(n) < InfoRows.size() ? InfoRows[size_t(n)].get() : nullptr;
        if (!row || row->IsHeader)
            continue;
        const QString texts[3] = {row->Caption, row->ValueText, row->UnitText};
        for (std::size_t c = 0; c < 3; ++c)
            if (!texts[c].isEmpty())
                need[c] = std::max(need[c], metrics.horizontalAdvance(texts[c]) + margin);
        // The row's whole text for its tool tip, such as "Size: 12.50 mm²", so a caption cut by
        // the column stays readable.
        const QString tip = row->Caption + QStringLiteral(": ") + row->ValueText
                            + (row->UnitText.isEmpty() ? QString() : u' ' + row->UnitText);
        for (int col = 0; col < 3; ++col)
            if (QTableWidgetItem* cell = ManualDrawGrid->item(n, col))
                cell->setToolTip(tip);
    }
    QScrollBar* bar = ManualDrawGrid->verticalScrollBar();
    // The scroll bar may come only once the rows are laid out: its room is kept.
    const int client = ManualDrawGrid->viewport()->width() - (bar->isVisible() ? 0 : bar->sizeHint().width());
    const std::array<int, 3> designed = {ManualDrawGrid->columnWidth(0), ManualDrawGrid->columnWidth(1),
                                         ManualDrawGrid->columnWidth(2)};
    std::array<int, 3> widths{};
    for (std::size_t c = 0; c < 3; ++c)
        widths[c] = std::max(designed[c], need[c]);
    // The room beyond the texts stays with the captions; where there is too little, they give it.
    widths[0] = std::max(1, client - widths[1] - widths[2]);
    for (int c = 0; c < 3; ++c)
        ManualDrawGrid->setColumnWidth(c, std::max(widths[std::size_t(c)], 1));
}

void TFormManualSelection::PaintGrid()
{
    // Every cell item is made anew on each call, replacing the one the grid held.
    QFont bold = ManualDrawGrid->font();
    bold.setBold(true);
    int lastHeader = 0;
    for (int n = 0; n < ManualDrawGrid->rowCount(); ++n) {
        const TDetailGridRow* row = size_t(n) < InfoRows.size() ? InfoRows[size_t(n)].get() : nullptr;
        for (int col = 0; col < 3; ++col) {
            auto* cell = new QTableWidgetItem;
            if (row) {
                if (row->IsHeader) {
                    lastHeader = n;
                    cell->setBackground(Colour(row->HeaderBackground));
                    if (col == 0) {
                        cell->setText(row->Caption);
                        cell->setForeground(Colour(row->HeaderText));
                        cell->setFont(bold);
                    }
                } else {
                    // Rows alternate counting from the last header: the first row below a header
                    // is odd and takes the odd colours.
                    const bool odd = (n - lastHeader) % 2 != 0;
                    cell->setBackground(Colour(odd ? row->OddBackground : row->EvenBackground));
                    cell->setForeground(Colour(odd ? row->OddText : row->EvenText));
                    cell->setText(col == 0 ? row->Caption : col == 1 ? row->ValueText : row->UnitText);
                    // Values are right-aligned so their digits line up, as in the main window's
                    // grids.
                    if (col == 1)
                        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                }
            }
            ManualDrawGrid->setItem(n, col, cell);
        }
    }
}
