/*
 * Turns the user's settings file into checked addresses and a key. Each loader opens the file
 * itself and shares no state with the others, so they can run in any order. Server and probe
 * addresses that fail their check become empty, while web pages fall back to built-in ones.
 */
#include "app/ServerConfig.h"

#include <QSettings>

#include <cstdio>

#include "net/HttpCommon.h"
#include "saves/UpgradePackage.h"

namespace {

// A missing key gives an empty string, the same as a blank entry; callers that must tell the two
// apart ask contains() first.
std::string Read(QSettings& file, const char* key)
{
    return file.value(QString::fromLatin1(key)).toString().trimmed().toStdString();
}

}  // namespace

net::ServerAddresses LoadServerAddresses()
{
    QSettings file(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvanta"),
                   QStringLiteral("Zelvora"));
    net::ServerAddresses a;
    a.server = Read(file, "server");
    a.probe = Read(file, "probe");
    // Testing for empty first keeps an unset key silent; only a rejected value is reported.
    if (!a.server.empty() && !net::IsServerAddress(a.server)) {
        std::fprintf(stderr, "zelvora: %s: server is not http(s)://host[:port]; no online service\n",
                     file.fileName().toLocal8Bit().constData());
        a.server.clear();
    }
    if (!a.probe.empty() && !net::IsHttpUrl(a.probe)) {
        std::fprintf(stderr, "zelvora: %s: probe is not an http(s) address; not used\n",
                     file.fileName().toLocal8Bit().constData());
        a.probe.clear();
    }
    // The maker's web site that the "server not functioning" text names.
    a.site = LoadWebPages().home;
    return a;
}

std::string LoadUpgradeKey()
{
    QSettings file(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvanta"),
                   QStringLiteral("Zelvora"));
    // A blank "update_key=" line returns "" here, not the default key, and the text's form is not
    // checked.
    if (!file.contains(QStringLiteral("update_key")))
        return saves::kDefaultUpgradeKey;
    return Read(file, "update_key");
}

WebPages LoadWebPages()
{
    QSettings file(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvanta"),
                   QStringLiteral("Zelvora"));
    auto page = [&](const char* key, const char* builtIn) {
        if (!file.contains(QString::fromLatin1(key)))
            return std::string(builtIn);
        std::string value = Read(file, key);
        if (!net::IsHttpUrl(value)) {
            std::fprintf(stderr, "zelvora: %s: %s is not an http(s) address; the built-in one is used\n",
                         file.fileName().toLocal8Bit().constData(), key);
            return std::string(builtIn);
        }
        return value;
    };
    // Filled by position: both members are strings, so swapped entries would still compile.
    return {page("signup_page", "https://www.orvanta.example/register"),
            page("home_page", "https://www.orvanta.example/")};
}
