#include "app/Saving.h"

#include "analysis/Picturememory.h"

#include "analysis/Analysisimage.h"
#include "analysis/Dataframe.h"
#include "analysis/Excelole.h"
#include "analysis/Pvimage.h"
#include "analysis/Result.h"
#include "analysis/Resultobject.h"
#include "analysis/Singleresult.h"
#include "app/Gathering.h"
#include "platform/Dialogs.h"
#include "platform/Services.h"
#include "platform/Workbook.h"
#include "platform/WorkbookLock.h"
#include "settings/Language.h"
#include "settings/Options.h"
#include "settings/Vxutil_core.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QFileInfo>
#include <QSaveFile>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace {

const char* const kStatistics[3] = {"Mean", "SD", "Median"};
const char* const kCopiedTexts1[3] = {"Count", "ManIncl", "ManExcl"};
const char* const kCopiedTexts2[5] = {"Porosity", "EdgePercent", "SHAFile", "SHAOptions", "SHAResult"};

// The number of a record entry: a double entry's value, another entry's text read tolerantly; none
// for a missing or empty entry.
std::optional<double> NumberOf(const TResult& record, const QString& key)
{
    const TResultItem* item = record.FindItem(key);
    if (!item || item->Text.trimmed().isEmpty())
        return std::nullopt;
    if (item->Kind == 1)
        return item->Value;
    return StrToFloatTolerant(item->Text, 0.0);
}

// An entry copied as the record's text that is a number to the user (a count, a share): its cell in a
// workbook is a number cell, its line in a text file the record's text.
void AddCopiedNumber(TResult& record, const TResult& current, const QString& key)
{
    auto item = std::make_unique<TResultItem>();
    item->Kind = 1;
    item->Text = current.GetText(key);
    item->Value = NumberOf(current, key).value_or(0.0);
    record.AddItem(std::move(item), key);
}

// Whether a copied entry is such a number.
bool IsCopiedNumber(const char* key)
{
    for (const char* k : {"Count", "ManIncl", "ManExcl", "Porosity", "EdgePercent"})
        if (std::strcmp(k, key) == 0)
            return true;
    return false;
}

void AddNumberOrEmpty(TResult& record, const QString& key, std::optional<double> value)
{
    if (value)
        record.AddDouble(key, *value);
    else
        record.AddString(key, QString());
}

}  // namespace

TSaveSettings SaveSettingsOf(const TFormOptions* options)
{
    TSaveSettings s;
    s.Unit = UnitScaleOf(options);
    if (options)
        s.OptionsFileName = options->OptionsFileName;
    return s;
}

const QStringList& SavedRecordKeys()
{
    static const QStringList keys = [] {
        QStringList k{QStringLiteral("DateTime"), QStringLiteral("FileName"), QStringLiteral("FilePath"),
                      QStringLiteral("Unit")};
        for (const char* t : kCopiedTexts1)
            k << QString::fromLatin1(t);
        k << QStringLiteral("Area") << QStringLiteral("ObjectArea") << QStringLiteral("Density");
        for (const char* t : kCopiedTexts2)
            k << QString::fromLatin1(t);
        k << QStringLiteral("OptionFileName") << QStringLiteral("OptionFilePath");
        for (const ResultFeature& f : WrittenFeatures())
            for (const char* stat : kStatistics)
                k << QString::fromLatin1(f.Name) + QString::fromLatin1(stat);
        return k;
    }();
    return keys;
}

