#pragma once
// A dialog service for benchmarks: message boxes answered without a word, no file chosen, modal forms
// cancelled.
#include "platform/Dialogs.h"

class SilentDialogs : public DialogService {
public:
    int messageBox(const QString&, const QString&, int) override { return Mb::IdOk; }
    QString openFileName(const FileDialogRequest&) override { return {}; }
    QString saveFileName(const FileDialogRequest&) override { return {}; }
    bool chooseColor(int&) override { return false; }
    int execModal(QObject*) override { return Mr::Cancel; }
};
