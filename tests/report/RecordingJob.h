#pragma once
// An engine job that records every call as one line ("LlDefineVariableExt(Area|1.5|number)") and
// answers from a script: results queued per operation (0 when none is queued), and the file the
// file dialogs choose.
#include "report/engine/L10.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <deque>

class RecordingJob : public TL10_ {
public:
    QStringList calls;
    QMap<QString, std::deque<int>> results;
    QString chosenFile;   // what the file dialogs give back
    QString savedAs;      // the file the designer saves into, when another than its own
    QString medium;       // what LlPrintGetOptionString gives

    RecordingJob& answer(const QString& op, std::initializer_list<int> codes)
    {
        for (int c : codes)
            results[op].push_back(c);
        return *this;
    }
    // The calls whose line starts with the prefix.
    QStringList callsOf(const QString& prefix) const { return calls.filter(QRegularExpression("^" + QRegularExpression::escape(prefix))); }

    int SetLanguage(int language) override { return rec("SetLanguage", {QString::number(language)}); }
    int LlSetDebug(int level) override { return rec("LlSetDebug", {QString::number(level)}); }
    int LlSetDlgboxMode(unsigned mode) override { return rec("LlSetDlgboxMode", {QString::number(mode)}); }
    int LlDefineVariableStart() override { return rec("LlDefineVariableStart", {}); }
    int LlDefineVariableExt(const QString& n, const QString& c, int t) override
    {
        return rec("LlDefineVariableExt", {n, c, type(t)});
    }
    int LlDefineFieldStart() override { return rec("LlDefineFieldStart", {}); }
    int LlDefineFieldExt(const QString& n, const QString& c, int t) override
    {
        return rec("LlDefineFieldExt", {n, c, type(t)});
    }
    int SetSortVariables(bool sort) override { return rec("SetSortVariables", {sort ? "1" : "0"}); }
    int LlSelectFileDlg(QWidget*, int t, QString& file) override
    {
        const int rc = rec("LlSelectFileDlg", {QString::number(t), file});
        if (rc >= 0 && !chosenFile.isEmpty())
            file = chosenFile;
        return rc;
    }
    int LlSelectFileDlgTitle(QWidget*, const QString& title, int t, QString& file) override
    {
        const int rc = rec("LlSelectFileDlgTitle", {title, QString::number(t), file});
        if (rc >= 0 && !chosenFile.isEmpty())
            file = chosenFile;
        return rc;
    }
    int LlPrintWithBoxStart(int t, const QString& file, int options, int box, QWidget*, const QString& title) override
    {
        return rec("LlPrintWithBoxStart", {QString::number(t), file, "0x" + QString::number(options, 16),
                                           QString::number(box), title});
    }
    int LlPrintOptionsDialog(QWidget*, const QString& text) override { return rec("LlPrintOptionsDialog", {text}); }
    int LlPrintGetOptionString(int index, QString& value) override
    {
        value = medium;
        return rec("LlPrintGetOptionString", {QString::number(index)});
    }
    int LlPrintSetOptionString(int index, const QString& value) override
    {
        return rec("LlPrintSetOptionString", {QString::number(index), value});
    }
    int LlXSetParameter(int t, const QString& ext, const QString& key, const QString& value) override
    {
        return rec("LlXSetParameter", {QString::number(t), ext, key, value});
    }
    int LlPrint() override { return rec("LlPrint", {}); }
    int LlPrintFields() override { return rec("LlPrintFields", {}); }
    int LlPrintFieldsEnd() override { return rec("LlPrintFieldsEnd", {}); }
    int LlPrintEnd(int pages) override { return rec("LlPrintEnd", {QString::number(pages)}); }
    int LlPrintAbort() override { return rec("LlPrintAbort", {}); }
    int LlPrintSetBoxText(const QString& text, int pct) override
    {
        return rec("LlPrintSetBoxText", {text, QString::number(pct)});
    }
    int LlPreviewSetTempPath(const QString& path) override { return rec("LlPreviewSetTempPath", {path}); }
    int LlPreviewDisplay(const QString& file, const QString& path, QWidget*) override
    {
        return rec("LlPreviewDisplay", {file, path});
    }
    int LlPreviewDeleteFiles(const QString& file, const QString& path) override
    {
        return rec("LlPreviewDeleteFiles", {file, path});
    }
    int LlDefineLayout(QWidget*, const QString& title, int t, QString& file) override
    {
        const int rc = rec("LlDefineLayout", {title, QString::number(t), file});
        if (rc >= 0 && !savedAs.isEmpty())
            file = savedAs;
        return rc;
    }
    int SetProjectKept(bool kept) override { return rec("SetProjectKept", {kept ? "1" : "0"}); }
    int LlPrinterSetup(QWidget*, int t, const QString& file) override
    {
        return rec("LlPrinterSetup", {QString::number(t), file});
    }

private:
    static QString type(int t)
    {
        switch (t) {
        case Ll::TypeText: return "text";
        case Ll::TypeNumber: return "number";
        case Ll::TypeDate: return "date";
        default: return "type" + QString::number(t);
        }
    }
    int rec(const QString& op, const QStringList& args)
    {
        calls << (args.isEmpty() ? op : op + "(" + args.join('|') + ")");
        auto it = results.find(op);
        if (it == results.end() || it->empty())
            return 0;
        const int rc = it->front();
        it->pop_front();
        return rc;
    }
};