std::unique_ptr<TResult> BuildSavedRecord(const TResult& current, const TSaveSettings& settings)
{
    const double s = settings.Unit.Scale > 0.0 ? settings.Unit.Scale : 1.0;
    auto record = std::make_unique<TResult>();
    record->AddString(QStringLiteral("DateTime"),
                      current.GetText(QStringLiteral("Date")) + u' ' + current.GetText(QStringLiteral("Time")));
    record->AddString(QStringLiteral("FileName"), current.GetText(QStringLiteral("FileName")));
    record->AddString(QStringLiteral("FilePath"), current.GetText(QStringLiteral("FilePath")));
    record->AddString(QStringLiteral("Unit"), settings.Unit.Unit);
    for (const char* t : kCopiedTexts1)
        AddCopiedNumber(*record, current, QString::fromLatin1(t));

    for (const char* key : {"Area", "ObjectArea"}) {
        std::optional<double> v = NumberOf(current, QString::fromLatin1(key));
        if (v)
            *v /= s * s;
        AddNumberOrEmpty(*record, QString::fromLatin1(key), v);
    }
    // The density's sentinel -1 (no analysed area) is not a density and is never scaled.
    std::optional<double> density = NumberOf(current, QStringLiteral("Density"));
    if (density && *density != -1.0)
        *density *= s * s;
    AddNumberOrEmpty(*record, QStringLiteral("Density"), density);

    for (const char* t : kCopiedTexts2) {
        if (IsCopiedNumber(t))
            AddCopiedNumber(*record, current, QString::fromLatin1(t));
        else
            record->AddString(QString::fromLatin1(t), current.GetText(QString::fromLatin1(t)));
    }
    const QString options = settings.OptionsFileName;
    QString folder;
    if (!options.isEmpty()) {
        folder = QFileInfo(options).path();
        while (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
    }
    record->AddString(QStringLiteral("OptionFileName"), options.isEmpty() ? QString() : QFileInfo(options).fileName());
    record->AddString(QStringLiteral("OptionFilePath"), folder);

    for (const ResultFeature& f : WrittenFeatures()) {
        for (const char* stat : kStatistics) {
            std::optional<double> v = NumberOf(current, FeatureKeyOf(QString::fromLatin1(f.Name)) + QString::fromLatin1(stat));
            const bool singleValueSd = v && *v == -1.0 && QLatin1String(stat) == QLatin1String("SD");
            if (v && !singleValueSd) {
                if (f.Dimension == 2)
                    *v /= s * s;
                else if (f.Dimension == 1)
                    *v /= s;
            }
            AddNumberOrEmpty(*record, QString::fromLatin1(f.Name) + QString::fromLatin1(stat), v);
        }
    }
    for (auto& item : record->Items)
        if (item->Text == QLatin1String("-1"))
            item->Text.clear();
    return record;
}

bool WriteResultRecord(const TResult& current, const QString& file, bool excel, const TSaveSettings& settings,
                       QString* cause)
{
    std::unique_ptr<TResult> record = BuildSavedRecord(current, settings);
    if (!excel)
        return record->SaveToFileAsText(file);
    int status = -1;
    const bool written = record->SaveToFileAsExcel(file, &status);
    const bool closed = record->CloseExcel();
    if (cause)
        *cause = written && closed ? QString() : record->LastError;
    return written && closed;
}

bool StartExcel()
{
    TExcelOLE excel;
    return !excel.StartApplication(false).isNull();
}

namespace {

// The box a save shows while it waits for another station's save of a workbook: what it waits for,
// how far the wait has come (a running bar while that save may take as long as it needs) and a button
// that stops waiting. The window goes on repainting meanwhile.
class TLockWaitBox {
public:
    TLockWaitBox()
    {
        WorkbookLock::SetWaitHandler([this](const WorkbookLock::Wait& wait) { return update(wait); });
    }
    ~TLockWaitBox() { WorkbookLock::SetWaitHandler({}); }
    TLockWaitBox(const TLockWaitBox&) = delete;
    TLockWaitBox& operator=(const TLockWaitBox&) = delete;

private:
    bool update(const WorkbookLock::Wait& wait)
    {
        if (!m_box) {
            m_box = std::make_unique<QDialog>(QApplication::activeWindow());
            m_box->setObjectName(QStringLiteral("WorkbookWaitBox"));
            m_box->setWindowTitle(QApplication::applicationDisplayName());
            m_box->setWindowModality(Qt::ApplicationModal);
            auto* layout = new QVBoxLayout(m_box.get());
            m_text = new QLabel(m_box.get());
            m_text->setWordWrap(true);
            m_bar = new QProgressBar(m_box.get());
            m_bar->setTextVisible(false);
            auto* cancel = new QPushButton(LanguageCaption(&TFormLanguage::LWorkbookWaitCancel), m_box.get());
            cancel->setObjectName(QStringLiteral("ButtonCancel"));
            QObject::connect(cancel, &QPushButton::clicked, [this] { m_cancelled = true; });
            // Closing the box stops the wait as well.
            QObject::connect(m_box.get(), &QDialog::rejected, [this] { m_cancelled = true; });
            layout->addWidget(m_text);
            layout->addWidget(m_bar);
            layout->addWidget(cancel, 0, Qt::AlignRight);
        }
        m_text->setText(LanguageText(&TFormLanguage::LWorkbookWait, {wait.File, TExcelOLE::HolderText(wait.Holder)}));
        if (wait.LimitMs > 0) {
            m_bar->setRange(0, 100);
            m_bar->setValue(static_cast<int>(std::min<qint64>(100, wait.WaitedMs * 100 / wait.LimitMs)));
        } else {
            m_bar->setRange(0, 0);
        }
        if (!m_box->isVisible())
            m_box->show();
        Services::Pump();
        return !m_cancelled;
    }

    std::unique_ptr<QDialog> m_box;
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    bool m_cancelled = false;
};

// Saves the result row and the detail rows into their workbooks as one save: both lock files are
// taken before either workbook is read, both workbooks are read, given their rows and written
// complete beside their files before either file is replaced, and what refuses either writes
// neither. Only the last step, putting the two new workbooks in place (a rename each, or a copy into
// the file where its folder forbids the rename), can still fail for one after the other has gone in;
// the box then says which was saved. One box says which file and why.
void SaveWorkbooks(const TSaveResultsInput& input, const TSaveSettings& settings, const QString& detailFile)
{
    const QString resultFile = input.Options->ResultFile;
    TExcelOLE::Quiet quiet;
    TLockWaitBox waitBox;
    QStringList refused;
    const auto refuse = [&refused](const QString& file, const QString& cause) {
        refused << LanguageText(&TFormLanguage::LSaveResult, {file}, cause);
    };
    const auto show = [&refused](const QString& closing) {
        Dialogs::ShowMessage(refused.join(QStringLiteral("\n\n")) + (closing.isEmpty() ? QString() : QStringLiteral("\n\n") + closing));
    };
    const QString noneWritten = detailFile.isEmpty() ? QString() : LanguageCaption(&TFormLanguage::LSaveNoneWritten);

    std::vector<std::unique_ptr<WorkbookLock>> locks;
    for (const QString& file : {resultFile, detailFile}) {
        if (file.isEmpty())
            continue;
        Workbook::SaveRefusal refusal;
        QString error;
        std::unique_ptr<WorkbookLock> lock = WorkbookLock::Acquire(file, &error, &refusal);
        if (!lock) {
            refuse(file, TExcelOLE::RefusalMessage(file, refusal, error));
            show(noneWritten);
            return;
        }
        locks.push_back(std::move(lock));
    }

    std::unique_ptr<TResult> record = BuildSavedRecord(*input.Current, settings);
    TResult detailRows;
    int status = -1;
    if (!record->SaveToFileAsExcel(resultFile, &status))
        refuse(resultFile, record->LastError);
    else if (!detailFile.isEmpty()
             && !input.Analysis->SingleResult->WriteSingleResults(detailRows, input.Options->PicturePath, detailFile,
                                                                  true, input.Bar))
        refuse(detailFile, detailRows.LastError);
    else if (!record->PrepareExcel())
        refuse(resultFile, record->LastError);
    else if (!detailRows.PrepareExcel())
        refuse(detailFile, detailRows.LastError);
    if (!refused.isEmpty()) {
        record->DiscardExcel();
        detailRows.DiscardExcel();
        show(noneWritten);
        return;
    }
    bool touched = false;
    if (!record->CommitExcel(&touched)) {
        detailRows.DiscardExcel();
        refuse(resultFile, record->LastError);
        // A copy into the result file that stopped part way has said what became of it.
        show(touched ? QString() : noneWritten);
        return;
    }
    if (!detailRows.CommitExcel()) {
        refuse(detailFile, detailRows.LastError);
        show(LanguageText(&TFormLanguage::LSaveDetailNotWritten, {resultFile, detailFile}));
    }
}

}  // namespace

void SaveResultFiles(const TSaveResultsInput& input, bool& excelStarted)
{
    TFormOptions* options = input.Options;
    if (!options || !input.Current)
        return;
    const bool excel = options->RadioGroupSaveKind && options->RadioGroupSaveKind->itemIndex() == 1;
    const TSaveSettings settings = SaveSettingsOf(options);
    const bool detail = options->CheckBoxResultDetail && options->CheckBoxResultDetail->isChecked();
    const bool detailRows = detail && !options->ResultFileDetail.isEmpty() && input.Analysis && input.Analysis->SingleResult;
    // Nothing is written while a file of the options cannot be used here (a Windows path, a folder
    // that does not exist).
    if (!FilePathsUsable(detail ? QStringList{options->ResultFile, options->ResultFileDetail}
                                : QStringList{options->ResultFile}))
        return;
    bool detailSaved = false;
    if (options->ResultFile.isEmpty()) {
        LanguageMessage(&TFormLanguage::LResultFileMissing);
    } else if (!excel) {
        if (!WriteResultRecord(*input.Current, options->ResultFile, false, settings))
            LanguageMessage(&TFormLanguage::LSaveResult, options->ResultFile);
    } else {
        excelStarted = input.Probe ? input.Probe() : StartExcel();
        if (excelStarted) {
            options->RadioGroupSaveKind->setProperty("Tag", 0);
            // Both workbooks as one save, with one box for a refusal.
            SaveWorkbooks(input, settings, detailRows ? options->ResultFileDetail : QString());
            detailSaved = true;
        } else {
            options->RadioGroupSaveKind->setProperty("Tag", -1);
            Dialogs::ShowMessage(IniReadString(QStringLiteral("FormLanguage.NoExcel"), QStringLiteral("FormLanguage"),
                                               input.LanguageFile, QString()));
        }
    }

    if (detail) {
        if (options->ResultFileDetail.isEmpty()) {
            LanguageMessage(&TFormLanguage::LResultFileDetailMissing);
        } else if (detailRows && !detailSaved) {
            input.Analysis->SingleResult->ExportSingleResults(options->PicturePath, options->ResultFileDetail,
                                                              excel && excelStarted, input.Bar);
        }
    }
    // The bar counted objects; it goes back to the range of an analysis.
    if (detailRows && input.Bar) {
        input.Bar->setMinimum(0);
        input.Bar->setMaximum(100);
        input.Bar->setPosition(0);
    }
}

// --- the marked picture ------------------------------------------------------------------------------

bool SaveMarkedPicture(TFormManualSelection& view, const QString& file)
{
    const QString extension = QFileInfo(file).fileName().contains(u'.')
                                  ? QStringLiteral(".") + QFileInfo(file).suffix().toUpper()
                                  : QString();
    const bool bmp = extension == QLatin1String(".BMP");
    const bool jpg = extension == QLatin1String(".JPG");
    if (!bmp && !jpg)
        return false;
    const QImage picture = view.RenderPicture();
    if (picture.isNull())
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    bool written = false;
    if (bmp) {
        const QByteArray bytes = BmpFromImage(picture);
        PictureMemory::Require(!bytes.isEmpty());
        written = out.write(bytes) == bytes.size();
    } else {
        const QImage rows = picture.convertToFormat(QImage::Format_RGB888);
        PictureMemory::Require(rows);
        written = rows.save(&out, "JPG");
    }
    if (!written) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

void SaveMarkedPictureCommand(TFormManualSelection& view, const QString& filter)
{
    FileDialogRequest request;
    request.filter = filter;
    request.defaultExt = QStringLiteral("jpg");
    request.overwritePrompt = true;
    const QString file = Dialogs::Service().saveFileName(request);
    if (file.isEmpty())
        return;
    if (!SaveMarkedPicture(view, file))
        LanguageMessage(&TFormLanguage::LSaveImageError, file);
}

// --- the report table --------------------------------------------------------------------------------

std::unique_ptr<TDataFrame> BuildReportTable(const TResult& current, const TSingleResult& objects,
                                             const QString& picturePath, const TUnitScale& unit)
{
    try {
        const double s = unit.Scale > 0.0 ? unit.Scale : 1.0;
        const double s2 = s * s;
        using Field = double TResultObject::*;
        struct Column {
            const char* Name;
            Field Number;
            double Divisor;
        };
        const Column numbers[] = {
            {"Size", &TResultObject::Size, s2},
            {"DiamFeretMin", &TResultObject::DiamFeretMin, s},
            {"DiamFeretMax", &TResultObject::DiamFeretMax, s},
            {"DiamFeretRatio", &TResultObject::DiamFeretRatio, 1.0},
        };
        const Column lengths[] = {
            {"Perimeter", &TResultObject::Perimeter, s},
            {"RadiusOuterCircle", &TResultObject::RadiusOuterCircle, s},
            {"RadiusInnerCircle", &TResultObject::RadiusInnerCircle, s},
            {"RadiiRatio", &TResultObject::RadiiRatio, 1.0},
            {"CircleDiameterFromArea", &TResultObject::CircleDiameterFromArea, s},
            {"CircleDiameterFromPerimeter", &TResultObject::CircleDiameterFromPerimeter, s},
            {"WadellCircularityShapeRatio", &TResultObject::WadellCircularityShapeRatio, 1.0},
            {"DegreeOfCircularity", &TResultObject::DegreeOfCircularity, 1.0},
            {"HortonCompactnessFactor", &TResultObject::HortonCompactnessFactor, 1.0},
            {"TickelRatio", &TResultObject::TickelRatio, 1.0},
            {"PentlandProjectionSphericityRatio", &TResultObject::PentlandProjectionSphericityRatio, 1.0},
            {"ModificationRatio", &TResultObject::ModificationRatio, 1.0},
            {"ExtentRatio", &TResultObject::ExtentRatio, 1.0},
            {"RugosityCoefficient", &TResultObject::RugosityCoefficient, 1.0},
            {"ConvexityRatio", &TResultObject::ConvexityRatio, 1.0},
            {"Solidity", &TResultObject::Solidity, 1.0},
        };

        auto table = std::make_unique<TDataFrame>();
        for (const char* name : {"DateTime", "FileName", "FilePath", "Status", "X", "Y", "Unit"})
            table->AddCol(QString::fromLatin1(name));
        for (const Column& c : numbers)
            table->AddCol(QString::fromLatin1(c.Name));
        table->AddCol(QStringLiteral("Brightness"));
        table->AddCol(QStringLiteral("FormFactor"));
        for (const Column& c : lengths)
            table->AddCol(QString::fromLatin1(c.Name));

        const QString dateTime = current.GetText(QStringLiteral("Date")) + u' ' + current.GetText(QStringLiteral("Time"));
        const QString fileName = current.GetText(QStringLiteral("FileName"));
        QString folder = picturePath.isEmpty() ? QString() : QFileInfo(picturePath).path();
        if (!folder.isEmpty() && !folder.endsWith(u'/'))
            folder += u'/';

        for (const auto& o : objects.ResultObjects) {
            if ((o->Status != 4 && o->Status != 9) || o->AnalysisStatus == 9)
                continue;
            const int row = table->AddRow();
            int col = 0;
            const auto set = [&](const QVariant& value) {
                TCell* cell = table->Cell(col++, row);
                if (!cell)
                    throw std::runtime_error("report table cell");
                cell->Value = value;
            };
            set(dateTime);
            set(fileName);
            set(folder);
            set(o->Status == 4 ? QStringLiteral("Auto") : QStringLiteral("ManualIncl"));
            set(QVariant::fromValue(o->X));
            set(QVariant::fromValue(o->Y));
            set(unit.Unit);
            for (const Column& c : numbers)
                set((*o).*c.Number / c.Divisor);
            set(QVariant::fromValue(o->Brightness));
            set(QVariant::fromValue(o->FormFactor));
            for (const Column& c : lengths)
                set((*o).*c.Number / c.Divisor);
        }
        return table;
    } catch (...) {
        return nullptr;
    }
}
