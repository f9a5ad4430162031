#pragma once
// Secrets of the current user (the online account password), kept by the desktop's keyring.
//
// When no keyring answers, or it fails, a secret is kept in memory for this run only and never written
// anywhere in the clear; the caller learns of it once (TakeFailureNotice) to tell the user.
#include <map>
#include <mutex>
#include <string>

namespace platform {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret stored under `key`; empty when nothing is stored or the keyring cannot be read.
    virtual std::string Read(const std::string& key) = 0;
    // Stores `secret` under `key` (an empty secret removes the entry). False when the keyring failed:
    // the secret then lives in memory until the program ends.
    virtual bool Write(const std::string& key, const std::string& secret) = 0;
    // True exactly once, after the keyring first failed.
    virtual bool TakeFailureNotice() = 0;
};

// The run-only fallback over a keyring backend. Any thread; the backend decides where it runs.
class FallbackSecretStore : public SecretStore {
public:
    std::string Read(const std::string& key) override;
    bool Write(const std::string& key, const std::string& secret) override;
    bool TakeFailureNotice() override;

protected:
    enum class BackendResult { Ok, NotFound, NoBackend, Error };
    virtual BackendResult BackendRead(const std::string& key, std::string& secret) = 0;
    virtual BackendResult BackendWrite(const std::string& key, const std::string& secret) = 0;
    virtual BackendResult BackendRemove(const std::string& key) = 0;

private:
    void NoteFailure(BackendResult r);  // m_mutex held

    std::mutex m_mutex;
    std::map<std::string, std::string> m_session;  // secrets the keyring refused, for this run
    bool m_noBackend = false;  // no keyring at all: stop asking for this run
    bool m_failed = false;
    bool m_noticeTaken = false;
};

// The desktop keyring (Secret Service or KWallet) through qtkeychain. Each request runs to its end in a
// local event loop on the GUI thread; a call from another thread is handed to the GUI thread and waits.
class KeychainSecretStore : public FallbackSecretStore {
public:
    explicit KeychainSecretStore(std::string service = "zelvora");

protected:
    BackendResult BackendRead(const std::string& key, std::string& secret) override;
    BackendResult BackendWrite(const std::string& key, const std::string& secret) override;
    BackendResult BackendRemove(const std::string& key) override;

private:
    static BackendResult FromError(int error);
    std::string m_service;
};

}  // namespace platform
