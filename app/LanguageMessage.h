#pragma once
// A message of the language form with one argument: the caption of the named label as its format,
// shown in the plain message box (the format is empty while no language form is registered).
#include "settings/Language.h"

#include <QString>

inline void LanguageMessage(QLabel* TFormLanguage::*label, const QString& argument = QString())
{
    const QString e;
    TFormLanguage::ShowLanguageMessage(FormLanguage ? FormLanguage->*label : nullptr, argument, e, e, e, e, e, e, e,
                                       e, e);
}
