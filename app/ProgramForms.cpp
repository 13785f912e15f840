#include "app/ProgramForms.h"

#include "app/About.h"
#include "app/DlgLaenge.h"
#include "app/Histogram.h"
#include "app/Main.h"
#include "app/Manualselection.h"
#include "app/Measure.h"
#include "app/Shadlg.h"
#include "platform/Components.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <type_traits>

ProgramForms::ProgramForms()
{
    const auto make = [this](auto*& global) {
        using Form = std::remove_pointer_t<std::remove_reference_t<decltype(global)>>;
        auto* form = new Form;
        global = form;
        StartupForms::Register(form);
        m_release.push_back([form, &global] {
            StartupForms::Unregister(form);
            delete form;
            global = nullptr;
        });
        return form;
    };
    m_main = make(FormMain);
    make(AboutBox);
    make(FormManualSelection);
    make(MeasureDlgForm);
    make(FormHistogram);
    make(FormMeasure)->SetWorkingBitmap(&m_main->WorkingBitmap);
    make(FormLanguage);
    make(FormOptions);
    make(FormSHADlg);
}

ProgramForms::~ProgramForms()
{
    for (auto it = m_release.rbegin(); it != m_release.rend(); ++it)
        (*it)();
}
