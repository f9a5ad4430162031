#include "platform/SecretStore.h"

#include <gtest/gtest.h>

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
