// Option files: any bytes loaded into the options dialog (made once, as the program makes it once).
// What the dialog then holds, saved and loaded again, saves to the same file; its geometry stays in
// the range of widgets.
#include "fuzz/FuzzTarget.h"
#include "platform/IniFile.h"
#include "platform/Widgets.h"
#include "settings/Formtoinifti.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <QFile>
#include <memory>

FUZZ_TARGET(options)
{
    Fuzz::QuietDialogs();
    static TFormLanguage* language = nullptr;
    static TFormOptions* options = nullptr;
    if (!options) {
        language = new TFormLanguage;
        FormLanguage = language;
        options = new TFormOptions;
        for (int i = 0; i < 22; ++i)
            options->CheckListResults->addItem(QStringLiteral("Merkmal %1").arg(i), true);
    }
    const QString file = Fuzz::WriteFile(QStringLiteral("options.ini"), Fuzz::Bytes(data, size));
    options->LoadOptionsFile(file);
    // Whatever the file held reaches the form in the range a form can take.
    FUZZ_CHECK(options->width() >= 0 && options->width() <= FormToIni::MaxFormExtent);
    FUZZ_CHECK(options->height() >= 0 && options->height() <= FormToIni::MaxFormExtent);
    FUZZ_CHECK(options->x() >= -FormToIni::MaxFormExtent && options->x() <= FormToIni::MaxFormExtent);

    const QString first = Fuzz::FilePath(QStringLiteral("first.ini"));
    const QString second = Fuzz::FilePath(QStringLiteral("second.ini"));
    QFile::remove(first);
    QFile::remove(second);
    FUZZ_CHECK(options->SaveOptions(options, first));
    FUZZ_CHECK(options->LoadOptions(options, first));
    FUZZ_CHECK(options->SaveOptions(options, second));
    const QString a = IniFile(first, IniFile::Buffered).text();
    const QString b = IniFile(second, IniFile::Buffered).text();
    FUZZ_CHECK_SAY(a == b, a + QStringLiteral("\n----\n") + b);
    return 0;
}
