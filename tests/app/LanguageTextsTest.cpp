// Every text of the program's forms in the language of the language file: the shipped English and
// German files are applied in turn, and a text that reads the same under both is one that one of the
// files leaves in the other language (or that neither translates), unless it is the same word in both
// languages. The texts the program makes as it runs (file dialogs, the histogram's lines) follow the
// file as well.
#include "app/About.h"
#include "app/DlgLaenge.h"
#include "app/Gathering.h"
#include "app/Histogram.h"
#include "app/Manualselection.h"
#include "app/Measure.h"
#include "app/Shadlg.h"
#include "analysis/Resultobject.h"
#include "analysis/Singleresult.h"
#include "settings/Vxutil_core.h"
#include "tests/app/MainFixture.h"
#include "tests/support/SystemLocale.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <map>

namespace {

// Every text a user can read on the form, by a name that stays the same from one translation to the
// next.
std::map<QString, QString> TextsOf(QWidget* form)
{
    std::map<QString, QString> texts;
    const QString f = form->objectName();
    // The language form is never shown: only its labels are, as the texts of messages.
    const bool messagesOnly = f == u"FormLanguage";
    if (!messagesOnly && f != u"FormMain")   // the main window's title is the program's name
        texts[f + "/title"] = form->windowTitle();
    int unnamed = 0;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const QString n = f + "/" + (w->objectName().isEmpty() ? QStringLiteral("#%1").arg(unnamed++) : w->objectName());
        if (messagesOnly && !qobject_cast<QLabel*>(w))
            continue;
        if (!w->toolTip().isEmpty())
            texts[n + "/tip"] = w->toolTip();
        if (auto* l = qobject_cast<QLabel*>(w))
            texts[n] = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            texts[n] = b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            texts[n] = g->title();
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            texts[n] = m->toPlainText();
        else if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i)
                texts[n + QStringLiteral("/%1").arg(i)] = c->itemText(i);
        } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                texts[n + QStringLiteral("/tab%1").arg(i)] = t->tabText(i);
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < list->count(); ++i)
                texts[n + QStringLiteral("/%1").arg(i)] = list->item(i)->text();
        } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int i = 0; i < table->columnCount(); ++i)
                if (const QTableWidgetItem* h = table->horizontalHeaderItem(i))
                    texts[n + QStringLiteral("/head%1").arg(i)] = h->text();
        } else if (auto* menu = qobject_cast<QMenu*>(w))
            texts[n] = menu->title();
    }
    for (QAction* a : form->findChildren<QAction*>()) {
        if (a->isSeparator() || a->objectName().isEmpty())
            continue;
        texts[f + "/" + a->objectName()] = a->text();
        texts[f + "/" + a->objectName() + "/tip"] = a->toolTip();
    }
    return texts;
}

// Texts that are the same in English and German.
bool SameInBothLanguages(const QString& text)
{
    static const QStringList same = {
        "OK", "Info", "Start", "Details", "Text", "Excel", "Reset", "Test", "Median", "Bimodal", "Bimodal log",
        "SIS", "Version", "Pelvane Demo", "Report Designer", "px", "Pixel", "Name", "Status", "Minimum", "Maximum",
        "Build",
        // the working sheet of the options dialog, never shown
        "TMP",
        // the status text of the default options, the same in every language
        "- DEFAULT OPTIONS -"};
    const QString t = text.trimmed();
    static const QRegularExpression neutral(
        QStringLiteral("^([-+*/%:.,;()\\[\\]#=<>±²µ0-9 ]|Zoom|Pixel|px|nm|µm|mm|cm|km|m|x|SHA-?256|SHA|\\.\\.\\.|…)*$"));
    return t.isEmpty() || same.contains(t) || neutral.match(t).hasMatch() || t.startsWith("http")
           || t.startsWith("Copyright") || t.contains("Pelvane");
}

class LanguageTextsTest : public MainFixture {
protected:
    void SetUp() override
    {
        MainFixture::SetUp();
        forms.push_back(std::make_unique<TAboutBox>());
        forms.push_back(std::make_unique<TFormManualSelection>());
        forms.push_back(std::make_unique<TMeasureDlgForm>());
        forms.push_back(std::make_unique<TFormHistogram>());
        forms.push_back(std::make_unique<TFormMeasure>());
        forms.push_back(std::make_unique<TFormSHADlg>());
        for (const auto& form : forms)
            StartupForms::Register(form.get());
        Start();
    }
    void TearDown() override
    {
        Stop();
        for (const auto& form : forms)
            StartupForms::Unregister(form.get());
        forms.clear();
        MainFixture::TearDown();
    }
    std::map<QString, QString> AllTexts() const
    {
        std::map<QString, QString> all;
        for (QWidget* form : StartupForms::All())
            all.merge(TextsOf(form));
        return all;
    }
    static QString File(const char* name) { return QStringLiteral(PELVANE_SOURCE_DIR "/resources/") + name; }

    std::vector<std::unique_ptr<QWidget>> forms;
};

}  // namespace

TEST_F(LanguageTextsTest, EveryFormTextFollowsTheLanguageFile)
{
    // The program started with each file as its language file.
    std::map<QString, QString> texts[2];
    const char* files[2] = {"PVLang.ini", "PVLang.de.ini"};
    for (int i = 0; i < 2; ++i) {
        QFile::remove(dir.file("PVLang.ini"));
        ASSERT_TRUE(QFile::copy(File(files[i]), dir.file("PVLang.ini")));
        Start();
        texts[i] = AllTexts();
    }
    QStringList same;
    for (const auto& [name, text] : texts[0]) {
        const auto it = texts[1].find(name);
        if (it != texts[1].end() && it->second == text && !SameInBothLanguages(text))
            same << name + " = " + text;
    }
    EXPECT_TRUE(same.isEmpty()) << same.join("\n").toStdString();
}

