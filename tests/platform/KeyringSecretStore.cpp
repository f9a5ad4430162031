// The real keyring client. It starts Qt's D-Bus thread, whose locking ThreadSanitizer cannot see into
// (Qt is not instrumented), so this binary stays out of the tsan label.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/SecretStore.h"
#include "tests/support/TestEnv.h"

TEST(KeyringSecretStore, RealKeyringUnreachableFallsBackFromAnyThread)
{
    // No session bus here: qtkeychain cannot reach a keyring and must never fall back to plain text.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zv-bus", 1);
    auto store = platform::MakeKeyringSecretStore("zelvora-test");
    EXPECT_FALSE(store->Write("account", "secret"));
    EXPECT_EQ(store->Read("account"), "secret");
    EXPECT_TRUE(store->TakeFailureNotice());

    // A worker's request is handed to the GUI thread, which keeps processing events meanwhile.
    auto other = platform::MakeKeyringSecretStore("zelvora-test");
    std::atomic<int> state{0};
    std::thread worker([&] { state = other->Write("account", "x") ? 1 : 2; });
    EXPECT_TRUE(zvtest::WaitTill([&] { return state != 0; }));
    worker.join();
    EXPECT_EQ(state, 2);
    EXPECT_EQ(other->Read("account"), "x");
    // Nothing readable was left behind in the data or config folders.
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        std::string found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(std::getenv(var)))
            if (e.is_regular_file())
                found += e.path().string() + "\n";
        EXPECT_EQ(found, "") << var;
    }
}
