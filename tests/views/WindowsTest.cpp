// The five small windows on the offscreen platform: the scale window with its length dialog, the
// histogram window, the digest dialog and the about box, driven through their widgets and the dialog
// seam.
#include "tests/views/ViewsFixtures.h"
#include "analysis/Pvimage.h"
#include "analysis/Result.h"
#include "app/About.h"
#include "app/DlgLaenge.h"
#include "app/Histogram.h"
#include "app/Measure.h"
#include "app/Shadlg.h"
#include "platform/Paths.h"
#include "settings/Language.h"
#include "settings/Options.h"
#include "settings/Versioninfo.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a mouse event at the widget-local point p, with the global position mapped from it and no
// modifiers, and delivers it with sendEvent, so the widget's handler has run by the time this
// returns. `button` is the button that changed; `buttons` are those held after the event.
void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// A drag with the left button from one point to another, over a middle point.
void Drag(QWidget* w, QPoint from, QPoint to)
{
    Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Moves report no changing button but the left button held, as Qt reports a drag. The middle
    // point gives the widget a move before the end point.
    Mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    // In the scale window tests the length dialog opens during this release, so any expected modal
    // dialog must be scripted before the drag.
    Mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// The language form, whose labels are the message texts, for one test.
struct LanguageScope {
    // The form's destructor runs after the destructor body has reset the global pointer, so
    // `FormLanguage` never points to a destroyed form.
    TFormLanguage form;
    LanguageScope() { FormLanguage = &form; }
    ~LanguageScope() { FormLanguage = nullptr; }
};

// Members are built in declaration order. The picture and `working` exist before the window is
// given a pointer to `working`. The length dialog, which is the form the window opens modally, is
// destroyed only after the window.
struct ScaleWindow {
    QImage picture{400, 100, QImage::Format_RGB32};
    TWorkingPicture working;
    TMeasureDlgForm lengthDialog;
    TFormMeasure window;

    ScaleWindow()
    {
        // A black picture lets the overlay test see the inverted line as white pixels.
        picture.fill(Qt::black);
        working = TWorkingPicture(picture);
        window.SetWorkingBitmap(&working);
        window.PicturePath = "/pictures/probe.png";
        // Show comes before the timer call because the picture widget is sized there.
        window.show();
        window.Timer1Timer();   // what the timer does 50 ms after the showing
    }
};

}  // namespace

