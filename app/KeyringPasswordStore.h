#pragma once
// The settings' password store over the desktop keyring.
#include <memory>

#include "core/SettingsSecretStore.h"
#include "platform/SecretStore.h"

class KeyringPasswordStore : public SettingsSecretStore {
public:
    explicit KeyringPasswordStore(std::shared_ptr<platform::SecretBackend> keyring);
    ReadResult ReadPassword(std::string& password) override;
    bool WritePassword(std::string_view password) override;

private:
    std::shared_ptr<platform::SecretBackend> m_keyring;
    bool m_noKeyring = false;  // known to be missing: not asked again this run
};
