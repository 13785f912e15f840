#pragma once
// One running program per user. The first start holds a lock file in the user's private runtime
// folder and listens on a local socket beside it; a later start finds the lock taken, asks the first
// over the socket to bring its window to the front, and ends.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The instance name: the environment variable PELVANE_INSTANCE when set (test runs give each run
    // its own), else "PelvaneDemo-" and the user's name.
    static QString DefaultName();

    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first instance (the lock is ours and the socket listens).
    bool Acquire();
    // Asks the first instance to show its window; true when it was told.
    bool ActivateFirst();

    QString LockPath() const;
    QString ServerPath() const;

signals:
    void ActivationRequested();

private:
    QString m_folder;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