TEST_F(LanguageTextsTest, TextsMadeAsTheProgramRunsFollowTheLanguageFile)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    struct Case {
        const char* file;
        const char* saveSettingsTitle;
        const char* settingsFilter;
        const char* openPictureFilterStart;
        const char* savePictureFilter;
        const char* warning;
        const char* boundsStart;
        const char* lime;
    };
    const Case cases[] = {
        {"PVLang.ini", "Save settings", "Settings (*.ini)|*.ini|All files|*.*", "All (*.bmp;",
         "JPEG picture (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp", "WARNING: 1 of 2 (50.0%) shown", "Histogram: ", "Lime"},
        {"PVLang.de.ini", "Einstellungen speichern", "Einstellungen (*.ini)|*.ini|Alle Dateien|*.*", "Alle (*.bmp;",
         "JPEG-Grafikdatei (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp", "WARNUNG: 1 von 2 (50.0%) dargestellt", "Histogramm: ",
         "Hellgrün"},
    };
    // Two objects of sizes 5 and 50, bounds 0 to 10: one of them is shown.
    TSingleResult objects;
    for (const double size : {5.0, 50.0}) {
        auto o = std::make_unique<TResultObject>();
        o->Status = 4;
        o->AnalysisStatus = 4;
        o->Size = size;
        objects.ResultObjects.push_back(std::move(o));
    }
    HistogramInput in;
    in.Results = &objects;
    in.OptionMin = 0;
    in.OptionMax = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QFile::remove(dir.file("PVLang.ini"));
        ASSERT_TRUE(QFile::copy(File(c.file), dir.file("PVLang.ini")));
        Start();
        EXPECT_EQ(options->SaveDialogEinstellungen.title, QString::fromUtf8(c.saveSettingsTitle));
        EXPECT_EQ(options->SaveDialogEinstellungen.filter, QString::fromUtf8(c.settingsFilter));
        EXPECT_EQ(options->OpenDialogEinstellungen.filter, QString::fromUtf8(c.settingsFilter));
        EXPECT_TRUE(window->OpenPictureDialog1.Filter.startsWith(QString::fromUtf8(c.openPictureFilterStart)));
        EXPECT_EQ(window->SavePictureDialog1.Filter, QString::fromUtf8(c.savePictureFilter));
        EXPECT_EQ(ComputeHistogram(in).Warning, QString::fromUtf8(c.warning));
        EXPECT_TRUE(HistogramBoundsMessage().startsWith(QString::fromUtf8(c.boundsStart)));
        EXPECT_EQ(options->ColorBoxInclusion->itemText(10), QString::fromUtf8(c.lime));
    }
}

// Qt's own texts (the file dialog Qt draws, standard buttons) follow the language file too; the dates keep
// the system's conventions and take the file's language only where the system names no locale.
TEST_F(LanguageTextsTest, QtsOwnTextsAndTheDatesFollowTheLanguageFile)
{
    const QDateTime when(QDate(2026, 12, 15), QTime(6, 12, 32));
    struct Case {
        const char* file;
        QLocale system;
        const char* lookIn;
        const char* open;
        const char* reset;
        const char* date;   // of the result record
    };
    const Case cases[] = {
        {"PVLang.de.ini", QLocale::c(), "Suchen in:", "&\u00d6ffnen", "Zur\u00fccksetzen", "15.12.26"},
        {"PVLang.de.ini", QLocale(QLocale::English, QLocale::UnitedStates), "Suchen in:", "&\u00d6ffnen",
         "Zur\u00fccksetzen", "12/15/26"},
        {"PVLang.de.ini", QLocale(QLocale::German, QLocale::Switzerland), "Suchen in:", "&\u00d6ffnen",
         "Zur\u00fccksetzen", "15.12.26"},
        {"PVLang.ini", QLocale::c(), "Look in:", "&Open", "Reset", "12/15/26"},
        {"PVLang.ini", QLocale(QLocale::English, QLocale::UnitedKingdom), "Look in:", "&Open", "Reset",
         "15/12/2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " on " + c.system.name().toStdString());
        const QLocale previous;
        QLocale::setDefault(c.system);
        QFile::remove(dir.file("PVLang.ini"));
        ASSERT_TRUE(QFile::copy(File(c.file), dir.file("PVLang.ini")));
        Start();
        QFileDialog files;
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptOpen);
        const auto* lookIn = files.findChild<QLabel*>("lookInLabel");
        ASSERT_NE(lookIn, nullptr);
        EXPECT_EQ(lookIn->text(), QString::fromUtf8(c.lookIn));
        const auto* buttons = files.findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), QString::fromUtf8(c.open));
        QDialogButtonBox standard(QDialogButtonBox::Reset);
        EXPECT_EQ(standard.button(QDialogButtonBox::Reset)->text(), QString::fromUtf8(c.reset));
        EXPECT_EQ(RecordDateText(when), QString::fromUtf8(c.date));
        // The file dates of the status bars too.
        QFile touched(dir.file("PVLang.ini"));
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(when, QFileDevice::FileModificationTime));
        touched.close();
        QString date, size;
        TFormOptions::GetFileDateAndSize(dir.file("PVLang.ini"), date, size);
        EXPECT_TRUE(date.startsWith(QString::fromUtf8(c.date))) << date.toStdString();
        Stop();
        QLocale::setDefault(previous);
    }
}
