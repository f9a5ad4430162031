#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

#include "platform/UiBridge.h"

namespace platform {

FallbackSecretStore::FallbackSecretStore(std::shared_ptr<SecretBackend> backend) : m_backend(std::move(backend)) {}

std::string FallbackSecretStore::Read(const std::string& key)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_session.find(key); it != m_session.end())
            return it->second;
        if (m_noBackend)
            return {};
    }
    std::string secret;
    Result r = m_backend->Read(key, secret);
    if (r == Result::Ok)
        return secret;
    std::lock_guard lock(m_mutex);
    NoteFailure(r);
    return {};
}

bool FallbackSecretStore::Write(const std::string& key, const std::string& secret)
{
    bool noBackend;
    {
        std::lock_guard lock(m_mutex);
        noBackend = m_noBackend;
    }
    Result r = Result::NoBackend;
    if (!noBackend)
        r = secret.empty() ? m_backend->Remove(key) : m_backend->Write(key, secret);
    std::lock_guard lock(m_mutex);
    if (r == Result::Ok || (secret.empty() && r == Result::NotFound)) {
        m_session.erase(key);
        return true;
    }
    // Kept for this run, also when empty: a stale keyring entry must not come back on the next Read.
    m_session[key] = secret;
    NoteFailure(r == Result::NotFound ? Result::Error : r);
    return false;
}

bool FallbackSecretStore::TakeFailureNotice()
{
    std::lock_guard lock(m_mutex);
    if (!m_failed || m_noticeTaken)
        return false;
    m_noticeTaken = true;
    return true;
}

void FallbackSecretStore::NoteFailure(Result r)
{
    if (r == Result::NotFound || r == Result::Ok)
        return;
    if (r == Result::NoBackend)
        m_noBackend = true;
    m_failed = true;
}

namespace {

// The longest we wait for the keyring, which may be showing its unlock prompt.
constexpr int kJobTimeoutMs = 120 * 1000;

// GUI thread. Runs `job` to finished() in a local event loop and returns its error.
QKeychain::Error RunJob(std::unique_ptr<QKeychain::Job>& job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);  // never plain text on disk
    bool done = false;
    QEventLoop loop;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    job->start();
    if (!done) {
        timeout.start(kJobTimeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!done) {
        // Still running: let it free itself whenever it ends.
        job.release()->setAutoDelete(true);
        return QKeychain::OtherError;
    }
    return job->error();
}

// Runs `fn` on the GUI thread: at once when already there (also while closing, so the last save still
// reaches the keyring), else handed over and waited for. OtherError when that is impossible.
int OnGuiThread(const std::function<int()>& fn)
{
    if (UiBridge::IsGuiThread())
        return fn();
    if (!QCoreApplication::instance())
        return QKeychain::NoBackendAvailable;
    return UiBridge::Invoke(fn, QKeychain::OtherError);
}

SecretBackend::Result FromError(int error)
{
    using Result = SecretBackend::Result;
    switch (error) {
    case QKeychain::NoError:
        return Result::Ok;
    case QKeychain::EntryNotFound:
        return Result::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return Result::NoBackend;
    default:
        return Result::Error;
    }
}

}  // namespace

KeychainSecretBackend::KeychainSecretBackend(std::string service) : m_service(std::move(service)) {}

SecretBackend::Result KeychainSecretBackend::Read(const std::string& key, std::string& secret)
{
    return FromError(OnGuiThread([&]() -> int {
        auto* read = new QKeychain::ReadPasswordJob(QString::fromStdString(m_service));
        std::unique_ptr<QKeychain::Job> job(read);
        read->setKey(QString::fromStdString(key));
        QKeychain::Error e = RunJob(job);
        if (e == QKeychain::NoError) {
            QByteArray data = read->binaryData();
            secret.assign(data.constData(), static_cast<size_t>(data.size()));
        }
        return e;
    }));
}

SecretBackend::Result KeychainSecretBackend::Write(const std::string& key, const std::string& secret)
{
    return FromError(OnGuiThread([&]() -> int {
        auto* write = new QKeychain::WritePasswordJob(QString::fromStdString(m_service));
        std::unique_ptr<QKeychain::Job> job(write);
        write->setKey(QString::fromStdString(key));
        write->setBinaryData(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())));
        return RunJob(job);
    }));
}

SecretBackend::Result KeychainSecretBackend::Remove(const std::string& key)
{
    return FromError(OnGuiThread([&]() -> int {
        auto* remove = new QKeychain::DeletePasswordJob(QString::fromStdString(m_service));
        std::unique_ptr<QKeychain::Job> job(remove);
        remove->setKey(QString::fromStdString(key));
        return RunJob(job);
    }));
}

std::unique_ptr<SecretStore> MakeKeyringSecretStore(std::string service)
{
    return std::make_unique<FallbackSecretStore>(std::make_shared<KeychainSecretBackend>(std::move(service)));
}

}  // namespace platform
