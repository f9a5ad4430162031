#pragma once
// One copy of the program per user.
//
// The first copy holds an flock on "<name>.lock" in the runtime folder for its whole life and listens on
// the local socket "<name>.sock" beside it (user-only access). A later copy finds the lock taken, sends
// "raise" to that socket and ends; the first copy emits raiseRequested.
#include <QObject>
#include <QString>

class QLocalServer;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` defaults to the executable's file name without its last extension, `folder` to the
    // runtime folder. GUI thread (needs the application object).
    explicit SingleInstance(QString name = {}, QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another copy runs (it has been asked to come forward). False when this copy is the first,
    // and also when the check itself cannot be made (no runtime folder): a copy is never kept from running
    // by a broken check.
    bool IsAlreadyRunning();

    QString LockPath() const { return m_folder + '/' + m_name + ".lock"; }
    QString ServerPath() const { return m_folder + '/' + m_name + ".sock"; }

signals:
    // A later copy asked this one to come forward.
    void raiseRequested();

private:
    void Listen();
    void SendRaise();

    QString m_name;
    QString m_folder;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
};

}  // namespace platform
