#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/HttpCommon.h"

using namespace net;

// Addresses for logs lose their user information (whatever the password holds), query and fragment.
TEST(UrlForLog, DropsUserInformationQueryAndFragment)
{
    struct Case {
        std::string url, logged;
    };
    const std::vector<Case> cases = {
        {"http://host/path/page.asp?user=me&pw=secret", "http://host/path/page.asp"},
        {"https://host:8443/a/b#frag", "https://host:8443/a/b"},
        {"http://user:secret@host/path", "http://host/path"},
        {"http://user:se/cret@host/path", "http://host/path"},
        {"http://user:se?cret@host/path?q=1", "http://host/path"},
        {"http://user:se#cret@host/path", "http://host/path"},
        {"http://user:a@b@host:81/x", "http://host:81/x"},
        {"http://user:p%2Fw@host", "http://host/"},
        {"http://host", "http://host/"},
        {"http://[::1]:8080/x?y", "http://[::1]:8080/x"},
    };
    for (const auto& c : cases) {
        const std::string logged = UrlForLog(c.url);
        EXPECT_EQ(logged, c.logged) << c.url;
        for (const char* secret : {"secret", "cret", "p%2Fw", "user"})
            EXPECT_EQ(logged.find(secret), std::string::npos) << c.url;
    }
}
