#pragma once
// Small helpers of the program: temporary file names, a tolerant number parser and one-value access
// to ini files by file, section and key. Every ini operation opens the file anew, reads or writes one
// value and closes it again; a write reaches the disk at once.
#include "platform/IniFile.h"

#include <QLocale>
#include <QString>
#include <memory>
#include <optional>

// A free name prefix + n + extension (n = 0, 1, 2, ...; a "." is put before an extension lacking it,
// an empty extension gives a name without one) in the process's private temporary folder. The file
// is created there, empty and exclusively, when the name is picked, so nobody else can take the name
// between the choice and its use. The full path, or "" when no file could be made.
QString TempFileName(const QString& prefix, const QString& extension);

// A number from a text holding digits, signs and at most one decimal separator, "." or "," under any
// locale, read as ReadNumber reads it (platform/Numbers). Anything else (a blank, an exponent) gives the
// default with the error flag (when given) true; a successful conversion clears it.
double StrToFloatTolerant(const QString& text, double def, bool* error = nullptr);

// What OpenIniFile makes: the ini object (null when none could be made), the resolved file name, the
// section and the key.
struct IniAccess {
    std::unique_ptr<IniFile> Ini;
    QString FileName;
    QString Section;
    QString Key;
};

// Resolves the file name and makes the ini object on it (the file need not exist):
//   ""                      -> program folder + ProductName + ".ini" (the program's own file name
//                              with ".ini" when the ProductName is empty);
//   a name without a folder -> program folder + name;
//   anything else           -> unchanged.
// True when the ini object was made.
bool OpenIniFile(const QString& file, const QString& section, const QString& key, IniAccess& access);

// The value of key in section, or the default. The error flag is false once the file could be
// consulted (a missing file, section or key gives the default with the flag false) and stays true on
// any failure. An empty section is taken as it is.
QString IniReadString(const QString& key, const QString& section, const QString& file,
                      const QString& def, bool* error = nullptr);
bool IniReadBool(const QString& key, const QString& section, const QString& file, bool def,
                 bool* error = nullptr);

// Writes value as "1" or "0"; an empty section becomes "Program". Returns the resolved file name
// written, or "" when there is no ini object or the file could not be written.
QString IniWriteBool(const QString& key, bool value, const QString& section, const QString& file);

// Whether a file name from the options can be used here as it stands. A Windows path is not a file
// name here: a name that starts with a drive letter and a colon ("C:\Messungen\x.xlsx", "C:x"), a
// UNC path ("\\server\share\x.txt") or any name with a backslash (a folder separator there, an
// ordinary character here) would become one odd file in the current folder. A name whose folder does
// not exist cannot be written either. Relative names are taken relative to relativeTo, or to the
// current folder when that is empty. An empty name is None: it names no file at all.
enum class PathProblem { None, WindowsPath, MissingFolder };
bool IsWindowsPath(const QString& file);
PathProblem CheckFilePath(const QString& file, const QString& relativeTo = QString());
// The folder CheckFilePath looked for (the absolute folder of the name).
QString FolderOfPath(const QString& file, const QString& relativeTo = QString());

// The locale's long time format without its time-zone part ("HH:mm:ss" from "HH:mm:ss t").
QString LongTimeFormat(const QLocale& locale);

// The locale dates and times are written in: the one set for the language of the language file, else
// the default locale.
QLocale DateLocale();
void SetDateLocale(const std::optional<QLocale>& locale);
