// cddb_test_server: the loopback CD-database server as a program, for the test of the real binary. It answers
// every query with one match and every read with the entry below, prints its entry line (for
// ZELVORA_CDDB_SITE) on the first line of standard output, and ends when standard input closes.
#include <unistd.h>

#include <cstdio>

#include "tests/servers/CddbTestServer.h"

int main()
{
    zvtest::CddbTestServer server;
    using Server = zvtest::CddbTestServer;
    server.Set(Server::Step::Query, Server::Lines({"200 misc 0a00a202 Zelvora Tones / Test Pressing"}));
    server.Set(Server::Step::Read,
               Server::Lines({"210 misc 0a00a202 CD database entry follows", "# xmcd", "DISCID=0a00a202",
                              "DTITLE=Zelvora Tones / Test Pressing", "DYEAR=2024", "DGENRE=Ambient",
                              "TTITLE0=Low Tone", "TTITLE1=High Tone", "."}));
    std::printf("%s\n", server.SiteLine().c_str());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
