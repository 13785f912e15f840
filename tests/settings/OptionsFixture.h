#pragma once
// The options dialog under test with the host around it and temporary folders for its files.
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/VersionTable.h"
#include "platform/Widgets.h"
#include "settings/Language.h"
#include "settings/Options.h"
#include "settings/OptionsHost.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QMap>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

constexpr int kFeatures = 22;

// The host as the main window will be: it records what the dialog tells it and plays the scale
// window and the region selection when a test gives them.
class RecordingHost : public OptionsHost {
public:
    void ShowOptionFileName() override { ++fileNameShown; }
    void SetMainStatusText(int panel, const QString& text) override { status[panel] = text; }
    void UpdateHistogram() override { ++histogramUpdates; }
    int ShowScaleWindow(const QString& picturePath, QString& measure, int& unitIndex) override
    {
        return scaleWindow ? scaleWindow(picturePath, measure, unitIndex)
                           : OptionsHost::ShowScaleWindow(picturePath, measure, unitIndex);
    }
    int ShowRegionSelection(TFormOptions& options, const QByteArray& picture) override
    {
        return regionSelection ? regionSelection(options, picture)
                               : OptionsHost::ShowRegionSelection(options, picture);
    }

    int fileNameShown = 0;
    int histogramUpdates = 0;
    QMap<int, QString> status;
    std::function<int(const QString&, QString&, int&)> scaleWindow;
    std::function<int(TFormOptions&, const QByteArray&)> regionSelection;
};

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Paths::SetProgramFolderForTesting(programDir.path());
        FormLanguage = &language;
        options = std::make_unique<TFormOptions>();
        options->SetHost(&host);
        // The analysis reads its settings from the dialog made at start-up.
        FormOptions = options.get();
        // The main window adds the shape features at start-up.
        for (int i = 0; i < kFeatures; ++i) {
            options->CheckListResults->addItem(QStringLiteral("Merkmal %1").arg(i), true);
            options->ComboBoxHistogramKind->addItem(QStringLiteral("Merkmal %1").arg(i));
        }
    }
    void TearDown() override
    {
        options.reset();
        FormOptions = nullptr;
        FormLanguage = nullptr;
        Paths::SetProgramFolderForTesting(QString());
        QLocale::setDefault(QLocale::c());
        Version::ResetForTesting();
    }

    // Writes a valid option file made from the form's current state, with some lines changed.
    QString OptionFile(const QString& name, const QMap<QString, QString>& changes = {},
                       const QStringList& removed = {})
    {
        const QString file = dataDir.file(name);
        EXPECT_TRUE(options->SaveOptions(options.get(), file));
        IniFile ini(file, IniFile::Buffered);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            ini.writeString("FormOptions", it.key(), it.value());
        for (const QString& key : removed)
            ini.deleteKey("FormOptions", key);
        EXPECT_TRUE(ini.updateFile());
        return file;
    }

    // Every value an option file holds, as the form has it now.
    QString State()
    {
        IniFile ini(dataDir.file("state.ini"), IniFile::Buffered);
        QFile::remove(ini.fileName());
        options->SaveOptions(options.get(), ini.fileName());
        return IniFile(ini.fileName(), IniFile::Buffered).text();
    }

    // A picture file of the data folder.
    QString Picture(const QString& name, const QImage& image)
    {
        const QString file = dataDir.file(name);
        EXPECT_TRUE(image.save(file, "PNG"));
        return file;
    }

    TestDir programDir;
    TestDir dataDir;
    TFormLanguage language;
    RecordingHost host;
    std::unique_ptr<TFormOptions> options;
};
