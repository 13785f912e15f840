#pragma once
// 8-bit texts from the outside: UTF-8 when the bytes are valid UTF-8, else Windows-1252.
#include "platform/Export.h"
#include <QByteArray>
#include <QString>

PLATFORM_API QString DecodeText(const QByteArray& bytes);
// Windows-1252 alone (bytes 0x80 .. 0x9F as that code page has them, the rest as Latin-1).
PLATFORM_API QString DecodeWindows1252(const QByteArray& bytes);
