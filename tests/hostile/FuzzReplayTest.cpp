// Every fuzz target, run over its seed corpus and over every input that ever broke it. A target aborts
// on a broken invariant, so a failing input ends this program with the target's message.
#include "fuzz/FuzzTarget.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <map>
#include <string>

std::map<std::string, FuzzFunction>& FuzzTargets();

namespace {

const char* const kTargets[] = {"ini", "options", "language", "numbers", "workbook", "workbook_parts", "picture",
                                "dicom_dump", "report_project", "canvas"};

class FuzzReplayTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzReplayTest, CorpusAndRegressionsKeepTheInvariants)
{
    const std::string name = GetParam();
    const auto target = FuzzTargets().find(name);
    ASSERT_NE(target, FuzzTargets().end()) << "target not linked: " << name;
    DialogService* previous = Dialogs::Install(&Fuzz::QuietService());
    int inputs = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        const QDir dir(QStringLiteral(PELVANE_SOURCE_DIR "/fuzz/%1/%2").arg(QLatin1String(folder), QString::fromStdString(name)));
        for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
            SCOPED_TRACE(dir.filePath(file).toStdString());
            QFile f(dir.filePath(file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            target->second(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
            ++inputs;
        }
    }
    Dialogs::Install(previous);
    EXPECT_GT(inputs, 0) << "no seed for " << name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
