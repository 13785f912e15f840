// The main road on a German desktop against the same road on an English one. Each runs in a process of
// its own, started from this test program with the locale in its environment, so that Qt's application
// object sets the C library's locale and QLocale's from it as it does for the program: the forms as
// main() makes them with the language file of that language, coins.png opened with a scale of 2.5
// pixels per mm and analysed, the results saved as text and as a workbook, and the shipped template
// printed to a PDF file. Both runs must hold the same numbers, the German one with decimal commas, and
// each report speaks the language of its program.
#include "analysis/Analysisimage.h"
#include "app/Main.h"
#include "app/ProgramForms.h"
#include "platform/Widgets.h"
#include "settings/Options.h"
#include "tests/analysis/Openpyxl.h"
#include "tests/app/MainFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char* const kOutVariable = "PELVANE_LOCALE_ROAD_OUT";
const char* const kLanguageVariable = "PELVANE_LOCALE_ROAD_LANGUAGE";

QString Read(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void Write(const QString& file, const QString& text)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// The numbers with a decimal separator in a text (optionally with an exponent), the separator as given.
QStringList DecimalNumbers(const QString& text, QChar separator)
{
    const QRegularExpression number(QStringLiteral("(?<![0-9.,])-?[0-9]+") + QRegularExpression::escape(separator)
                                    + QStringLiteral("[0-9]+(E[-+]?[0-9]+)?(?![0-9])"));
    QStringList found;
    for (auto it = number.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    return found;
}

// A field of a result file as a number: the program's number texts with either separator.
bool Number(const QString& field, double& value)
{
    static const QRegularExpression form(QStringLiteral("^-?[0-9]+([.,][0-9]+)?(E[-+]?[0-9]+)?$"));
    if (!form.match(field).hasMatch())
        return false;
    bool ok = false;
    value = QString(field).replace(u',', u'.').toDouble(&ok);
    return ok;
}

// The results of one run: the grids, the files it wrote and the text of the PDF.
struct RoadRun {
    QStringList grids;   // "value\tsecond" per row of both grids
    QStringList textHeader, textValues;
    QJsonObject book;
    QString pdf;
};

// Runs one disabled test of this program in a process of its own under the locale, with the variables
// in its environment; the test fails when the child does.
void RunChild(const QString& test, const QString& locale, const QMap<QString, QString>& variables)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"LC_ALL", "LC_NUMERIC", "LC_CTYPE", "LC_TIME", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(v));
    env.insert("LANG", locale);
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test, "--gtest_also_run_disabled_tests"});
    const bool finished = child.waitForFinished(600000);
    const QString log = QString::fromUtf8(child.readAll());
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << locale.toStdString() << ":\n" << log.toStdString();
}

// The program's folder of a child run: the language file given as "PVLang.ini" and the other resources
// named, with coins.png beside them; the program finds its files there. The picture's path.
QString ProgramFolder(const QString& out, const QString& languageFile, const QStringList& resources)
{
    const QString from = QStringLiteral(PELVANE_SOURCE_DIR "/resources/");
    EXPECT_TRUE(QFile::copy(from + languageFile, out + "/PVLang.ini"));
    for (const QString& name : resources)
        EXPECT_TRUE(QFile::copy(from + name, out + "/" + name));
    const QString picture = out + "/coins.png";
    EXPECT_TRUE(QFile::copy(QStringLiteral(PELVANE_TESTDATA_DIR "/coins.png"), picture));
    Paths::SetProgramFolderForTesting(out);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    return picture;
}

