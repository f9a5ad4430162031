#pragma once
// A keyring in memory for tests: entries, a switch that makes it fail, and call counts.
#include <map>
#include <optional>
#include <string>

#include "platform/SecretStore.h"

namespace platform {

class FakeSecretStore : public FallbackSecretStore {
public:
    enum class Mode { Working, NoBackend, Failing };
    Mode mode = Mode::Working;
    std::map<std::string, std::string> entries;  // what the "keyring" holds
    int calls = 0;

protected:
    BackendResult BackendRead(const std::string& key, std::string& secret) override
    {
        if (auto r = Fail())
            return *r;
        auto it = entries.find(key);
        if (it == entries.end())
            return BackendResult::NotFound;
        secret = it->second;
        return BackendResult::Ok;
    }
    BackendResult BackendWrite(const std::string& key, const std::string& secret) override
    {
        if (auto r = Fail())
            return *r;
        entries[key] = secret;
        return BackendResult::Ok;
    }
    BackendResult BackendRemove(const std::string& key) override
    {
        if (auto r = Fail())
            return *r;
        return entries.erase(key) ? BackendResult::Ok : BackendResult::NotFound;
    }

private:
    std::optional<BackendResult> Fail()
    {
        ++calls;
        if (mode == Mode::NoBackend)
            return BackendResult::NoBackend;
        if (mode == Mode::Failing)
            return BackendResult::Error;
        return std::nullopt;
    }
};

}  // namespace platform
