#pragma once
// The version strings of a program file. Only the running program carries version data here (the
// table compiled into the build); any other file has none, and a file that does not exist stands for
// the running program.
#include <QMap>
#include <QString>

class VerInfo {
public:
    explicit VerInfo(const QString& fileName);

    // The value at prefix + "\" + name in the raw version data, or "".
    static QString GetVersionKey(const QMap<QString, QString>& data, const QString& prefix,
                                 const QString& name);

    // 0 CompanyName, 1 FileDescription, 2 FileVersion, 3 InternalName, 4 LegalCopyright,
    // 5 LegalTrademarks, 6 OriginalFilename, 7 ProductName, 8 ProductVersion, 9 Comments;
    // any other index gives FileVersion.
    QString GetVerInfo(int index) const;

    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
};

// The FileVersion string of a file (of the running program when the file does not exist).
QString FileVersionString(const QString& fileName);
