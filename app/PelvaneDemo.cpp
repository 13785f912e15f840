// Program entry of PelvaneDemo: one running instance per user, the forms in their order of creation,
// the message loop.
#include "app/Main.h"
#include "app/SingleInstance.h"
#include "platform/Components.h"
#include "platform/Dialogs.h"
#include "platform/QtDialogs.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <QApplication>
#include <memory>
#include <vector>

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

    // The forms, in their order of creation. The forms of the views that have not landed yet take
    // their places in this list: TAboutBox, TFormManualSelection, TMeasureDlgForm, TFormHistogram and
    // TFormMeasure after the main window, TFormSHADlg at the end.
    auto main = std::make_unique<TFormMain>();
    StartupForms::Register(main.get());
    auto language = std::make_unique<TFormLanguage>();
    FormLanguage = language.get();
    StartupForms::Register(language.get());
    auto options = std::make_unique<TFormOptions>();
    FormOptions = options.get();
    StartupForms::Register(options.get());

    QObject::connect(&instance, &SingleInstance::ActivationRequested, main.get(), [&main] {
        main->showNormal();
        main->raise();
        main->activateWindow();
    });

    main->show();
    int rc = 0;
    TFormMain::RunGuarded([&] { rc = app.exec(); });

    StartupForms::Unregister(options.get());
    StartupForms::Unregister(language.get());
    StartupForms::Unregister(main.get());
    main.reset();
    FormOptions = nullptr;
    options.reset();
    FormLanguage = nullptr;
    language.reset();
    return rc;
}
