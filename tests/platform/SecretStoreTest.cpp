#include "platform/SecretStore.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/FakeSecretStore.h"

using platform::FakeSecretBackend;
using Mode = FakeSecretBackend::Mode;

namespace {
// The fallback store over a fake keyring the test can reach.
struct Fixture {
    std::shared_ptr<FakeSecretBackend> keyring = std::make_shared<FakeSecretBackend>();
    platform::FallbackSecretStore store{keyring};
};
}  // namespace

TEST(SecretStoreTest, WorkingKeyringStoresReadsAndRemoves)
{
    Fixture f;
    auto& store = f.store;
    auto& keyring = *f.keyring;
    EXPECT_EQ(store.Read("account"), "");  // nothing stored = empty secret
    EXPECT_TRUE(store.Write("account", std::string("pa\0ss\xff", 6)));
    EXPECT_EQ(keyring.entries["account"], std::string("pa\0ss\xff", 6));
    EXPECT_EQ(store.Read("account"), std::string("pa\0ss\xff", 6));
    EXPECT_TRUE(store.Write("account", ""));  // empty removes
    EXPECT_EQ(keyring.entries.count("account"), 0u);
    EXPECT_TRUE(store.Write("account", ""));  // removing what is not there is fine
    EXPECT_FALSE(store.TakeFailureNotice());
}

TEST(SecretStoreTest, NoKeyringKeepsTheSecretForThisRunAndTellsOnce)
{
    Fixture f;
    auto& store = f.store;
    auto& keyring = *f.keyring;
    keyring.mode = Mode::NoBackend;
    EXPECT_EQ(store.Read("account"), "");
    EXPECT_TRUE(store.TakeFailureNotice());
    EXPECT_FALSE(store.TakeFailureNotice());

    const int callsAfterFirst = keyring.calls;
    EXPECT_FALSE(store.Write("account", "secret"));
    EXPECT_EQ(store.Read("account"), "secret");
    EXPECT_TRUE(keyring.entries.empty());
    // Once known to be missing, the keyring is not asked again this run.
    EXPECT_EQ(keyring.calls, callsAfterFirst);
    EXPECT_FALSE(store.TakeFailureNotice());
}

TEST(SecretStoreTest, FailingKeyringFallsBackAndRecovers)
{
    Fixture f;
    auto& store = f.store;
    auto& keyring = *f.keyring;
    keyring.entries["account"] = "old";
    keyring.mode = Mode::Failing;
    EXPECT_FALSE(store.Write("account", "new"));
    EXPECT_EQ(store.Read("account"), "new");  // the run's value, not the keyring's stale one
    EXPECT_TRUE(store.TakeFailureNotice());

    // Clearing while failing must not bring the stale entry back.
    EXPECT_FALSE(store.Write("account", ""));
    EXPECT_EQ(store.Read("account"), "");
    EXPECT_FALSE(store.TakeFailureNotice());  // once per run

    // A later write that succeeds goes to the keyring, and reads follow the keyring again.
    keyring.mode = Mode::Working;
    EXPECT_TRUE(store.Write("account", "newer"));
    keyring.entries["account"] = "changed elsewhere";
    EXPECT_EQ(store.Read("account"), "changed elsewhere");
}

TEST(SecretStoreTest, RealKeyringUnreachableFallsBackFromAnyThread)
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
    while (state == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
