// A host program that knows nothing of the report library but its exported class: it links only
// libQuorbis.so (and builds its own table from the shared declaration), installs no dialog service,
// and keeps every dialog on. The library's real windows come up and are answered as a user would,
// by finding the active modal window.
#include "report/Dll_quorbis.h"
#include "tests/report/HostData.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QProgressDialog>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>

namespace {

// Plays the user: every 10 ms it looks at the active modal window. When that is the window the next
// step waits for (by class name), the step answers it. The progress box of a print run is left to
// itself; any other window, or an expected one that no step answered within 30 s, fails the test and
// is closed, so that the test never hangs.
class User : public QObject {
public:
    using Answer = std::function<void(QWidget*)>;

    User()
    {
        connect(&m_timer, &QTimer::timeout, this, &User::look);
        m_timer.start(10);
    }
    ~User() override
    {
        for (const auto& step : m_steps)
            ADD_FAILURE() << "expected window " << step.className << " never came up";
    }
    User& answer(const char* className, Answer answer)
    {
        m_steps.push_back({className, std::move(answer)});
        return *this;
    }
    // Class names of the windows answered, in order.
    QStringList seen;

private:
    struct Step {
        const char* className;
        Answer answer;
    };
    void look()
    {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || !window->isVisible() || qobject_cast<QProgressDialog*>(window))
            return;
        if (!m_steps.empty() && window->inherits(m_steps.front().className)) {
            const Step step = m_steps.front();
            m_steps.pop_front();
            seen << QString::fromLatin1(step.className);
            step.answer(window);
            return;
        }
        if (window != m_stranger) {
            m_stranger = window;
            m_strangerTicks = 0;
        }
        if (m_steps.empty() || ++m_strangerTicks > 3000) {
            ADD_FAILURE() << "unexpected window " << window->metaObject()->className() << " \""
                          << window->windowTitle().toStdString() << "\"";
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            else
                window->close();
        }
    }
    std::deque<Step> m_steps;
    QTimer m_timer;
    QPointer<QWidget> m_stranger;
    int m_strangerTicks = 0;
};

void chooseFile(QWidget* window, const QString& file)
{
    auto* dialog = static_cast<QFileDialog*>(window);
    dialog->selectFile(file);
    QMetaObject::invokeMethod(dialog, "accept");
}

// The print options: the medium by its code ("PRN", "PRV", "PDF").
User::Answer outputTo(const QString& medium, QString* offered = nullptr)
{
    return [medium, offered](QWidget* window) {
        auto* combo = window->findChild<QComboBox*>("ComboBoxMedium");
        ASSERT_NE(combo, nullptr);
        if (offered)
            *offered = combo->currentData().toString();
        combo->setCurrentIndex(combo->findData(medium));
        static_cast<QDialog*>(window)->accept();
    };
}

void reject(QWidget* window)
{
    static_cast<QDialog*>(window)->reject();
}

QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start("/usr/bin/pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The host's data: two variables and a table of three objects.
struct HostData {
    HostData() { FillObjectTable(table); }
    void handTo(TQuorbis& quorbis)
    {
        quorbis.SetVariables(&variables);
        quorbis.SetTable(&table);
    }
    QStringList variables{"FileName", "pebbles.bmp", "Count", "3"};
    TDataFrame table;
};

class AnyHostTest : public ::testing::Test {
protected:
    TestDir dir;
    QString project = dir.write("objects.lst", kObjectsProject);
    HostData data;
    TQuorbis quorbis{2};
};

TEST_F(AnyHostTest, PrintsToAPdfFileThroughTheLibrarysOwnDialogs)
{
    // The defaults: the user chooses the project, the medium and the PDF file.
    ASSERT_TRUE(quorbis.SelectFile);
    ASSERT_TRUE(quorbis.ShowPrintOptions);
    quorbis.ShowErrors = true;
    data.handTo(quorbis);
    const QString pdf = dir.file("report.pdf");
    {
        User user;
        user.answer("QFileDialog", [&](QWidget* w) { chooseFile(w, project); })
            .answer("PrintOptionsDialog", outputTo("PDF"))
            .answer("QFileDialog", [&](QWidget* w) { chooseFile(w, pdf); });
        EXPECT_EQ(quorbis.MakeReport(0), 0);
    }
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("Picture pebbles.bmp: 3 objects")) << text.toStdString();
    for (const char* cell : {"812", "1290", "455", "ManualIncl"})
        EXPECT_TRUE(text.contains(cell)) << cell;

    // Cancelling the print options prints nothing.
    data.handTo(quorbis);
    quorbis.SetReportFile(project.toUtf8().constData());
    quorbis.SelectFile = false;
    QFile::remove(pdf);
    {
        User user;
        user.answer("PrintOptionsDialog", reject);
        EXPECT_EQ(quorbis.MakeReport(0), -99);
    }
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(AnyHostTest, ThePreviewIsShownWithThePages)
{
    quorbis.SetReportFile(project.toUtf8().constData());
    quorbis.SelectFile = false;
    quorbis.ShowErrors = true;
    for (const bool options : {true, false}) {
        SCOPED_TRACE(options ? "with the print options" : "without the print options");
        data.handTo(quorbis);
        quorbis.ShowPrintOptions = options;
        int pages = -1;
        QString offered;
        bool choosable = true;
        {
            User user;
            if (options)
                user.answer("PrintOptionsDialog", [&](QWidget* w) {
                    auto* combo = w->findChild<QComboBox*>("ComboBoxMedium");
                    ASSERT_NE(combo, nullptr);
                    offered = combo->currentData().toString();
                    choosable = combo->isEnabled();
                    static_cast<QDialog*>(w)->accept();
                });
            user.answer("QPrintPreviewDialog", [&](QWidget* w) {
                auto* preview = w->findChild<QPrintPreviewWidget*>();
                pages = preview ? preview->pageCount() : -1;
                reject(w);
            });
            EXPECT_EQ(quorbis.MakeReport(0x200), 0);
        }
        EXPECT_EQ(pages, 1);
        if (options) {
            EXPECT_EQ(offered, "PRV") << "a preview run offers the preview";
            EXPECT_FALSE(choosable) << "a preview run ends in the preview, never in another medium";
        }
    }
}

TEST_F(AnyHostTest, DesignerSavesWhatTheUserChanged)
{
    const QString fresh = dir.file("fresh.lst");
    data.handTo(quorbis);
    ASSERT_FALSE(quorbis.SetReportFile(fresh.toUtf8().constData()));
    {
        User user;
        user.answer("QFileDialog", [&](QWidget* w) { chooseFile(w, fresh); })
            .answer("ReportDesigner", [](QWidget* w) {
                EXPECT_EQ(w->windowTitle(), "Report Designer");
                auto* orientation = w->findChild<QComboBox*>("ComboBoxOrientation");
                ASSERT_NE(orientation, nullptr);
                orientation->setCurrentIndex(1);
                static_cast<QDialog*>(w)->accept();
            });
        EXPECT_EQ(quorbis.DesignReport(), 0);
    }
    QFile saved(fresh);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(saved.readAll()).object();
    EXPECT_TRUE(json["page"].toObject()["landscape"].toBool());
    EXPECT_EQ(json["type"].toInt(), 2) << "the host's table makes a list project";

    // Cancel in the designer leaves the project as it was.
    data.handTo(quorbis);
    quorbis.SelectFile = false;
    {
        User user;
        user.answer("ReportDesigner", reject);
        EXPECT_EQ(quorbis.DesignReport(), -99);
    }
}

TEST_F(AnyHostTest, PrinterSetupIsStoredInTheProject)
{
    quorbis.SetReportFile(project.toUtf8().constData());
    quorbis.SelectFile = false;
    quorbis.ShowErrors = true;
    {
        User user;
        user.answer("QPrintDialog", reject);
        EXPECT_EQ(quorbis.PrinterSetup(), -99);
    }
    EXPECT_EQ(dir.read("objects.lst"), QByteArray(kObjectsProject)) << "a cancelled setup writes nothing";
    {
        User user;
        user.answer("QPrintDialog", [](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
        EXPECT_EQ(quorbis.PrinterSetup(), 0);
    }
    const QJsonObject json = QJsonDocument::fromJson(dir.read("objects.lst")).object();
    EXPECT_TRUE(json.contains("printer")) << dir.read("objects.lst").toStdString();
}

TEST_F(AnyHostTest, EngineErrorsReachTheUserInAMessageBox)
{
    const QString broken = dir.write("broken.lst", "{ not a project");
    quorbis.SetReportFile(broken.toUtf8().constData());
    quorbis.SelectFile = false;
    quorbis.ShowPrintOptions = false;
    quorbis.ShowErrors = true;
    data.handTo(quorbis);
    QString text;
    {
        User user;
        user.answer("QMessageBox", [&](QWidget* w) {
            text = static_cast<QMessageBox*>(w)->text();
            static_cast<QMessageBox*>(w)->accept();
        });
        EXPECT_EQ(quorbis.MakeReport(0), -24);
    }
    EXPECT_TRUE(text.contains("-24")) << text.toStdString();
}

// A host with a GUI but without widgets cannot be shown a preview or the designer: both fail
// instead of answering success, and nothing crashes. It runs in a process of its own.
TEST(AnyHostWithoutWidgets, APreviewThatCannotBeShownIsNoSuccess)
{
    TestDir dir;
    const QString project = dir.write("objects.lst", kObjectsProject);
    QProcess host;
    host.start(QCoreApplication::applicationFilePath(), {"--without-widgets", project});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(host.readAllStandardOutput()).trimmed(), "preview -16 design -5");
}

int RunWithoutWidgets(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QByteArray project = argv[2];
    HostData data;
    TQuorbis quorbis(2);
    quorbis.SetReportFile(project.constData());
    quorbis.SelectFile = false;
    quorbis.ShowPrintOptions = false;
    data.handTo(quorbis);
    const int preview = quorbis.MakeReport(0x200);
    data.handTo(quorbis);
    const int design = quorbis.DesignReport();
    std::printf("preview %d design %d\n", preview, design);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && std::strcmp(argv[1], "--without-widgets") == 0)
        return RunWithoutWidgets(argc, argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
