// Program entry of PelvaneDemo: one running instance per user, the forms in their order of creation,
// the message loop.
#include "app/Main.h"
#include "app/ProgramForms.h"
#include "app/SingleInstance.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/QtDialogs.h"
#include "settings/Language.h"

#include <QApplication>

namespace {

// The application: an exception that escapes an event handler is shown, and the loop goes on.
class PelvaneApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        bool handled = false;
        TFormMain::RunGuarded([&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the system's time locale as the application starts: where the environment names none, the
    // dates it writes (the file dialogs') take the language of the language file beside the program.
    const QString folder = Paths::ProgramFolder();
    const QString timeLocale = TFormLanguage::TimeLocaleForEnvironment(
        folder + QStringLiteral("/PVLang.ini"), qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_TIME"),
        qEnvironmentVariable("LANG"));
    if (!timeLocale.isEmpty())
        qputenv("LC_TIME", timeLocale.toLatin1());

    PelvaneApplication app(argc, argv);
    const QString title = QStringLiteral("Pelvane Demo");

    // A second start hands over to the first instance and makes no form.
    SingleInstance instance(SingleInstance::DefaultName());
    if (!instance.Acquire()) {
        instance.ActivateFirst();
        return 0;
    }

    QApplication::setApplicationName(title);
    Dialogs::SetApplicationTitle(title);
    InstallQtDialogs();

    // The forms, in their order of creation, each in its global and translated by the language file.
    ProgramForms forms;
    TFormMain* main = forms.Main();

    QObject::connect(&instance, &SingleInstance::ActivationRequested, main, [main] {
        main->showNormal();
        main->raise();
        main->activateWindow();
    });

    main->show();
    int rc = 0;
    TFormMain::RunGuarded([&] { rc = app.exec(); });

    return rc;
}
