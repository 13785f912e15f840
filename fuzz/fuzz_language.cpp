// The language file: any bytes translate the language form and the options dialog (made once). Every
// message text it gives formats with ten arguments without growing beyond them, and a second
// translation from the same file changes nothing more.
#include "fuzz/FuzzTarget.h"
#include "platform/IniFile.h"
#include "platform/MessageFormat.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <QLabel>

FUZZ_TARGET(language)
{
    Fuzz::QuietDialogs();
    static TFormLanguage* language = nullptr;
    static TFormOptions* options = nullptr;
    if (!language) {
        language = new TFormLanguage;
        FormLanguage = language;
        options = new TFormOptions;
    }
    const QString file = Fuzz::WriteFile(QStringLiteral("PVLang.ini"), Fuzz::Bytes(data, size));
    const auto ini = TFormLanguage::OpenLanguageFile(file);
    FUZZ_CHECK(ini);
    TFormLanguage::TranslateComponents(language, *ini);
    TFormLanguage::TranslateComponents(options, *ini);

    const QList<QLabel*> labels = language->findChildren<QLabel*>();
    QStringList before;
    const QStringList args = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    for (const QLabel* label : labels) {
        const QString caption = label->text();
        before << caption;
        FUZZ_CHECK(FormatMessage(caption, args).size() <= caption.size());
    }
    TFormLanguage::TranslateComponents(language, *ini);
    QStringList after;
    for (const QLabel* label : labels)
        after << label->text();
    FUZZ_CHECK(before == after);
    return 0;
}
