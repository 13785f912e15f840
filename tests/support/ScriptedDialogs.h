#pragma once
// The scripted double of the dialog seam. Each expected dialog is queued with its answer; the double
// answers them in order, records every message text, and fails the running test on a dialog nobody
// expected (answering it with Cancel) or on a queued one of another kind.
// It installs itself on construction and restores the previous service on destruction; at that point
// expectations left unanswered fail the test too.
#include "platform/Dialogs.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class ScriptedDialogs : public DialogService {
public:
    struct Box {
        QString text;
        QString caption;
        int flags = 0;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Expectations, answered in the order queued.
    ScriptedDialogs& expectBox(int answer = Mb::IdOk);
    // The text must contain the given part.
    ScriptedDialogs& expectBox(const QString& textPart, int answer = Mb::IdOk);
    ScriptedDialogs& expectOpen(const QString& fileName);   // "" = cancelled
    ScriptedDialogs& expectSave(const QString& fileName);   // "" = cancelled
    ScriptedDialogs& expectColor(bool accept, int color = 0);
    // The handler gets the form (a QDialog) and gives its modal result; it may fill the form first.
    ScriptedDialogs& expectModal(std::function<int(QObject* form)> handler);

    // What was shown.
    const std::vector<Box>& boxes() const { return m_boxes; }
    QStringList texts() const;
    const std::vector<FileDialogRequest>& fileRequests() const { return m_fileRequests; }
    int pending() const { return static_cast<int>(m_queue.size()); }

    int messageBox(const QString& text, const QString& caption, int flags) override;
    QString openFileName(const FileDialogRequest& request) override;
    QString saveFileName(const FileDialogRequest& request) override;
    bool chooseColor(int& color) override;
    int execModal(QObject* form) override;

private:
    enum class Kind { Box, Open, Save, Color, Modal };
    struct Step {
        Kind kind = Kind::Box;
        QString textPart;
        int answer = 0;
        QString fileName;
        bool accept = false;
        int color = 0;
        std::function<int(QObject*)> handler;
    };
    Step* next(Kind kind, const QString& what);

    std::deque<Step> m_queue;
    std::vector<Box> m_boxes;
    std::vector<FileDialogRequest> m_fileRequests;
    DialogService* m_previous = nullptr;
    Step m_current;
};

// The double that first runs a look at the program's state whenever a file is to be saved.
class WatchingDialogs : public ScriptedDialogs {
public:
    std::function<void()> onSave;
    QString saveFileName(const FileDialogRequest& request) override
    {
        if (onSave)
            onSave();
        return ScriptedDialogs::saveFileName(request);
    }
};
