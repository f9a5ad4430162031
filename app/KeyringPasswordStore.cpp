/*
 * Keeps a single password in the keyring under one fixed key; the first NoBackend answer, from a
 * read or a write, makes both methods fail from then on without asking the keyring.
 */
#include "app/KeyringPasswordStore.h"

namespace {
const std::string kKey = "account password";
using Result = platform::SecretBackend::Result;
}  // namespace

KeyringPasswordStore::KeyringPasswordStore(std::shared_ptr<platform::SecretBackend> keyring)
    : m_keyring(std::move(keyring))
{
}

SettingsSecretStore::ReadResult KeyringPasswordStore::ReadPassword(std::string& password)
{
    if (m_noKeyring)
        return ReadResult::Failed;
    // Read into a local so that the caller's string changes only on Ok.
    std::string secret;
    switch (m_keyring->Read(kKey, secret)) {
    case Result::Ok:
        password = std::move(secret);
        return ReadResult::Found;
    case Result::NotFound:
        return ReadResult::NotFound;
    case Result::NoBackend:
        m_noKeyring = true;
        return ReadResult::Failed;
    // Not remembered, unlike NoBackend: the next call asks the keyring again.
    case Result::Error:
        break;
    }
    return ReadResult::Failed;
}

bool KeyringPasswordStore::WritePassword(std::string_view password)
{
    if (m_noKeyring)
        return false;
    Result r = password.empty() ? m_keyring->Remove(kKey) : m_keyring->Write(kKey, std::string(password));
    if (r == Result::NoBackend)
        m_noKeyring = true;
    // Removing an entry that does not exist (empty password, NotFound) counts as success; NotFound
    // from a Write does not.
    return r == Result::Ok || (password.empty() && r == Result::NotFound);
}
