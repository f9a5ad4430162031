#pragma once
// Secrets of the current user (the online account password), kept by the desktop's keyring.
//
// When no keyring answers, or it fails, a secret is kept in memory for this run only and never written
// anywhere in the clear; the caller learns of it once (TakeFailureNotice) to tell the user.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// Where secrets are kept for real: the desktop keyring, or a fake in tests.
class SecretBackend {
public:
    enum class Result { Ok, NotFound, NoBackend, Error };
    virtual ~SecretBackend() = default;
    virtual Result Read(const std::string& key, std::string& secret) = 0;
    virtual Result Write(const std::string& key, const std::string& secret) = 0;
    virtual Result Remove(const std::string& key) = 0;
};

// The desktop keyring (Secret Service or KWallet) through qtkeychain, never with its plain-text fallback.
// Each request runs to its end in a local event loop on the GUI thread; a call from another thread is
// handed to the GUI thread and waits for it.
class KeychainSecretBackend : public SecretBackend {
public:
    explicit KeychainSecretBackend(std::string service = "zelvora");
    Result Read(const std::string& key, std::string& secret) override;
    Result Write(const std::string& key, const std::string& secret) override;
    Result Remove(const std::string& key) override;

private:
    std::string m_service;
};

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

// The store over a backend, with the run-only fallback. Any thread; the backend decides where it runs.
class FallbackSecretStore : public SecretStore {
public:
    explicit FallbackSecretStore(std::shared_ptr<SecretBackend> backend);
    std::string Read(const std::string& key) override;
    bool Write(const std::string& key, const std::string& secret) override;
    bool TakeFailureNotice() override;

private:
    using Result = SecretBackend::Result;
    void NoteFailure(Result r);  // m_mutex held

    std::shared_ptr<SecretBackend> m_backend;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_session;  // secrets the keyring refused, for this run
    bool m_noBackend = false;                      // no keyring at all: stop asking for this run
    bool m_failed = false;
    bool m_noticeTaken = false;
};

// The store the program uses: the desktop keyring with the run-only fallback.
std::unique_ptr<SecretStore> MakeKeyringSecretStore(std::string service = "zelvora");

}  // namespace platform
