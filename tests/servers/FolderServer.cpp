// A loopback server for the program-level steps: serves the files of one folder at "/<name>" on 127.0.0.1 and
// writes its port on stdout. In files ending ".xml" or ".txt", "@BASE@" becomes "http://127.0.0.1:<port>".
// Runs until it is killed. Usage: zv_folder_server <folder>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/servers/HttpTestServer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    zvtest::HttpTestServer server;
    for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string body = ss.str();
        const std::string ext = e.path().extension().string();
        if (ext == ".xml" || ext == ".txt") {
            for (std::size_t at; (at = body.find("@BASE@")) != std::string::npos;)
                body.replace(at, 6, server.Base());
        }
        const std::string type = ext == ".xml" ? "application/rss+xml" : ext == ".mp3" ? "audio/mpeg" : "text/plain";
        server.Set("/" + e.path().filename().string(), {200, body, type});
    }
    std::printf("%d\n", server.Port());
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
