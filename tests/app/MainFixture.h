#pragma once
// A main window as the program makes it: the language form, the options dialog and the window in a
// program folder of their own that holds copies of the shipped language and default option files.
#include "app/Main.h"
#include "platform/Components.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "settings/Language.h"
#include "settings/Options.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>
#include <array>
#include <memory>
#include <vector>

// A dark picture with bright discs.
inline QImage Discs(int width, int height, const std::vector<std::array<int, 3>>& discs)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(10, 10, 10));
    for (const auto& [cx, cy, r] : discs)
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    image.setPixel(x, y, qRgb(220, 220, 220));
    return image;
}

// What the cells of both result grids show, row by row.
inline QStringList GridTexts(const TFormMain& window)
{
    QStringList texts;
    for (const DrawGrid* grid : {window.GlobalDrawGrid, window.ResultDrawGrid})
        for (int n = 0; n < grid->Model()->rowCount(); ++n)
            for (int c = 0; c < 4; ++c)
                texts << grid->Model()->index(n, c).data().toString();
    return texts;
}

// The answers to "Drucken" into a PDF file: the print options with the medium PDF, then the file.
inline void ExpectPrintToPdf(ScriptedDialogs& answers, const QString& pdf)
{
    answers.expectModal([](QObject* form) {
        auto* medium = form->findChild<QComboBox*>("ComboBoxMedium");
        EXPECT_NE(medium, nullptr);
        if (!medium)
            return Mr::Cancel;
        medium->setCurrentIndex(medium->findData("PDF"));
        return Mr::Ok;
    });
    answers.expectSave(pdf);
}

class MainFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Paths::SetProgramFolderForTesting(dir.path());
        for (const char* name : {"PVLang.ini", "VXPVdefault.ini"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_SOURCE_DIR "/resources/") + name, dir.file(name)));
        language = std::make_unique<TFormLanguage>();
        FormLanguage = language.get();
        options = std::make_unique<TFormOptions>();
        FormOptions = options.get();
        AbortFlag = 0;
    }
    void TearDown() override
    {
        Stop();
        FormOptions = nullptr;
        options.reset();
        FormLanguage = nullptr;
        language.reset();
        Paths::SetProgramFolderForTesting(QString());
        Services::SetPumpHandler({});
        AbortFlag = 0;
        // Qt's texts and the dates as the system gives them again.
        TFormLanguage::LoadQtTranslations(QString());
    }

    // Makes the window and runs its deferred start; the boxes it shows are expected in this order.
    void Start(const QStringList& boxes = {})
    {
        Stop();
        window = std::make_unique<TFormMain>();
        StartupForms::Register(window.get());
        StartupForms::Register(language.get());
        StartupForms::Register(options.get());
        dialogs = std::make_unique<ScriptedDialogs>();
        for (const QString& box : boxes)
            dialogs->expectBox(box);
        window->Timer1Timer();
        EXPECT_EQ(dialogs->pending(), 0);
        // Showing the window starts the deferred start's timer again; the tests run the start
        // themselves, so the timer must not run it a second time whenever the event loop gets to it
        // (on a loaded machine, in the middle of a test).
        QObject::disconnect(window->Timer1, SIGNAL(timeout()), nullptr, nullptr);
    }
    void Stop()
    {
        if (window) {
            window->Timer1->stop();
            StartupForms::Unregister(options.get());
            StartupForms::Unregister(language.get());
            StartupForms::Unregister(window.get());
            window.reset();
        }
        dialogs.reset();
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    // An inclusion circle (centred on a 120 x 90 picture, small or covering it) and a test area that
    // fit the picture: no correction at Start.
    void FitRegions(bool smallCircle)
    {
        options->CheckBoxActivateCircle->setChecked(smallCircle);
        options->EditExclX->setText("60");
        options->EditExclY->setText("45");
        options->EditExclDiam->setText(smallCircle ? "20" : "100");
        options->EditSmallExclLeft->setText("1");
        options->EditSmallExclUp->setText("1");
        options->EditSmallWidth->setText("10");
        options->EditSmallHeight->setText("10");
        options->ReadSettingsFromControls();
    }

    TestDir dir;
    std::unique_ptr<TFormLanguage> language;
    std::unique_ptr<TFormOptions> options;
    std::unique_ptr<TFormMain> window;
    std::unique_ptr<ScriptedDialogs> dialogs;
};
