#pragma once
// The independent reader and writer of the workbook tests: python3 with openpyxl, run through QProcess.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace openpyxl {

// The system's python (the one the Debian package openpyxl belongs to), else python3 on PATH.
inline QString Python()
{
    if (QFile::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// Runs a script with arguments; the standard output, or an empty array and the error in *error.
inline QByteArray Run(const QString& script, const QStringList& arguments, QString* error = nullptr)
{
    QProcess p;
    p.start(Python(), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return p.readAllStandardOutput();
}

// Reads every sheet of a workbook: {"sheets": [...], "max_row": {sheet: n}, "cells": {sheet: [[row,
// column, data_type, value], ...]} (non-empty cells), "bold": [[sheet, row, column], ...]}. With tail
// true, the sheets are read in openpyxl's read-only mode and only their last three rows are listed.
inline QJsonObject Read(const QString& file, bool tail = false, QString* error = nullptr)
{
    static const QString script = QStringLiteral(R"PY(
import sys, json, openpyxl
path, tail = sys.argv[1], sys.argv[2] == "tail"
wb = openpyxl.load_workbook(path, read_only=tail)
out = {"sheets": wb.sheetnames, "cells": {}, "max_row": {}, "bold": []}
for ws in wb.worksheets:
    cells = []
    rows = ws.iter_rows(min_row=max(1, ws.max_row - 2)) if tail else ws.iter_rows()
    for row in rows:
        for c in row:
            if c.value is None:
                continue
            v = c.value
            if not isinstance(v, (int, float, str, bool)):
                v = str(v)
            cells.append([c.row, c.column, c.data_type, v])
            if not tail and c.font is not None and c.font.b:
                out["bold"].append([ws.title, c.row, c.column])
    out["cells"][ws.title] = cells
    out["max_row"][ws.title] = ws.max_row
print(json.dumps(out))
)PY");
    const QByteArray bytes = Run(script, {file, tail ? QStringLiteral("tail") : QStringLiteral("all")}, error);
    return QJsonDocument::fromJson(bytes).object();
}

// The cell [row, column] of a sheet in a Read result: its [data_type, value], or an empty array.
inline QJsonArray Cell(const QJsonObject& book, const QString& sheet, int row, int column)
{
    for (const QJsonValue& v : book.value(QStringLiteral("cells")).toObject().value(sheet).toArray()) {
        const QJsonArray c = v.toArray();
        if (c.at(0).toInt() == row && c.at(1).toInt() == column)
            return QJsonArray{c.at(2), c.at(3)};
    }
    return {};
}

}  // namespace openpyxl
