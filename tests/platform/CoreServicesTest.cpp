// Message formatter, text decoding, pump/progress/abort services, paths and the dialog seam's helpers.
#include "platform/Dialogs.h"
#include "platform/MessageFormat.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/TextCodec.h"
#include "platform/VersionTable.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(MessageFormat, OnlyPercentSAndDoublePercentAreSpecial)
{
    struct Case {
        const char* format;
        QStringList args;
        const char* expected;
    } cases[] = {
        {"Ungültige oder nicht vorhandene Datei  %s. Werte können nicht gesetzt werden.", {"/x/a.ini"},
         "Ungültige oder nicht vorhandene Datei  /x/a.ini. Werte können nicht gesetzt werden."},
        {"%s und %s", {"a", "b"}, "a und b"},
        {"100%% sicher", {}, "100% sicher"},
        {"%d %n %x", {"a"}, "%d %n %x"},
        {"trailing %", {}, "trailing %"},
        {"%s%s", {"", "b"}, "b"},
        {"%s-%s-%s", {"a"}, "a--"},
        {"%%s", {"a"}, "%s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMessage(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;

    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QString::number(i);
    // Ten arguments fill the first ten %s, the two-digit "10" included, and the eleventh %s, with
    // no argument left for it, yields empty text, so the result ends right after the bar.
    EXPECT_EQ(FormatMessage("%s %s %s %s %s %s %s %s %s %s|%s", ten), "1 2 3 4 5 6 7 8 9 10|");
}

// Valid UTF-8 is decoded as UTF-8. Bytes that are not valid UTF-8 are read as Windows-1252, where
// 0x80–0x9F give the typographic characters the expectations show rather than control codes.
TEST(TextCodec, Utf8WhenValidElseWindows1252)
{
    EXPECT_EQ(DecodeText(QByteArray("Gr\xC3\xB6\xC3\x9F" "e")), QString::fromUtf8("Größe"));
    EXPECT_EQ(DecodeText(QByteArray("Gr\xF6\xDF" "e")), QString::fromUtf8("Größe"));
    EXPECT_EQ(DecodeText(QByteArray("\x80 \x93x\x94 \x85")), QString::fromUtf8("€ “x” …"));
    EXPECT_EQ(DecodeText(QByteArray("Pixel/\xB5m")), QString::fromUtf8("Pixel/µm"));
}

namespace {
// Has a fixed range of 0 to 100 and keeps the last position it was given. pos starts at -1, so a
// call that never reached the bar stays visible.
class FakeBar : public ProgressBar {
public:
    int minimum() const override { return 0; }
    int maximum() const override { return 100; }
    int position() const override { return pos; }
    void setPosition(int p) override { pos = p; }
    int pos = -1;
};
}  // namespace

TEST(Services, ProgressAbortAndPump)
{
    FakeBar bar;
    // With no bar installed this call must do nothing rather than fail.
    Services::SetProgressPosition(40);   // no bar: nothing happens
    Services::SetMainProgressBar(&bar);
    Services::SetProgressPosition(40);
    EXPECT_EQ(bar.pos, 40);
    // Positions are clamped to the bar's range: 140 becomes 100 and -3 becomes 0.
    Services::SetProgressPosition(140);
    EXPECT_EQ(bar.pos, 100);
    Services::SetProgressPosition(-3);
    EXPECT_EQ(bar.pos, 0);
    // Services keeps the pointer to this stack object, so it is cleared before bar goes out of
    // scope.
    Services::SetMainProgressBar(nullptr);

    // SetAbort sets the global AbortFlag, and Aborted reads that same flag, so clearing AbortFlag
    // directly makes Aborted false again.
    Services::SetAbort(true);
    EXPECT_EQ(AbortFlag, 1);
    EXPECT_TRUE(Services::Aborted());
    AbortFlag = 0;
    EXPECT_FALSE(Services::Aborted());

    int pumped = 0;
    // Each Pump call runs the installed handler once. The handler captures pumped by reference, so
    // it is replaced with an empty one before the counter is checked.
    Services::SetPumpHandler([&] { ++pumped; });
    Services::Pump();
    Services::Pump();
    Services::SetPumpHandler({});
    EXPECT_EQ(pumped, 2);
}

TEST(Paths, TempFolderFollowsTempAndPrivateFolderIsOwnerOnly)
{
    const QByteArray saved = qgetenv("TEMP");
    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toUtf8());
    EXPECT_EQ(Paths::TempFolder(), QDir::cleanPath(dir.path()));
    const QString priv = Paths::PrivateTempFolder();
    ASSERT_FALSE(priv.isEmpty());
    // The private folder is a direct child of the folder TEMP names.
    EXPECT_EQ(QFileInfo(priv).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    struct stat st {};
    ASSERT_EQ(::stat(priv.toLocal8Bit().constData(), &st), 0);
    // Only the owner may read, write or enter it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call returns the same folder rather than making another.
    EXPECT_EQ(Paths::PrivateTempFolder(), priv);

    qunsetenv("TEMP");
    EXPECT_EQ(Paths::TempFolder(), QDir::tempPath());
    if (!saved.isEmpty())
        qputenv("TEMP", saved);
    // The private folder belongs to the TEMP it was made under, so a changed TEMP yields a new
    // one.
    EXPECT_NE(Paths::PrivateTempFolder(), priv);   // made anew under the other TEMP

    Paths::SetProgramFolderForTesting("/some/where");
    EXPECT_EQ(Paths::ProgramFolder(), "/some/where");
    // An empty override makes ProgramFolder fall back to the application's own directory.
    Paths::SetProgramFolderForTesting({});
    EXPECT_EQ(Paths::ProgramFolder(), QCoreApplication::applicationDirPath());
}

TEST(VersionTable, RawDataAnswersTranslationAndStringQueries)
{
    const VersionTable& t = Version::Program();
    EXPECT_FALSE(t.strings.value("FileVersion").isEmpty());
    const auto raw = t.rawData();
    // rawData answers query paths in the version-resource form, and the string entry is found
    // under the translation block that the Translation value names.
    EXPECT_EQ(raw.value("\\VarFileInfo\\Translation"), "040704E4");
    EXPECT_EQ(raw.value("\\StringFileInfo\\040704E4\\FileVersion"), t.strings.value("FileVersion"));

    VersionTable fake;
    fake.strings = {{"FileVersion", "1.2.3.4"}};
    // SetForTesting replaces what Program returns until ResetForTesting brings back the built-in
    // table.
    Version::SetForTesting(fake);
    EXPECT_EQ(Version::Program().strings.value("FileVersion"), "1.2.3.4");
    Version::ResetForTesting();
    EXPECT_EQ(Version::Program().strings.value("FileVersion"), t.strings.value("FileVersion"));
}

TEST(DialogSeam, HelpersUseTheApplicationTitleAndTheInstalledService)
{
    Dialogs::SetApplicationTitle("Pelvane Demo");
    ScriptedDialogs dialogs;
    // The scripted dialogs answer in order: the first box gets no set answer, the second answers
    // IdNo, the third IdOk.
    dialogs.expectBox("plain").expectBox("question", Mb::IdNo).expectBox("own", Mb::IdOk);
    Dialogs::ShowMessage("plain text");
    EXPECT_EQ(Dialogs::ApplicationMessageBox("a question", 35), Mb::IdNo);
    EXPECT_EQ(Dialogs::MessageBox("own caption", "Fehler", 16), Mb::IdOk);
    ASSERT_EQ(dialogs.boxes().size(), 3u);
    EXPECT_EQ(dialogs.boxes()[0].caption, "Pelvane Demo");
    // ShowMessage uses the application title as its caption and passes flags of zero, while
    // ApplicationMessageBox passes its flags through unchanged.
    EXPECT_EQ(dialogs.boxes()[0].flags, 0);
    EXPECT_EQ(dialogs.boxes()[1].flags, 35);
    EXPECT_EQ(dialogs.boxes()[2].caption, "Fehler");
}
