// Test entry: a QApplication on the offscreen platform, a dialog service that fails the running test on
// any dialog no test expected (tests that expect one install ScriptedDialogs over it), then GoogleTest.
#include "platform/Dialogs.h"

#include <QApplication>
#include <QObject>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

class UnexpectedDialogs : public DialogService {
public:
    int messageBox(const QString& text, const QString& caption, int) override
    {
        ADD_FAILURE() << "unexpected message box [" << caption.toStdString() << "]: " << text.toStdString();
        return Mb::IdCancel;
    }
    QString openFileName(const FileDialogRequest& request) override
    {
        ADD_FAILURE() << "unexpected open dialog: " << request.title.toStdString();
        return {};
    }
    QString saveFileName(const FileDialogRequest& request) override
    {
        ADD_FAILURE() << "unexpected save dialog: " << request.title.toStdString();
        return {};
    }
    bool chooseColor(int&) override
    {
        ADD_FAILURE() << "unexpected colour dialog";
        return false;
    }
    int execModal(QObject* form) override
    {
        ADD_FAILURE() << "unexpected modal form " << (form ? form->objectName().toStdString() : "(null)");
        return Mr::Cancel;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The application object has set the C library's locale from the environment (LC_ALL, LC_*, LANG), as
    // the program's does. Where the environment names a locale the system lacks, that left "C" without a
    // word, and the run would test nothing of the locale it was meant for: it stops here instead.
    if (!std::setlocale(LC_ALL, "")) {
        std::fputs("The locale named by LC_ALL, LC_* or LANG is not installed (see locale -a; scripts/deps "
                   "generates de_DE.UTF-8, fr_FR.UTF-8 and en_US.UTF-8).\n",
                   stderr);
        return 1;
    }
    UnexpectedDialogs unexpected;
    Dialogs::Install(&unexpected);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    Dialogs::Install(nullptr);
    return rc;
}
