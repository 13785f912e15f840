#include "settings/Vxutil_core.h"

#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "settings/Versioninfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <exception>
#include <optional>

QString TempFileName(const QString& prefix, const QString& extension)
{
    QString ext = extension;
    if (!ext.isEmpty() && !ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));

    const QString folder = Paths::PrivateTempFolder();
    if (folder.isEmpty())
        return {};

    for (qint64 n = 0;; ++n) {
        const QString name = folder + QLatin1Char('/') + prefix + QString::number(n) + ext;
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            file.close();
            return name;
        }
        // Taken (a file, a folder or a link of that name): try the next number. Any other failure
        // would repeat for every number.
        const QFileInfo info(name);
        if (!info.exists() && !info.isSymLink())
            return {};
    }
}

double StrToFloatTolerant(const QString& text, double def, bool* error)
{
    if (error)
        *error = true;
    // Digits and signs, with at most one "." or "," among them: no blank, no exponent, no other sign.
    int others = 0;
    for (const QChar c : text) {
        if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-')
            continue;
        if (++others > 1 || (c != u'.' && c != u','))
            return def;
    }
    const std::optional<double> value = ReadNumber(text);
    if (!value)
        return def;
    if (error)
        *error = false;
    return *value;
}

namespace {

QString ResolveIniName(const QString& file)
{
    const QString folder = Paths::ProgramFolder();
    if (file.isEmpty()) {
        const QString product = VerInfo(Paths::ProgramFile()).GetVerInfo(7);
        if (!product.isEmpty())
            return folder + QLatin1Char('/') + product + QStringLiteral(".ini");
        return folder + QLatin1Char('/') + QFileInfo(Paths::ProgramFile()).completeBaseName()
               + QStringLiteral(".ini");
    }
    if (!file.contains(QLatin1Char('/')))
        return folder + QLatin1Char('/') + file;
    return file;
}

}  // namespace

bool OpenIniFile(const QString& file, const QString& section, const QString& key, IniAccess& access)
{
    access.Ini.reset();
    access.Section = section;
    access.Key = key;
    try {
        access.FileName = ResolveIniName(file);
        access.Ini = std::make_unique<IniFile>(access.FileName);
    } catch (const std::exception&) {
        access.Ini.reset();
    }
    return access.Ini != nullptr;
}

namespace {

// Opens the file, reads one value with the reader and gives the default with the flag set on any failure.
template <class T, class Reader>
T ReadIniValue(const QString& key, const QString& section, const QString& file, const T& def, bool* error,
               Reader read)
{
    if (error)
        *error = true;
    try {
        IniAccess access;
        OpenIniFile(file, section, key, access);
        if (!access.Ini)
            return def;
        const T result = read(*access.Ini, access.Section, access.Key);
        if (error)
            *error = false;
        return result;
    } catch (...) {
        if (error)
            *error = true;
        return def;
    }
}

}  // namespace

QString IniReadString(const QString& key, const QString& section, const QString& file,
                      const QString& def, bool* error)
{
    return ReadIniValue<QString>(key, section, file, def, error,
                                 [&](const IniFile& ini, const QString& s, const QString& k) {
                                     return ini.readString(s, k, def);
                                 });
}

bool IniReadBool(const QString& key, const QString& section, const QString& file, bool def,
                 bool* error)
{
    return ReadIniValue<bool>(key, section, file, def, error,
                              [&](const IniFile& ini, const QString& s, const QString& k) {
                                  return ini.readBool(s, k, def);
                              });
}

QString IniWriteBool(const QString& key, bool value, const QString& section, const QString& file)
{
    IniAccess access;
    if (!OpenIniFile(file, section, key, access))
        return {};
    if (access.Section.isEmpty())
        access.Section = QStringLiteral("Program");
    if (!access.Ini->writeBool(access.Section, access.Key, value))
        return {};
    return access.FileName;
}

namespace {
std::optional<QLocale>& DateLocaleSetting()
{
    static std::optional<QLocale> locale;
    return locale;
}
}  // namespace

QLocale DateLocale()
{
    return DateLocaleSetting().value_or(QLocale());
}

void SetDateLocale(const std::optional<QLocale>& locale)
{
    DateLocaleSetting() = locale;
}

bool IsWindowsPath(const QString& file)
{
    const bool drive = file.size() >= 2 && file[1] == u':' && file[0].unicode() < 0x80 && file[0].isLetter();
    return drive || file.contains(u'\\');
}

QString FolderOfPath(const QString& file, const QString& relativeTo)
{
    const QFileInfo info(file);
    if (info.isRelative() && !relativeTo.isEmpty())
        return QFileInfo(QDir(relativeTo).filePath(file)).absolutePath();
    return info.absolutePath();
}

PathProblem CheckFilePath(const QString& file, const QString& relativeTo)
{
    if (file.isEmpty())
        return PathProblem::None;
    if (IsWindowsPath(file))
        return PathProblem::WindowsPath;
    if (!QFileInfo(FolderOfPath(file, relativeTo)).isDir())
        return PathProblem::MissingFolder;
    return PathProblem::None;
}

QString LongTimeFormat(const QLocale& locale)
{
    QStringList parts = locale.timeFormat(QLocale::LongFormat).split(u' ', Qt::SkipEmptyParts);
    parts.removeIf([](const QString& p) {
        static const QRegularExpression zone(QStringLiteral("^\\(?t+\\)?$"));
        return zone.match(p).hasMatch();
    });
    return parts.join(u' ');
}
