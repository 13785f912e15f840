#include "settings/Versioninfo.h"

#include "platform/Paths.h"
#include "platform/VersionTable.h"

#include <QFileInfo>

namespace {

const QString kTranslationQuery = QStringLiteral("\\VarFileInfo\\Translation");

bool IsProgramFile(const QString& fileName)
{
    const QString own = QFileInfo(Paths::ProgramFile()).canonicalFilePath();
    const QString given = QFileInfo(fileName).canonicalFilePath();
    return !own.isEmpty() && own == given;
}

// The version data of a file; empty when it has none.
QMap<QString, QString> VersionData(const QString& fileName)
{
    if (IsProgramFile(fileName))
        return Version::Program().rawData();
    return {};
}

// The key prefix of the first translation entry (language, then code page), or "" when the data has
// no usable translation table.
QString KeyPrefix(const QMap<QString, QString>& data)
{
    const QString entry = data.value(kTranslationQuery).trimmed();
    if (entry.size() < 8)
        return {};
    bool okLanguage = false;
    bool okCodePage = false;
    const uint language = entry.left(4).toUInt(&okLanguage, 16);
    const uint codePage = entry.mid(4, 4).toUInt(&okCodePage, 16);
    if (!okLanguage || !okCodePage)
        return {};
    if (language > 0xFFFF || codePage > 0xFFFF)
        return {};
    return VersionTable::StringsPrefix(quint16(language), quint16(codePage));
}

}  // namespace

VerInfo::VerInfo(const QString& fileName)
{
    QString file = fileName;
    if (!QFileInfo(file).isFile())
        file = Paths::ProgramFile();

    const QMap<QString, QString> data = VersionData(file);
    if (data.isEmpty())
        return;
    const QString prefix = KeyPrefix(data);
    if (prefix.isEmpty())
        return;

    CompanyName = GetVersionKey(data, prefix, QStringLiteral("CompanyName"));
    FileDescription = GetVersionKey(data, prefix, QStringLiteral("FileDescription"));
    FileVersion = GetVersionKey(data, prefix, QStringLiteral("FileVersion"));
    InternalName = GetVersionKey(data, prefix, QStringLiteral("InternalName"));
    LegalCopyright = GetVersionKey(data, prefix, QStringLiteral("LegalCopyright"));
    LegalTrademarks = GetVersionKey(data, prefix, QStringLiteral("LegalTrademarks"));
    OriginalFilename = GetVersionKey(data, prefix, QStringLiteral("OriginalFilename"));
    ProductName = GetVersionKey(data, prefix, QStringLiteral("ProductName"));
    ProductVersion = GetVersionKey(data, prefix, QStringLiteral("ProductVersion"));
    Comments = GetVersionKey(data, prefix, QStringLiteral("Comments"));
}

QString VerInfo::GetVersionKey(const QMap<QString, QString>& data, const QString& prefix,
                               const QString& name)
{
    return data.value(prefix + QLatin1Char('\\') + name);
}

QString VerInfo::GetVerInfo(int index) const
{
    switch (index) {
    case 0: return CompanyName;
    case 1: return FileDescription;
    case 2: return FileVersion;
    case 3: return InternalName;
    case 4: return LegalCopyright;
    case 5: return LegalTrademarks;
    case 6: return OriginalFilename;
    case 7: return ProductName;
    case 8: return ProductVersion;
    case 9: return Comments;
    default: return FileVersion;
    }
}

QString FileVersionString(const QString& fileName)
{
    QString file = fileName;
    if (!QFileInfo(file).isFile())
        file = Paths::ProgramFile();
    return VerInfo(file).GetVerInfo(2);
}
