/*
 * Uses a lock file to decide which start is first. The first start removes any socket left behind,
 * listens with user-only access, and emits ActivationRequested whenever a client sends bytes that
 * contain "activate". A later start connects and writes that line. Both paths come from the same
 * folder and name, so both processes must build SingleInstance with the same name. Acquire creates
 * the server, and ActivateFirst succeeds only while another process listens.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
const QByteArray kActivate = QByteArrayLiteral("activate\n");
}

QString SingleInstance::DefaultName()
{
    const QString name = qEnvironmentVariable("PELVANE_INSTANCE");
    if (!name.isEmpty())
        return name;
    // USER is tried first, then USERNAME. If both are empty, the name is just "PelvaneDemo-".
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    return QStringLiteral("PelvaneDemo-") + user;
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), m_name(name)
{
    // The runtime folder belongs to the user alone (mode 0700).
    m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_folder.isEmpty())
        m_folder = QDir::tempPath();
    // Only a plain file name of the instance name is used.
    m_name.replace(u'/', u'_');
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::LockPath() const
{
    return m_folder + u'/' + m_name + QStringLiteral(".lock");
}

QString SingleInstance::ServerPath() const
{
    return m_folder + u'/' + m_name + QStringLiteral(".socket");
}

bool SingleInstance::Acquire()
{
    m_lock = std::make_unique<QLockFile>(LockPath());
    // A stale time of 0 means the lock never goes stale by age, which suits a lock held for the
    // whole run.
    m_lock->setStaleLockTime(0);
    // tryLock(0) returns at once. A taken lock means another instance, and the object is dropped
    // so this start holds nothing.
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    // The lock is ours: a socket left by a crashed instance may go.
    QLocalServer::removeServer(ServerPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One newConnection signal may cover several clients, so every pending one is taken.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Checks for the word without its newline, within the bytes delivered to one
                // readyRead.
                if (socket->readAll().contains(kActivate.trimmed())) {
                    qInfo("PelvaneDemo: a second start asked for the window");
                    emit ActivationRequested();
                }
            });
        }
    });
    m_server->listen(ServerPath());
    return true;
}

bool SingleInstance::ActivateFirst()
{
    QLocalSocket socket;
    socket.connectToServer(ServerPath());
    // Waits up to 2 seconds; with no listener this returns false.
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(kActivate);
    // True only when the whole message left within 2 seconds.
    const bool written = socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return written;
}
