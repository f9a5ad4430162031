#pragma once
// Where SaveSettings keeps the account password instead of the settings file.
// The application installs the system's store (the keyring) at start-up; tests install a fake.
// With no store installed, or when the store fails, the password lives in memory for this run only,
// the file still gets zeros, and the user is told once.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class SettingsSecretStore {
public:
    enum class ReadResult { Found, NotFound, Failed };
    virtual ~SettingsSecretStore() = default;
    // GUI thread. The stored password; NotFound means an empty password.
    virtual ReadResult ReadPassword(std::string& password) = 0;
    // GUI thread. Stores the password; an empty one removes the entry. False on any failure.
    virtual bool WritePassword(std::string_view password) = 0;
};

// GUI thread. Installs the store; null means none (every read and write fails).
void SetSettingsSecretStore(std::shared_ptr<SettingsSecretStore> store);

// GUI thread. What tells the user, once a run, that the password is kept for this session only.
// The default shows a message box.
void SetPasswordNotStoredNotice(std::function<void()> notice);

// Tests: forget what the store is known to hold and whether the user was told.
void ResetSettingsSecretState();