// Every case is dragged at 200 %, so screen lengths halve into picture pixels. (0,0)–(200,0) gives
// 100. (0,0)–(120,160) gives hypot 200 / 2 = 100. The scale is pixels over length: 100 / 5 mm =
// 20, 100 / 0,5 m = 200, 333 / 7 µm = 47,5714.
TEST(ScaleWindow, LineOfKnownLengthGivesTheScale)
{
    // The German locale gives the decimal comma in "100,00" and "7,00". The scope restores the
    // previous default when the test ends.
    const LocaleScope de(German());
    struct Case {
        const char* name;
        QPoint from, to;      // screen points at zoom 200 %
        const char* pixels;   // what the length dialog shows
        int answer;
        const char* length;
        int unit;
        const char* measure;  // the scale afterwards
        const char* unitText;
    };
    const Case cases[] = {
        {"5 mm over 100 pixels", {0, 0}, {200, 0}, "100,00", Mr::Ok, "5", 2, "20", "Pixel/mm"},
        {"the unit comes from the dialog", {0, 0}, {120, 160}, "100,00", Mr::Ok, "0,5", 4, "200", "Pixel/m"},
        // The scale keeps its precision: six significant digits, never "0,00" or "0,14".
        {"3,000,000 nm over 300 pixels", {0, 0}, {600, 0}, "300,00", Mr::Ok, "3000000", 0, "0,0001", "Pixel/nm"},
        {"2200 µm over 300 pixels", {0, 0}, {600, 0}, "300,00", Mr::Ok, "2200", 1, "0,136364",
         "Pixel/\u00b5m"},
        {"7 µm over 333 pixels", {0, 0}, {666, 0}, "333,00", Mr::Ok, "7", 1, "47,5714", "Pixel/\u00b5m"},
        {"cancelled", {0, 0}, {200, 0}, "100,00", Mr::Cancel, "5", 3, "7,00", "Pixel/mm"},
        {"a click without a line", {40, 40}, {40, 40}, "0,00", Mr::Ok, "5", 3, "7,00", "Pixel/mm"},
    };
    // A fresh window per case keeps the measure, unit and zoom of one case out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScaleWindow s;
        EXPECT_EQ(s.window.StatusPanelText(1), "/pictures/probe.png");
        // A known starting measure shows that the cancelled case and the zero-length case leave it
        // as it was.
        s.window.EditMeasure->setText("7,00");
        // Typing the zoom updates the first status panel and resizes the picture widget to 400×100
        // at 200 %, which is 800×200.
        s.window.ComboBoxZoom->setCurrentText("200%");
        EXPECT_EQ(s.window.StatusPanelText(0), "Zoom: 200%");
        EXPECT_EQ(s.window.ImageMess->size(), QSize(800, 200));

        ScriptedDialogs dialogs;
        // The scripted handler stands in for the user. It checks the pixel count, checks that the
        // dialog starts on the window's unit index 2 (Pixel/mm), then types the length and unit
        // and answers.
        dialogs.expectModal([&](QObject* form) {
            EXPECT_EQ(form, &s.lengthDialog);
            EXPECT_EQ(s.lengthDialog.LabelPixel->text(), c.pixels);
            EXPECT_EQ(s.lengthDialog.ComboBoxMeasureUnit->currentIndex(), 2) << "the window's unit";
            s.lengthDialog.EditLaenge->setText(c.length);
            s.lengthDialog.ComboBoxMeasureUnit->setCurrentIndex(c.unit);
            return c.answer;
        });
        Drag(s.window.ImageMess, c.from, c.to);
        // No scripted dialog is left waiting, so the dialog opened exactly as expected, even for
        // the click without a line.
        EXPECT_EQ(dialogs.pending(), 0);
        EXPECT_EQ(s.window.EditMeasure->text(), QString::fromUtf8(c.measure));
        EXPECT_EQ(s.window.ComboBoxMeasureUnit->currentText(), QString::fromUtf8(c.unitText));
        // The scale is checked independently of the text. For 2200 µm, 0,136364 · 2200 / 300 ≈
        // 1.0000027, which is within 5e-6 of 1.
        if (c.answer == Mr::Ok && c.from != c.to) {
            const QPoint d = c.to - c.from;
            const double pixels = std::hypot(d.x(), d.y()) / 2;
            const double length = TFormOptions::ParseFloat(QString::fromUtf8(c.length), false);
            EXPECT_NEAR(TFormOptions::ParseFloat(s.window.EditMeasure->text(), false) * length / pixels, 1.0, 5e-6)
                << "the scale to six significant digits";
        }
        // After the dialog the line is removed, but the window stays in measuring mode for another
        // line.
        EXPECT_TRUE(s.window.Measuring) << "measuring goes on";
        EXPECT_FALSE(s.window.LineVisible());
    }
}

