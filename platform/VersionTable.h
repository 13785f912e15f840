#pragma once
// The program's version strings, compiled in from the build (they stand for the version resource of
// the program's file). Any other file has none.
#include "platform/Export.h"
#include <QString>
#include <QStringList>
#include <QMap>

struct PLATFORM_API VersionTable {
    // Language and code page of the one translation entry (German, Windows-1252).
    quint16 language = 0x0407;
    quint16 codePage = 0x04E4;
    // name -> value: CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright,
    // LegalTrademarks, OriginalFilename, ProductName, ProductVersion, Comments.
    QMap<QString, QString> strings;

    // The raw version data as the resource would answer queries: "\VarFileInfo\Translation" and
    // "\StringFileInfo\<LLLL><CCCC>\<name>" (four upper-case hexadecimal digits each).
    QMap<QString, QString> rawData() const;

    // "<LLLL><CCCC>": language and code page as four upper-case hexadecimal digits each (the key of a
    // translation entry), and the query prefix "\StringFileInfo\<LLLL><CCCC>" of its strings.
    static QString TranslationCode(quint16 language, quint16 codePage);
    static QString StringsPrefix(quint16 language, quint16 codePage);
};

namespace Version {
// The table compiled into this build.
PLATFORM_API const VersionTable& Program();
// Tests replace the table, and ResetForTesting() brings back the compiled one.
PLATFORM_API void SetForTesting(const VersionTable& table);
PLATFORM_API void ResetForTesting();
}  // namespace Version
