#pragma once
// 8-bit texts from the outside: UTF-8 when the bytes are valid UTF-8, else Windows-1252.
#include "platform/Export.h"
#include <QByteArray>
#include <QString>

// windows1252 (may be null) tells whether the bytes were not UTF-8.
PLATFORM_API QString DecodeText(const QByteArray& bytes, bool* windows1252 = nullptr);
// Windows-1252 alone (bytes 0x80 .. 0x9F as that code page has them, the rest as Latin-1).
PLATFORM_API QString DecodeWindows1252(const QByteArray& bytes);
// The text in Windows-1252, the inverse of DecodeWindows1252; false (and bytes unspecified) when the
// text holds a character that code page has not.
PLATFORM_API bool EncodeWindows1252(const QString& text, QByteArray& bytes);
