// Program entry of PelvaneDemo: the application, the dialogs, the language form and the main window.
#include "app/Main.h"
#include "platform/Components.h"
#include "platform/Dialogs.h"
#include "platform/MessageFormat.h"
#include "platform/Paths.h"
#include "platform/QtDialogs.h"
#include "settings/Language.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelvane Demo"));
    Dialogs::SetApplicationTitle(QStringLiteral("Pelvane Demo"));
    InstallQtDialogs();

    TFormMain window;
    window.setWindowTitle(Dialogs::ApplicationTitle());
    window.resize(1000, 700);
    StartupForms::Register(&window);

    TFormLanguage language;
    FormLanguage = &language;
    StartupForms::Register(&language);

    window.show();
    // Translation once the window is on screen.
    QTimer::singleShot(10, &window, [&window] {
        const QString languageFile = Paths::ProgramFolder() + QStringLiteral("/PVLang.ini");
        if (!TFormLanguage::TranslateAllForms(languageFile))
            Dialogs::ShowMessage(FormatMessage(QStringLiteral("Sprachdatei fehlt.\nNo language file.\n\n[%s]"),
                                               {languageFile}));
        window.setWindowTitle(Dialogs::ApplicationTitle());
    });
    const int rc = app.exec();
    StartupForms::Unregister(&language);
    StartupForms::Unregister(&window);
    FormLanguage = nullptr;
    return rc;
}
