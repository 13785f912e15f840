#pragma once
// The forms the program makes at start-up, in their order of creation: the main window, the about box,
// the detail view, the length dialog, the histogram window, the scale window, the language form, the
// options dialog and the digest dialog. Each goes into its global and is registered as a start-up form
// (the forms the language file translates and whose places PVGeneral.ini keeps); they are freed in the
// reverse order.
#include <functional>
#include <vector>

class TFormMain;

class ProgramForms {
public:
    ProgramForms();
    ~ProgramForms();
    ProgramForms(const ProgramForms&) = delete;
    ProgramForms& operator=(const ProgramForms&) = delete;

    TFormMain* Main() const { return m_main; }

private:
    std::vector<std::function<void()>> m_release;
    TFormMain* m_main = nullptr;
};