RoadRun RunUnder(const TestDir& dir, const QString& name, const QString& locale, const QString& languageFile)
{
    const QString out = dir.file(name);
    EXPECT_TRUE(QDir().mkpath(out));
    RunChild("LocaleRoad.DISABLED_RunAndWriteTheFiles", locale, {{kOutVariable, out}, {kLanguageVariable, languageFile}});

    RoadRun run;
    run.grids = Read(out + "/grids.txt").split(u'\n', Qt::SkipEmptyParts);
    const QStringList lines = Read(out + "/results.txt").split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 2) << locale.toStdString();
    run.textHeader = lines.value(0).split(u'\t');
    run.textValues = lines.value(1).split(u'\t');
    QString error;
    run.book = openpyxl::Read(out + "/results.xlsx", false, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    QProcess text;
    text.start("/usr/bin/pdftotext", {"-layout", out + "/results.pdf", "-"});
    EXPECT_TRUE(text.waitForFinished(60000));
    run.pdf = QString::fromUtf8(text.readAllStandardOutput());
    return run;
}

}  // namespace

// One run of the road under the locale of this process's environment; started by the test below.
TEST(LocaleRoad, DISABLED_RunAndWriteTheFiles)
{
    const QString out = qEnvironmentVariable(kOutVariable);
    ASSERT_FALSE(out.isEmpty()) << "started by LocaleRoad.AGermanRunHoldsTheNumbersOfAnEnglishRun";
    const QString picture = ProgramFolder(out, qEnvironmentVariable(kLanguageVariable),
                                          {"VXPVdefault.ini", "PVReport.lst", "PVReport.de.lst"});
    {
        ScriptedDialogs dialogs;
        ProgramForms forms;
        TFormMain* main = forms.Main();
        main->show();
        main->Timer1Timer();
        main->ExcelProbe = [] { return true; };

        // A scale typed as the user types it, with the system's decimal separator.
        TFormOptions& options = *FormOptions;
        options.CheckBoxActivateCircle->setChecked(false);
        options.CheckBoxUseUnit->setChecked(true);
        options.EditMeasure->setText(QStringLiteral("2") + QLocale().decimalPoint() + QStringLiteral("5"));
        options.ComboBoxMeasureUnit->setCurrentIndex(2);
        options.CheckBoxResultDetail->setChecked(false);
        options.RadioGroupSaveKind->setItemIndex(0);
        options.EditResultFile->setText(out + "/results.txt");
        options.ReadSettingsFromControls();
        options.PicturePath = picture;
        main->OpenAnalysisPicture();
        main->ActionStart->trigger();
        ASSERT_EQ(main->ProgramState, 3);

        QStringList grids;
        // Left out: the date and time, and the digests (the result's covers its number texts).
        QStringList own;
        for (const char* key : {"Date", "Time", "SHAFile", "SHAOptions", "SHAResult"})
            own << main->CurrentResult->GetText(key);
        for (const GridRows* rows : {&main->GlobalGridRows, &main->ResultGridRows})
            for (const auto& row : *rows)
                if (!row->IsHeader && !own.contains(row->WholeValueText.isEmpty() ? row->ValueText : row->WholeValueText))
                    grids << row->ValueText + u'\t' + row->SecondText;
        Write(out + "/grids.txt", grids.join(u'\n'));

        main->ActionSaveResult->trigger();
        options.RadioGroupSaveKind->setItemIndex(1);
        options.EditResultFile->setText(out + "/results.xlsx");
        options.ReadSettingsFromControls();
        main->ActionSaveResult->trigger();

        // "Drucken" with the shipped template into a PDF file.
        ExpectPrintToPdf(dialogs, out + "/results.pdf");
        main->ActionPrintResult->trigger();
        EXPECT_EQ(dialogs.pending(), 0);
        main->Timer1->stop();
    }
    Paths::SetProgramFolderForTesting(QString());
}

