#include "tests/support/ScriptedDialogs.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {
const char* kindName(int k)
{
    static const char* names[] = {"message box", "open dialog", "save dialog", "colour dialog", "modal form"};
    return names[k];
}
}  // namespace

ScriptedDialogs::ScriptedDialogs()
{
    m_previous = Dialogs::Install(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    Dialogs::Install(m_previous);
    for (const Step& s : m_queue)
        ADD_FAILURE() << "expected " << kindName(static_cast<int>(s.kind)) << " was never shown"
                      << (s.textPart.isEmpty() ? "" : " (text with \"" + s.textPart.toStdString() + "\")");
}

ScriptedDialogs& ScriptedDialogs::expectBox(int answer)
{
    return expectBox(QString(), answer);
}

ScriptedDialogs& ScriptedDialogs::expectBox(const QString& textPart, int answer)
{
    Step s;
    s.kind = Kind::Box;
    s.textPart = textPart;
    s.answer = answer;
    m_queue.push_back(s);
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectOpen(const QString& fileName)
{
    Step s;
    s.kind = Kind::Open;
    s.fileName = fileName;
    m_queue.push_back(s);
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectSave(const QString& fileName)
{
    Step s;
    s.kind = Kind::Save;
    s.fileName = fileName;
    m_queue.push_back(s);
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectColor(bool accept, int color)
{
    Step s;
    s.kind = Kind::Color;
    s.accept = accept;
    s.color = color;
    m_queue.push_back(s);
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectModal(std::function<int(QObject*)> handler)
{
    Step s;
    s.kind = Kind::Modal;
    s.handler = std::move(handler);
    m_queue.push_back(s);
    return *this;
}

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const Box& b : m_boxes)
        out << b.text;
    return out;
}

ScriptedDialogs::Step* ScriptedDialogs::next(Kind kind, const QString& what)
{
    if (m_queue.empty()) {
        ADD_FAILURE() << "unexpected " << kindName(static_cast<int>(kind)) << ": " << what.toStdString();
        return nullptr;
    }
    if (m_queue.front().kind != kind) {
        ADD_FAILURE() << "expected " << kindName(static_cast<int>(m_queue.front().kind)) << ", got "
                      << kindName(static_cast<int>(kind)) << ": " << what.toStdString();
        return nullptr;
    }
    m_current = m_queue.front();
    m_queue.pop_front();
    return &m_current;
}

int ScriptedDialogs::messageBox(const QString& text, const QString& caption, int flags)
{
    m_boxes.push_back({text, caption, flags});
    Step* s = next(Kind::Box, text);
    if (!s)
        return Mb::IdCancel;
    if (!s->textPart.isEmpty() && !text.contains(s->textPart))
        ADD_FAILURE() << "message box text \"" << text.toStdString() << "\" lacks \"" << s->textPart.toStdString()
                      << "\"";
    return s->answer;
}

QString ScriptedDialogs::openFileName(const FileDialogRequest& request)
{
    m_fileRequests.push_back(request);
    Step* s = next(Kind::Open, request.title);
    return s ? s->fileName : QString();
}

QString ScriptedDialogs::saveFileName(const FileDialogRequest& request)
{
    m_fileRequests.push_back(request);
    Step* s = next(Kind::Save, request.title);
    return s ? s->fileName : QString();
}

bool ScriptedDialogs::chooseColor(int& color)
{
    Step* s = next(Kind::Color, QString::number(color));
    if (!s || !s->accept)
        return false;
    color = s->color;
    return true;
}

int ScriptedDialogs::execModal(QObject* form)
{
    Step* s = next(Kind::Modal, form ? form->objectName() : QString("(null)"));
    if (!s || !s->handler)
        return Mr::Cancel;
    // A handler may open a form of its own (a button of the form it answers, a length dialog in a
    // scale window): those take the current step, so the handler runs from a copy of its own.
    const std::function<int(QObject*)> handler = s->handler;
    return handler(form);
}
