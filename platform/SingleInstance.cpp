/*
 * Uses an flock to decide which copy of the program came first, and a local socket to let later
 * copies signal it. IsAlreadyRunning drives both: the copy that gets the lock keeps the descriptor
 * in m_lockFd and goes on to Listen, while one that finds it taken goes to SendRaise. The lock
 * alone settles the answer, so trouble with the socket costs only the raise message. Incoming
 * messages are handled by Qt's event loop, which must run on this object's thread for
 * raiseRequested to come.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>

#include <cerrno>

namespace platform {
namespace {
const QByteArray kRaise = "raise\n";
}

SingleInstance::SingleInstance(QString name, QString folder, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_folder(std::move(folder))
{
    if (m_name.isEmpty())
        m_name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (m_name.isEmpty())
        m_name = QStringLiteral("zelvora");
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::~SingleInstance()
{
    // The socket file goes while the lock is still held. In the other order a new copy could lock
    // and listen in between, and this close could take away its socket file.
    if (m_server)
        m_server->close();  // removes the socket file
    if (m_lockFd >= 0)
        ::close(m_lockFd);  // releases the lock
}

bool SingleInstance::IsAlreadyRunning()
{
    // An flock belongs to the open file, not to the process: opening the file again here would run
    // into our own lock and look like another copy.
    if (m_lockFd >= 0)
        return false;
    if (m_folder.isEmpty()) {
        qWarning("single copy: no runtime folder, check skipped");
        return false;
    }
    // O_CLOEXEC: a child (ffmpeg) must never inherit the lock and keep it after we end.
    const QByteArray path = QFile::encodeName(LockPath());
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qWarning("single copy: cannot open %s: %s", path.constData(), strerror(errno));
        return false;
    }
    int rc;
    do {
        // Only the lock counts, not the file, which stays on disk: the kernel drops the lock when
        // its holder ends, even by a crash.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        m_lockFd = fd;
        Listen();
        return false;
    }
    // Saved first, as close may change errno.
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) {
        qWarning("single copy: cannot lock %s: %s", path.constData(), strerror(err));
        return false;
    }
    SendRaise();
    return true;
}

void SingleInstance::Listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = ServerPath();
    if (!m_server->listen(path) && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // We hold the lock, so a socket file that nobody answers on is left over from a copy that died.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(200)) {
            qWarning("single copy: %s answers although we hold the lock", qPrintable(path));
            return;
        }
        QLocalServer::removeServer(path);
        m_server->listen(path);
    }
    if (!m_server->isListening()) {
        qWarning("single copy: cannot listen on %s: %s", qPrintable(path), qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // One short message; anything else is ignored.
                QByteArray got = s->property("got").toByteArray() + s->read(64);
                // The message may arrive in pieces, so what came is kept on the socket: "rai"
                // waits for more, "raise\n" emits the signal, and six or more bytes that start
                // otherwise end the connection.
                s->setProperty("got", got);
                if (got.startsWith(kRaise)) {
                    s->disconnectFromServer();
                    emit raiseRequested();
                } else if (got.size() >= kRaise.size()) {
                    s->abort();
                }
            });
        }
    });
}

void SingleInstance::SendRaise()
{
    // The first copy may hold the lock but not listen yet: try for a short while.
    QDeadlineTimer deadline(2000);
    const QString path = ServerPath();
    for (;;) {
        QLocalSocket s;
        s.connectToServer(path);
        if (s.waitForConnected(300)) {
            s.write(kRaise);
            s.waitForBytesWritten(1000);
            s.disconnectFromServer();
            return;
        }
        // Tested after a failed try, so at least one is made however slow the start.
        if (deadline.hasExpired())
            return;
        QThread::msleep(100);
    }
}

}  // namespace platform