TEST(LocaleRoad, AGermanRunHoldsTheNumbersOfAnEnglishRun)
{
    for (const char* locale : {"de_DE.utf8", "en_US.utf8"}) {
        QProcess list;
        list.start("locale", {"-a"});
        ASSERT_TRUE(list.waitForFinished(30000));
        ASSERT_TRUE(QString::fromLatin1(list.readAllStandardOutput()).split(u'\n').contains(QLatin1String(locale)))
            << locale << " is not installed (scripts/deps generates it)";
    }
    const TestDir dir;
    const RoadRun german = RunUnder(dir, "de", "de_DE.UTF-8", "PVLang.de.ini");
    const RoadRun english = RunUnder(dir, "en", "en_US.UTF-8", "PVLang.ini");

    // The grids: the same texts but for the decimal separator, and a comma in the German ones.
    ASSERT_EQ(german.grids.size(), english.grids.size());
    ASSERT_GT(german.grids.size(), 20);
    static const QRegularExpression point(QStringLiteral("([0-9])\\.([0-9])"));
    for (qsizetype i = 0; i < german.grids.size(); ++i)
        EXPECT_EQ(german.grids[i], QString(english.grids[i]).replace(point, QStringLiteral("\\1,\\2"))) << i;
    EXPECT_GT(DecimalNumbers(german.grids.join(u'\n'), u',').size(), 10);
    EXPECT_TRUE(DecimalNumbers(german.grids.join(u'\n'), u'.').isEmpty());

    // The text file: the same names, and every number field the same number, German with a comma.
    ASSERT_EQ(german.textHeader, english.textHeader);
    ASSERT_EQ(german.textValues.size(), english.textValues.size());
    int numbers = 0, commas = 0;
    for (qsizetype i = 0; i < english.textValues.size(); ++i) {
        const QString key = english.textHeader.value(i);
        double e = 0, g = 0;
        if (key == "DateTime" || key.startsWith("SHA") || !Number(english.textValues[i], e))
            continue;
        ++numbers;
        ASSERT_TRUE(Number(german.textValues[i], g)) << key.toStdString() << ": " << german.textValues[i].toStdString();
        EXPECT_EQ(g, e) << key.toStdString();
        EXPECT_FALSE(german.textValues[i].contains(u'.')) << key.toStdString();
        commas += german.textValues[i].contains(u',');
    }
    EXPECT_GT(numbers, 40);
    EXPECT_GT(commas, 20);

    // The workbook row: every cell of the same kind and value (numbers as numbers, whatever the locale).
    int numberCells = 0;
    for (int c = 1; c <= english.textHeader.size(); ++c) {
        const QString key = english.textHeader.value(c - 1);
        if (key == "DateTime" || key.startsWith("SHA") || key.endsWith("Path"))
            continue;   // the digests cover the number texts; each run has a folder of its own
        const QJsonArray e = openpyxl::Cell(english.book, "Tabelle1", 2, c);
        EXPECT_EQ(openpyxl::Cell(german.book, "Tabelle1", 2, c), e) << key.toStdString();
        numberCells += e.at(0).toString() == "n";
    }
    EXPECT_GT(numberCells, 40);

    // The PDF: the same decimal numbers, with commas.
    QStringList englishNumbers = DecimalNumbers(english.pdf, u'.');
    englishNumbers.replaceInStrings(QStringLiteral("."), QStringLiteral(","));
    QStringList germanNumbers = DecimalNumbers(german.pdf, u',');
    englishNumbers.sort();
    germanNumbers.sort();
    EXPECT_GT(germanNumbers.size(), 20) << german.pdf.toStdString();
    EXPECT_EQ(germanNumbers, englishNumbers) << german.pdf.toStdString() << "\n" << english.pdf.toStdString();

    // The shipped template in the language of each program: its texts, the record's names and the
    // column headers as the result grids name them.
    const QStringList germanTexts = {"Bericht", "Seite 1", "Anzahl Objekte: ", "Merkmal (in Pixel)", "Größe",
                                     "Umfang", "Modifikationsverhältnis", "Bild: "};
    const QStringList englishTexts = {"Report", "Page 1", "Number of objects: ", "Feature (in pixels)", "Size",
                                      "Perimeter", "Modification ratio", "Picture: "};
    for (const QString& text : germanTexts) {
        EXPECT_TRUE(german.pdf.contains(text)) << text.toStdString() << "\n" << german.pdf.toStdString();
        EXPECT_FALSE(english.pdf.contains(text)) << text.toStdString();
    }
    for (const QString& text : englishTexts) {
        EXPECT_TRUE(english.pdf.contains(text)) << text.toStdString() << "\n" << english.pdf.toStdString();
        EXPECT_FALSE(german.pdf.contains(text)) << text.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------------
// Option files between a German and an English desktop

namespace {

const char* const kOptionsOutVariable = "PELVANE_LOCALE_OPTIONS_OUT";
const char* const kOptionsReadVariable = "PELVANE_LOCALE_OPTIONS_READ";     // the file to load, or none
const char* const kOptionsWriteVariable = "PELVANE_LOCALE_OPTIONS_WRITE";   // the file to save
const char* const kOptionsAnalyseVariable = "PELVANE_LOCALE_OPTIONS_ANALYSE";   // files to analyse with, ";"

// The default options with a fixed threshold of that text.
QString FixedThresholdFile(const TestDir& dir, const QString& name, const QString& threshold)
{
    QString text = Read(QStringLiteral(PELVANE_SOURCE_DIR "/resources/VXPVdefault.ini"));
    EXPECT_TRUE(text.contains("ComboBoxThresholdKind=0") && text.contains("EditThresFixed=128"));
    text.replace("ComboBoxThresholdKind=0", "ComboBoxThresholdKind=3")
        .replace("EditThresFixed=128", "EditThresFixed=" + threshold);
    const QString file = dir.file(name);
    Write(file, text);
    return file;
}

// The settings an option file gave, as "name=value" lines in the C form.
QStringList SettingsRead(const TFormOptions& options)
{
    return {"Measure=" + QString::number(options.Measure),
            "MedianBackgroundRadius=" + QString::number(options.MedianBackgroundRadius),
            "MinFormFactor=" + QString::number(options.MinFormFactor),
            "WaterShedPercentile=" + QString::number(options.WaterShedPercentile),
            "HistogramMax=" + QString::number(options.HistogramMax),
            "UseUnit=" + QString::number(options.CheckBoxUseUnit->isChecked())};
}

}  // namespace

// One process: loads an option file through the Load command, writes what it read, saves options typed
// in this locale's form, and analyses the picture with each of the given option files.
TEST(LocaleOptions, DISABLED_ReadWriteAndAnalyse)
{
    const QString out = qEnvironmentVariable(kOptionsOutVariable);
    ASSERT_FALSE(out.isEmpty()) << "started by LocaleOptions.AValueWrittenUnderOneLocaleReadsTheSameUnderTheOther";
    const QString picture = ProgramFolder(out, "PVLang.ini", {"VXPVdefault.ini"});
    {
        ScriptedDialogs dialogs;
        ProgramForms forms;
        TFormMain* main = forms.Main();
        main->show();
        main->Timer1Timer();
        TFormOptions& options = *FormOptions;
        options.PicturePath = picture;

        if (const QString read = qEnvironmentVariable(kOptionsReadVariable); !read.isEmpty()) {
            ASSERT_TRUE(main->ApplyOptionFile(read));
            Write(out + "/read.txt", SettingsRead(options).join(u'\n'));
        }

        // Options as a user of this desktop types them, with its decimal separator.
        const QString point = QLocale().decimalPoint();
        options.CheckBoxUseUnit->setChecked(true);
        options.EditMeasure->setText("2" + point + "5");
        options.EditMedianBackground->setText("12" + point + "5");
        options.EditMinFormFaktor->setText("0" + point + "05");
        options.EditWaterShedPercentile->setText("0" + point + "75");
        options.CheckBoxAutoMinMax->setChecked(false);
        options.LabeledEditHistogramMax->setText("99" + point + "5");
        options.ComboBoxThresholdKind->setCurrentIndex(3);
        options.EditThresFixed->setText("110" + point + "5");
        ASSERT_TRUE(options.SaveOptions(&options, qEnvironmentVariable(kOptionsWriteVariable)));

        // The analyses: the threshold used and what was found.
        QStringList analyses;
        for (const QString& file : qEnvironmentVariable(kOptionsAnalyseVariable).split(u';', Qt::SkipEmptyParts)) {
            ASSERT_TRUE(main->ApplyOptionFile(file)) << file.toStdString();
            main->ActionStart->trigger();
            ASSERT_EQ(main->ProgramState, 3) << file.toStdString();
            analyses << QFileInfo(file).fileName() + u'\t' + TAnalysisImage::ThresholdText + u'\t'
                            + main->CurrentResult->GetText("Count") + u'\t'
                            + main->CurrentResult->GetText("SizeMean");
        }
        Write(out + "/analyses.txt", analyses.join(u'\n'));
        main->Timer1->stop();
    }
    Paths::SetProgramFolderForTesting(QString());
}

// An option file written on a German desktop loads on an English one with the values typed, and the
// reverse, each in a process of its own; a fixed threshold of "110.5" and of "110,5" analyses alike on both.
TEST(LocaleOptions, AValueWrittenUnderOneLocaleReadsTheSameUnderTheOther)
{
    const TestDir dir;
    const QString point = FixedThresholdFile(dir, "fixed-point.ini", "110.5");
    const QString comma = FixedThresholdFile(dir, "fixed-comma.ini", "110,5");
    const auto run = [&](const QString& name, const QString& locale, const QString& read, const QString& analyse) {
        const QString out = dir.file(name);
        EXPECT_TRUE(QDir().mkpath(out));
        RunChild("LocaleOptions.DISABLED_ReadWriteAndAnalyse", locale,
                 {{kOptionsOutVariable, out}, {kOptionsReadVariable, read},
                  {kOptionsWriteVariable, dir.file(name + ".ini")}, {kOptionsAnalyseVariable, analyse}});
        return out;
    };
    const QString german = run("de", "de_DE.UTF-8", QString(), point + ";" + comma);
    const QString english =
        run("en", "en_US.UTF-8", dir.file("de.ini"), point + ";" + comma + ";" + dir.file("de.ini"));
    const QString germanAgain = run("de-again", "de_DE.UTF-8", dir.file("en.ini"), dir.file("en.ini"));

    // What each read of the other's file: the values typed there.
    const QString typed = "Measure=2.5\nMedianBackgroundRadius=6\nMinFormFactor=0.05\nWaterShedPercentile=0.75\n"
                          "HistogramMax=99.5\nUseUnit=1";
    EXPECT_EQ(Read(english + "/read.txt"), typed);
    EXPECT_EQ(Read(germanAgain + "/read.txt"), typed);

    // Every analysis with a fixed threshold of 110.5 used 110, and the same file found the same under
    // either locale (the record's texts with the locale's separator).
    QMap<QString, QStringList> found;   // the fixed files, the typed ones: what each analysis gave
    for (const QString& out : {german, english, germanAgain})
        for (const QString& row : Read(out + "/analyses.txt").split(u'\n')) {
            QStringList fields = row.split(u'\t');
            ASSERT_EQ(fields.size(), 4) << row.toStdString();
            EXPECT_TRUE(fields[1].endsWith("; T: 110")) << row.toStdString();
            EXPECT_GT(fields[2].toInt(), 0) << row.toStdString();
            const QString file = fields.takeFirst();
            found[file.startsWith("fixed") ? QStringLiteral("fixed") : QStringLiteral("typed")]
                << fields.join(u'\t').replace(u',', u'.');
        }
    ASSERT_EQ(found["fixed"].size(), 4);
    ASSERT_EQ(found["typed"].size(), 2);
    for (const QStringList& same : found)
        for (const QString& result : same)
            EXPECT_EQ(result, same.first());
}
