// The media code shows the program's own string table in these tests, as it does in the program.
#include <gtest/gtest.h>

#include "media/StringLoader.h"
#include "res/strings/StringTable.h"

namespace {

class StringTableEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        media::SetStringLoader([](int id) { return res::LoadString(id); });
    }
    void TearDown() override { media::SetStringLoader(nullptr); }
};

[[maybe_unused]] ::testing::Environment* const g_stringTable =
    ::testing::AddGlobalTestEnvironment(new StringTableEnv);

}  // namespace
