#pragma once
// Message texts are formats with "%s" places only; they come from files the user may edit.
// "%s" takes the next argument (none left: empty), "%%" gives "%", anything else - a lone "%",
// "%d", "%n" - is copied as it stands. The result has no length limit.
#include "platform/Export.h"
#include <QString>
#include <QStringList>

PLATFORM_API QString FormatMessage(const QString& format, const QStringList& args);
