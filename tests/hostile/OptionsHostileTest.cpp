// Option files whose window geometry lies at the ends of the int range: loading them must keep the
// options dialog on the screen without any arithmetic overflowing (the test build traps on that).
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "settings/Formtoinifti.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <climits>

namespace {

TEST(HostileOptionFileTest, GeometryAtTheEndsOfTheIntRangeIsClampedOntoTheScreen)
{
    TFormLanguage language;
    FormLanguage = &language;
    TFormOptions options;
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();

    // The file as it was found, then every geometry key at either end of the range.
    QFile hostile(QStringLiteral(PELVANE_SOURCE_DIR "/tests/data/hostile/options-left-intmax-ubsan.ini"));
    ASSERT_TRUE(hostile.open(QIODevice::ReadOnly));
    const QByteArray found = hostile.readAll();
    struct Case {
        QByteArray extra;   // more lines for the [FormOptions] section
    };
    const Case cases[] = {
        {""},
        {"FormOptionsTop=2147483647\nFormOptionsHeight=2147483647\nFormOptionsWidth=2147483647\n"},
        {"FormOptionsTop=-2147483648\nFormOptionsLeft=-2147483648\nFormOptionsHeight=-2147483648\n"
         "FormOptionsWidth=-2147483648\n"},
        {"FormOptionsTop=-2147483648\nFormOptionsHeight=2147483647\nFormOptionsWidth=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.toStdString());
        TestDir dir;
        QByteArray text = found;
        if (!text.endsWith('\n'))
            text += '\n';
        const QString file = dir.write(QStringLiteral("geometry.ini"), text + c.extra);
        ASSERT_TRUE(options.LoadOptions(&options, file));
        const QRect frame = options.geometry();
        EXPECT_GT(frame.width(), 0);
        EXPECT_GT(frame.height(), 0);
        EXPECT_LE(frame.width(), FormToIni::MaxFormExtent);
        EXPECT_LE(frame.height(), FormToIni::MaxFormExtent);
        // At least half of the form on the screen.
        EXPECT_GE(options.x(), -(options.width() / 2));
        EXPECT_GE(options.y(), -(options.height() / 2));
        EXPECT_LE(options.x(), screen.width() - options.width() / 2);
        EXPECT_LE(options.y(), screen.height() - options.height() / 2);
    }
    FormLanguage = nullptr;
}

TEST(HostileOptionFileTest, GeneralSettingsGeometryAtTheEndsOfTheIntRangeOpensOnAScreen)
{
    TestDir dir;
    Paths::SetProgramFolderForTesting(dir.path());
    dir.write(QStringLiteral("PVGeneral.ini"), "[FormOptions]\nFormMainLeft=2147483647\nFormMainTop=-2147483648\n"
                                               "FormMainWidth=2147483647\nFormMainHeight=-5\n");
    QWidget main;
    main.setObjectName(QStringLiteral("FormMain"));
    ASSERT_TRUE(TFormOptions::LoadWindowGeometry(&main));
    // Brought into the widget range without overflow, then onto the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(main.geometry().topLeft())) << main.x() << ',' << main.y();
    EXPECT_LE(main.width(), screen.width());
    EXPECT_GE(main.height(), 0);
    Paths::SetProgramFolderForTesting(QString());
}

TEST(HostileOptionFileTest, KeepHalfOnScreenTakesAnyIntWithoutOverflow)
{
    const int ends[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
    const QSize screen(1920, 1080);
    for (int top : ends)
        for (int left : ends)
            for (int size : ends) {
                int t = top, l = left;
                FormToIni::KeepHalfOnScreen(t, l, size, size, screen);
                const qint64 half = std::max(size, 0) / 2;
                if (size >= 0) {
                    EXPECT_GE(t, -half);
                    EXPECT_LE(static_cast<qint64>(t), screen.height() - half);
                }
            }
}

}  // namespace
