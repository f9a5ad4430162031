/*
 * Each operation first asks Answer, which counts the call and turns the mode into a result; the
 * map is used only when that result is Ok, so a failing call leaves the entries as they were.
 */
#pragma once
// A keyring in memory for tests: entries, a switch that makes it fail, and a call count.
#include <map>
#include <string>

#include "platform/SecretStore.h"

namespace platform {

class FakeSecretBackend : public SecretBackend {
public:
    enum class Mode { Working, NoBackend, Failing };
    Mode mode = Mode::Working;
    std::map<std::string, std::string> entries;  // what the "keyring" holds
    int calls = 0;

    Result Read(const std::string& key, std::string& secret) override
    {
        if (Result r = Answer(); r != Result::Ok)
            return r;
        auto it = entries.find(key);
        if (it == entries.end())
            return Result::NotFound;
        // Assigned only on success: after a failure or a missing key the caller's string keeps its
        // old value.
        secret = it->second;
        return Result::Ok;
    }
    Result Write(const std::string& key, const std::string& secret) override
    {
        if (Result r = Answer(); r != Result::Ok)
            return r;
        entries[key] = secret;
        return Result::Ok;
    }
    Result Remove(const std::string& key) override
    {
        if (Result r = Answer(); r != Result::Ok)
            return r;
        return entries.erase(key) ? Result::Ok : Result::NotFound;
    }

private:
    Result Answer()
    {
        // Counted before the mode is looked at, so refused calls count too.
        ++calls;
        return mode == Mode::NoBackend ? Result::NoBackend : mode == Mode::Failing ? Result::Error : Result::Ok;
    }
};

}  // namespace platform