TEST(ScaleWindow, TheLineIsAnOverlayOverAnUntouchedPicture)
{
    ScaleWindow s;
    // The window's bitmap is copied first, to show that drawing and removing the line never alters
    // it.
    const QImage before = s.window.Bitmap;
    Mouse(s.window.ImageMess, QEvent::MouseButtonPress, {0, 10}, Qt::LeftButton, Qt::LeftButton);
    Mouse(s.window.ImageMess, QEvent::MouseMove, {300, 10}, Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(s.window.LineVisible());
    // At 100 % zoom the moving end follows the cursor in picture coordinates.
    EXPECT_EQ(QPoint(s.window.x1, s.window.y1), QPoint(300, 10));
    const QImage drawn = s.window.ImageMess->grab().toImage();
    // The midpoint (150,10) lies on the line; (150,30) lies 20 pixels off it.
    EXPECT_EQ(drawn.pixelColor(150, 10), QColor(Qt::white)) << "the line inverts the black picture";
    EXPECT_EQ(drawn.pixelColor(150, 30), QColor(Qt::black));
    EXPECT_EQ(s.window.Bitmap, before);

    // A move back to the start draws no line of length 0; a move without the button draws nothing.
    Mouse(s.window.ImageMess, QEvent::MouseMove, {100, 50}, Qt::NoButton, Qt::NoButton);
    // With no button held the move is ignored, so the end point stays at (300,10).
    EXPECT_EQ(QPoint(s.window.x1, s.window.y1), QPoint(300, 10));

    ScriptedDialogs dialogs;
    dialogs.expectModal([](QObject*) { return Mr::Cancel; });
    // The release is at 250, not the last move point, and the scripted Cancel discards the
    // measurement.
    Mouse(s.window.ImageMess, QEvent::MouseButtonRelease, {250, 10}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(s.window.ImageMess->grab().toImage().pixelColor(150, 10), QColor(Qt::black)) << "the line is gone";
    EXPECT_EQ(s.window.Bitmap, before);

    // Closing frees the copy of the picture.
    s.window.reject();
    EXPECT_TRUE(s.window.Bitmap.isNull());
}

TEST(ScaleWindow, NothingToMeasureWithoutPictureOrPress)
{
    ScaleWindow s;
    // A release whose press came before measuring began opens no dialog (no dialog is expected).
    Mouse(s.window.ImageMess, QEvent::MouseButtonRelease, {50, 20}, Qt::LeftButton, Qt::NoButton);

    // A window never given a working picture has a null bitmap and a 0×0 picture widget. A drag on
    // it leaves the measure empty and opens no dialog.
    TFormMeasure empty;
    empty.show();
    empty.Timer1Timer();
    EXPECT_TRUE(empty.Bitmap.isNull());
    EXPECT_EQ(empty.ImageMess->size(), QSize(0, 0));
    Drag(empty.ImageMess, {0, 0}, {20, 0});
    EXPECT_EQ(empty.EditMeasure->text(), "");
}

TEST(ScaleWindow, ZoomTexts)
{
    const struct {
        const char* text;
        int zoom;
    } cases[] = {{"100%", 100}, {"50%", 50}, {"400", 400}, {"abc", 100}, {"0%", 100}, {"-50%", 1},
                 {"1600%", 1600}, {"1601%", 1600}, {"100000%", 1600}, {"99999999999999999999%", 100},
                 {"", 100}, {" 75% ", 75}};
    // The table fixes the rules: the '%' is optional and surrounding spaces are trimmed. Text that
    // is not a number, 0, or an overflowing number gives 100. Negatives clamp to 1, and values
    // above 1600 clamp to 1600.
    for (const auto& c : cases)
        EXPECT_EQ(TFormMeasure::ZoomFromText(c.text), c.zoom) << c.text;

    ScaleWindow s;
    // An unreadable zoom in the box falls back to 100 %, and the widget returns to the picture's
    // own size.
    s.window.ComboBoxZoom->setCurrentText("abc");
    EXPECT_EQ(s.window.ZoomPercent, 100);
    EXPECT_EQ(s.window.ImageMess->size(), QSize(400, 100));
    s.window.ComboBoxZoom->setCurrentText("10%");
    EXPECT_EQ(s.window.ImageMess->size(), QSize(40, 10));
    // At 10 % a widget point maps to the picture by dividing by 0.1, so (7,3) becomes (70,30).
    EXPECT_EQ(s.window.PictureCoordinates({7, 3}), QPoint(70, 30));
}

// The picture is drawn from the bitmap itself, pixel for pixel at the zoom, in whatever part of the
// window is shown; sizes are computed in 64 bits and stay within what a widget can be, and the line
// maps to the same picture pixels far out on a very wide picture.
TEST(ScaleWindow, ZoomedPictureIsDrawnWhereItIsShown)
{
    // A picture whose pixel colours tell their places.
    const auto colourAt = [](int x, int y) { return qRgb(x % 251, (x / 251) % 251, y % 251); };
    // Each pixel's colour is computed from its x and y, so every drawn pixel can be checked
    // against the one it maps back to.
    const auto pattern = [&](int w, int h) {
        QImage picture(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.setPixel(x, y, colourAt(x, y));
        return picture;
    };
    struct Case {
        int w, h, zoom;
        QSize size;       // of the picture widget
        QRect shown;      // a part of the widget drawn and compared
    };
    // The widget side is the picture side times zoom / 100: 300·4 = 1200 and 200·16 = 3200. For 1
    // 400 000 wide at 1600 % the width would be 22 400 000, above QWIDGETSIZE_MAX, so it clamps.
    // The intermediate 1 400 000·1600 overflows 32 bits, which is why the sizes are computed in 64
    // bits.
    const Case cases[] = {
        {300, 200, 100, {300, 200}, {0, 0, 300, 200}},
        {300, 200, 400, {1200, 800}, {700, 500, 120, 90}},
        {300, 200, 1600, {4800, 3200}, {4000, 3000, 64, 48}},
        {1400000, 1, 1600, {QWIDGETSIZE_MAX, 16}, {16000000, 0, 160, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        const TWorkingPicture picture(pattern(c.w, c.h));
        TMeasureDlgForm lengthDialog;
        TFormMeasure window;
        window.SetWorkingBitmap(&picture);
        window.show();
        window.Timer1Timer();
        window.ComboBoxZoom->setCurrentText(QStringLiteral("%1%").arg(c.zoom));
        EXPECT_EQ(window.ImageMess->size(), c.size);
        // Only the given rectangle is grabbed, so a far-out part of a huge widget is painted and
        // compared without rendering the rest.
        const QImage drawn = window.ImageMess->grab(c.shown).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(drawn.size(), c.shown.size());
        int wrong = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                // Each grabbed pixel is mapped back through the window's own coordinate mapping,
                // and mismatches are counted.
                const QPoint at = window.PictureCoordinates(c.shown.topLeft() + QPoint(x, y));
                wrong += drawn.pixel(x, y) != colourAt(at.x(), at.y());
            }
        EXPECT_EQ(wrong, 0);

        // A line of 100 picture pixels drawn from the part shown.
        ScriptedDialogs dialogs;
        dialogs.expectModal([&](QObject*) {
            // The expectation is 100 picture pixels in whatever default locale is active, with two
            // decimals.
            EXPECT_EQ(lengthDialog.LabelPixel->text(), QLocale().toString(100.0, 'f', 2));
            return Mr::Cancel;
        });
        const QPoint from = c.shown.topLeft();
        Mouse(window.ImageMess, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        Mouse(window.ImageMess, QEvent::MouseMove, from + QPoint(50 * c.zoom / 100, 0), Qt::NoButton, Qt::LeftButton);
        ASSERT_TRUE(window.LineVisible());
        EXPECT_EQ(window.x0, window.PictureCoordinates(from).x());
        EXPECT_EQ(window.x1, window.x0 + 50);
        Mouse(window.ImageMess, QEvent::MouseButtonRelease, from + QPoint(100 * c.zoom / 100, 0), Qt::LeftButton,
              Qt::NoButton);
        EXPECT_EQ(dialogs.pending(), 0);
    }
    // 2 000 000 000 · 16 clamps to the widget maximum, while 1 400 000 at 10 % is 140 000.
    EXPECT_EQ(TFormMeasure::ZoomedSide(2000000000, 1600), QWIDGETSIZE_MAX);
    EXPECT_EQ(TFormMeasure::ZoomedSide(1400000, 10), 140000);
}

// Return in the zoom box, while the window runs modally as the options dialog opens it, applies the
// zoom typed there and leaves the window open: it does not press OK.
TEST(ScaleWindow, ReturnInTheZoomBoxAppliesTheZoom)
{
    // The window is hidden so that AskScale opens it the way the options dialog does.
    ScaleWindow s;
    s.window.hide();
    bool openAfterReturn = false;
    int zoomAfterReturn = 0;
    QSize sizeAfterReturn;
    ScriptedDialogs dialogs;
    dialogs.expectModal([&](QObject*) {
        // The queued call runs only once exec's event loop is running, that is, inside the modal
        // window.
        QMetaObject::invokeMethod(
            &s.window,
            [&] {
                s.window.Timer1Timer();
                QLineEdit* edit = s.window.ComboBoxZoom->lineEdit();
                edit->setFocus();
                edit->selectAll();
                // The window must take both Return and Enter from the zoom edit as applying the
                // zoom, not as its default button accepting the dialog.
                QTest::keyClicks(edit, "300");
                QTest::keyClick(edit, Qt::Key_Return);
                QTest::keyClick(edit, Qt::Key_Enter);
                openAfterReturn = s.window.isVisible();
                zoomAfterReturn = s.window.ZoomPercent;
                sizeAfterReturn = s.window.ImageMess->size();
                // Rejecting ends exec, so the handler reports Cancel and AskScale returns false.
                s.window.reject();
            },
            Qt::QueuedConnection);
        return s.window.exec() == QDialog::Accepted ? Mr::Ok : Mr::Cancel;
    });
    QString measure = "7,00";
    int unit = 2;
    EXPECT_FALSE(s.window.AskScale("/pictures/probe.png", measure, unit)) << "Return pressed OK";
    EXPECT_EQ(dialogs.pending(), 0);
    EXPECT_TRUE(openAfterReturn);
    EXPECT_EQ(zoomAfterReturn, 300);
    // A zoom of 300 % on the 400×100 picture gives 1200×300.
    EXPECT_EQ(sizeAfterReturn, QSize(1200, 300));
    EXPECT_EQ(measure, "7,00");
}

// AskScale copies the measure and unit into the window before it opens. It copies them back only
// on Ok, so the cancelled change to "99" is lost.
TEST(ScaleWindow, AskScaleForTheOptionsDialog)
{
    TFormMeasure window;
    QString measure = "3,5";
    int unit = -1;
    {
        ScriptedDialogs dialogs;
        dialogs.expectModal([&](QObject*) {
            EXPECT_EQ(window.PicturePath, "/p/x.png");
            EXPECT_EQ(window.EditMeasure->text(), "3,5");
            EXPECT_EQ(window.ComboBoxMeasureUnit->currentIndex(), 0) << "an index below 0 becomes 0";
            window.EditMeasure->setText("12,50");
            window.ComboBoxMeasureUnit->setCurrentIndex(3);
            return Mr::Ok;
        });
        EXPECT_TRUE(window.AskScale("/p/x.png", measure, unit));
    }
    EXPECT_EQ(measure, "12,50");
    EXPECT_EQ(unit, 3);
    {
        ScriptedDialogs dialogs;
        dialogs.expectModal([&](QObject*) {
            window.EditMeasure->setText("99");
            return Mr::Cancel;
        });
        EXPECT_FALSE(window.AskScale("/p/x.png", measure, unit));
    }
    EXPECT_EQ(measure, "12,50");
    EXPECT_EQ(unit, 3);
}

// A German user types the known length with thousands points: the length dialog refuses it with how to
// type it, and the scale follows from the length typed then, never from 2.2 or 3.
TEST(ScaleWindow, ALengthTypedWithThousandsPointsIsRefusedWithHowToTypeIt)
{
    // The language form supplies the German message texts that the refusal box must show word for
    // word.
    const LocaleScope de(German());
    LanguageScope language;
    const struct {
        const char* typed;
        const char* message;
        const char* mended;
        const char* measure;   // pixels per unit afterwards, over 300 pixels
    } cases[] = {
        {"2.200", "„2.200“ ist keine gültige Zahl: Punkte als Tausendertrennzeichen werden nicht gelesen, und das "
                  "Dezimalzeichen ist das Komma. Bitte „2200“ oder „2,2“ eingeben.",
         "2200", "0,136364"},
        {"3.000.000", "„3.000.000“ ist keine gültige Zahl: Punkte als Tausendertrennzeichen werden nicht gelesen. "
                      "Bitte „3000000“ eingeben.",
         "3000000", "0,0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ScaleWindow s;
        s.window.EditMeasure->setText("7,00");
        ScriptedDialogs dialogs;
        // The handler types into the real edit and clicks OK. The first click is refused, with the
        // result still Rejected and focus back in the edit. The mended text is then accepted, and
        // its result is passed on.
        dialogs.expectModal([&](QObject*) {
            QLineEdit* edit = s.lengthDialog.EditLaenge;
            edit->clear();
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            s.lengthDialog.BitBtn1->click();
            EXPECT_EQ(s.lengthDialog.result(), QDialog::Rejected) << "OK refused";
            EXPECT_EQ(s.lengthDialog.focusWidget(), edit);
            edit->clear();
            QTest::keyClicks(edit, QString::fromLatin1(c.mended));
            s.lengthDialog.BitBtn1->click();
            return s.lengthDialog.result();
        });
        // The refusal box is expected once per case, for the text with thousands points.
        dialogs.expectBox(QString::fromUtf8(c.message));
        // The handler stands in for exec, so the dialog is shown here to let focus land in the
        // edit. Its result starts at Rejected, so the refused OK can be told from acceptance.
        s.lengthDialog.show();
        s.lengthDialog.setResult(QDialog::Rejected);
        // A 300-pixel line at 100 % gives 300 / 2200 = 0,136364 and 300 / 3 000 000 = 0,0001.
        Drag(s.window.ImageMess, {0, 0}, {300, 0});
        EXPECT_EQ(dialogs.pending(), 0);
        EXPECT_EQ(s.window.EditMeasure->text(), QString::fromUtf8(c.measure));
    }
}

TEST(LengthDialog, OkOnlyForAPositiveLength)
{
    const LocaleScope de(German());
    LanguageScope language;
    TMeasureDlgForm dialog;
    dialog.show();
    // On showing, focus starts in the length edit, which still holds 0.
    EXPECT_EQ(dialog.focusWidget(), dialog.EditLaenge) << "the edit is active while it holds 0";
    // Each text that is not a positive number shows the message exactly once and keeps the dialog
    // open. A new ScriptedDialogs per text counts the boxes separately.
    for (const char* text : {"abc", "0", "-2", ""}) {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QString::fromUtf8("Keine gültige Gleitkommazahl"));
        dialog.EditLaenge->setText(text);
        dialog.BitBtn1->click();
        EXPECT_TRUE(dialog.isVisible()) << text;
        EXPECT_EQ(dialogs.boxes().size(), 1u) << text << ": the message once";
    }
    // Cancel always closes.
    dialog.BitBtn2->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    dialog.show();
    // "2,5" is a valid positive number in German, so OK accepts and closes.
    dialog.EditLaenge->setText("2,5");
    dialog.BitBtn1->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(HistogramWindow, ShownForTheMainChartAndClosedByEscape)
{
    TFormHistogram window;
    XYPlot chart;
    // The window must copy the chart's bottom axis whole, label format included. The left axis
    // supplies the maximum 15.
    chart.setBottomAxis({2.5, 7.5, 4, "0.0000"});
    chart.setLeftAxis({0, 15, 3, "0"});
    // Five bars are set, which is the divisor in the bar width check below.
    window.sp_XYPlotSize->setBars({3, 4, 5, 6, 7}, {1, 2, 3, 2, 1});
    window.resize(850, 499);

    ScriptedDialogs dialogs;
    dialogs.expectModal([&](QObject* form) {
        EXPECT_EQ(form, &window);
        EXPECT_EQ(window.StatusBar->currentMessage(), "/pictures/probe.png");
        EXPECT_EQ(window.LabelHistogramUnitX->text(), "Size [px]");
        EXPECT_EQ(window.LabelHistogramUnitY->text(), "Anzahl Objekte");
        EXPECT_EQ(window.sp_XYPlotSize->bottomAxis(), (PlotAxis{2.5, 7.5, 4, "0.0000"})) << "the chart's label format";
        EXPECT_EQ(window.sp_XYPlotSize->leftAxis().LabelFormat, "0") << "whole counts";
        EXPECT_EQ(window.sp_XYPlotSize->leftAxis().Max, 15);
        window.show();
        // Each bar is 67 % of the plot's content width divided by the number of bars, truncated to
        // an int.
        EXPECT_EQ(window.sp_XYPlotSize->barLineWidth(), int(window.sp_XYPlotSize->contentsRect().width() * 0.67 / 5));
        // Closing reacts to key releases: any key other than Escape leaves the window open, and
        // Escape rejects it.
        QTest::keyRelease(&window, Qt::Key_A);
        EXPECT_TRUE(window.isVisible()) << "other keys do nothing";
        QTest::keyRelease(&window, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
        return window.result() == QDialog::Rejected ? Mr::Cancel : Mr::Ok;
    });
    // The path goes to the status bar and the two texts go to the unit labels. The modal answer is
    // returned, here Cancel from the Escape.
    EXPECT_EQ(ShowHistogramWindow(window, "/pictures/probe.png", "Size [px]", "Anzahl Objekte", chart), Mr::Cancel);
}

TEST(DigestDialog, ShowsTheRecordsDigests)
{
    TFormSHADlg dialog;
    TResult record;
    // The digests are read from the record's strings under these three keys.
    record.AddString("SHAFile", "aa11");
    record.AddString("SHAOptions", "bb22");
    record.AddString("SHAResult", "cc33");
    {
        ScriptedDialogs dialogs;
        dialogs.expectModal([&](QObject* form) {
            EXPECT_EQ(form, &dialog);
            EXPECT_EQ(dialog.EditSHAFile->text(), "aa11");
            EXPECT_EQ(dialog.EditSHAOptions->text(), "bb22");
            EXPECT_EQ(dialog.EditSHAResult->text(), "cc33");
            EXPECT_TRUE(dialog.EditSHAResult->isReadOnly());
            return Mr::Ok;
        });
        EXPECT_EQ(ShowDigests(dialog, record), Mr::Ok);
    }
    // A whole digest (64 hexadecimal digits) can be read in its edit without scrolling.
    dialog.show();
    // Pending events are processed so the edits have their laid-out widths before they are
    // measured.
    QApplication::processEvents();
    const QString digest(64, QLatin1Char('d'));
    for (QLineEdit* edit : {dialog.EditSHAFile, dialog.EditSHAOptions, dialog.EditSHAResult}) {
        edit->setText(digest);
        // The room for text is the edit's width minus the frame on both sides and a further 4
        // pixels. It must hold 64 characters of the edit's font.
        const int room = edit->width() - 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
        EXPECT_GE(room, edit->fontMetrics().horizontalAdvance(digest)) << edit->objectName().toStdString();
    }
    dialog.hide();
    // A record without digests empties the edits.
    TResult empty;
    ScriptedDialogs dialogs;
    // The edits still hold the 64-digit text from above, so this shows that a record without
    // digests clears them.
    dialogs.expectModal([&](QObject*) {
        EXPECT_EQ(dialog.EditSHAFile->text(), "");
        EXPECT_EQ(dialog.EditSHAResult->text(), "");
        return Mr::Ok;
    });
    ShowDigests(dialog, empty);
}

TEST(AboutBox, VersionAndWebPage)
{
    std::vector<QUrl> opened;
    // The static opener is replaced so a click records the address instead of opening a browser,
    // and it is restored at the end.
    const auto previous = TAboutBox::UrlOpener;
    TAboutBox::UrlOpener = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    TAboutBox box;
    box.show();
    EXPECT_FALSE(box.LabelBuild->text().isEmpty());
    // The build label shows the version string read from the program's own file.
    EXPECT_EQ(box.LabelBuild->text(), FileVersionString(Paths::ProgramFile()));
    // Clicking the label opens the web address exactly once, over https.
    QTest::mouseClick(box.Label2, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], TAboutBox::WebAddress);
    EXPECT_EQ(opened[0].scheme(), "https");
    box.OKButton->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
    TAboutBox::UrlOpener = previous;
}

TEST(SmallWindows, NamedTranslatedOpenedAndClosed)
{
    // The language file's sections are named after the forms, and its keys take the form
    // "Form.Control.Caption".
    TestDir dir;
    const QString file = dir.write("PVLang.ini", QString::fromUtf8(
        "[FormSHADlg]\nFormSHADlg.Caption=SHA values\nFormSHADlg.LabelSHAFile.Caption=Picture digest\n"
        "[MeasureDlgForm]\nMeasureDlgForm.GroupBoxLaenge.Caption=Length of the line\n"
        "[FormHistogram]\nFormHistogram.LabelHistogramUnitY.Caption=Count\n"
        "FormHistogram.ValueListEditorHistogram.TitleCaptions[0]=Range\n"
        "FormHistogram.ValueListEditorHistogram.TitleCaptions[1]=Count\n"
        "[FormMeasure]\nFormMeasure.LabelZoom.Caption=Magnification\n"
        "[AboutBox]\nAboutBox.LabelVersion.Caption=Preview\n").toUtf8());
    // Constructing each form sets its global pointer, as the checks below show.
    TFormMeasure measure;
    TMeasureDlgForm length;
    TFormHistogram histogram;
    TFormSHADlg digests;
    TAboutBox about;
    EXPECT_EQ(FormMeasure, &measure);
    EXPECT_EQ(MeasureDlgForm, &length);
    EXPECT_EQ(FormHistogram, &histogram);
    EXPECT_EQ(FormSHADlg, &digests);
    EXPECT_EQ(AboutBox, &about);
    const QList<QDialog*> forms = {&measure, &length, &histogram, &digests, &about};
    const QStringList names = {"FormMeasure", "MeasureDlgForm", "FormHistogram", "FormSHADlg", "AboutBox"};
    // Each form must carry the object name of its section, translate from the file, show, paint a
    // non-null image, and hide again on reject.
    for (int i = 0; i < forms.size(); ++i) {
        EXPECT_EQ(forms[i]->objectName(), names[i]);
        EXPECT_TRUE(TFormLanguage::TranslateForm(file, forms[i]));
        forms[i]->show();
        EXPECT_TRUE(forms[i]->isVisible());
        EXPECT_FALSE(forms[i]->grab().toImage().isNull());
        forms[i]->reject();
        EXPECT_FALSE(forms[i]->isVisible()) << qPrintable(names[i]);
    }
    EXPECT_EQ(digests.windowTitle(), "SHA values");
    EXPECT_EQ(digests.LabelSHAFile->text(), "Picture digest");
    EXPECT_EQ(length.GroupBoxLaenge->title(), "Length of the line");
    EXPECT_EQ(histogram.LabelHistogramUnitY->text(), "Count");
    // TitleCaptions[0] and [1] become the table's first two horizontal header texts.
    EXPECT_EQ(histogram.ValueListEditorHistogram->horizontalHeaderItem(0)->text(), "Range");
    EXPECT_EQ(histogram.ValueListEditorHistogram->horizontalHeaderItem(1)->text(), "Count");
    EXPECT_EQ(measure.LabelZoom->text(), "Magnification");
    EXPECT_EQ(about.LabelVersion->text(), "Preview");
}
