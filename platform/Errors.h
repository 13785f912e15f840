#pragma once
// Internal faults raised by the libraries: the text begins "Internal error: " (numerical routines
// "Internal error NR: ") and names the class and operation.
#include "platform/Export.h"
#include <stdexcept>
#include <string>
#include <QString>

class PLATFORM_API InternalError : public std::runtime_error {
public:
    explicit InternalError(const std::string& text) : std::runtime_error(text) {}
    explicit InternalError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};
