// The leak checker's suppressions name functions of the libraries, never whole libraries: a leak in a
// lambda of ours that Qt calls (Qt's frames below it) is still reported.
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

TEST(LeakCheck, ALeakInAConnectedLambdaIsReported)
{
#ifndef PELVANE_LEAK_PROBE
    GTEST_SKIP() << "built without the sanitizers";
#else
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1:abort_on_error=0"));
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       QStringLiteral("suppressions=" PELVANE_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(PELVANE_LEAK_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(probe.readAll());
    EXPECT_NE(probe.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("detected memory leaks"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("100 byte(s) leaked in 1 allocation(s)"))) << output.toStdString();
#endif
}
