// Program entry of PelvaneDemo: one running instance per user, the forms in their order of creation,
// the message loop.
#include "app/About.h"
#include "app/DlgLaenge.h"
#include "app/Histogram.h"
#include "app/Main.h"
#include "app/Manualselection.h"
#include "app/Measure.h"
#include "app/Shadlg.h"
#include "app/SingleInstance.h"
#include "platform/Components.h"
#include "platform/Dialogs.h"
#include "platform/QtDialogs.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <QApplication>
#include <functional>
#include <type_traits>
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

    // The forms, in their order of creation, each in its global and translated by the language file.
    // They go in the reverse order.
    std::vector<std::function<void()>> release;
    const auto make = [&release](auto*& global) {
        using Form = std::remove_pointer_t<std::remove_reference_t<decltype(global)>>;
        auto* form = new Form;
        global = form;
        StartupForms::Register(form);
        release.push_back([form, &global] {
            StartupForms::Unregister(form);
            delete form;
            global = nullptr;
        });
        return form;
    };
    TFormMain* main = make(FormMain);
    make(AboutBox);
    make(FormManualSelection);
    make(MeasureDlgForm);
    make(FormHistogram);
    make(FormMeasure)->SetWorkingBitmap(&main->WorkingBitmap);
    make(FormLanguage);
    make(FormOptions);
    make(FormSHADlg);

    QObject::connect(&instance, &SingleInstance::ActivationRequested, main, [main] {
        main->showNormal();
        main->raise();
        main->activateWindow();
    });

    main->show();
    int rc = 0;
    TFormMain::RunGuarded([&] { rc = app.exec(); });

    for (auto it = release.rbegin(); it != release.rend(); ++it)
        (*it)();
    return rc;
}
