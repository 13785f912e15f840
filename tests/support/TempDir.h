#pragma once
// A temporary folder for one test, removed afterwards.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class TestDir {
public:
    TestDir() : m_dir(QDir::tempPath() + "/pelvane-test-XXXXXX") {}
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes bytes to a file of this folder and returns its path.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(file(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return f.fileName();
    }
    QByteArray read(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};
