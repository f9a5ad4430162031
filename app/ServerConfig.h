#pragma once
// Where the program finds the maker's server: the settings file "Orvanta/Zelvora.conf" in the XDG config
// folder (~/.config unless XDG_CONFIG_HOME says otherwise), read with QSettings:
//   [General]
//   server=https://host[:port]     the server, http or https, no path; empty or missing = no online service
//   probe=https://host/page        a public page that tells whether the internet works (http or https)
//   update_key=<64 hex digits>     the public key update packages are signed with; missing = the maker's
//                                  key; empty or malformed = every package is refused
//   signup_page=https://...        the account sign-up page when the server names none; missing = built in
//   home_page=https://...          the maker's home page, tried when the sign-up page cannot be opened and
//                                  named when the server does not answer
// A value of another form (another scheme, a path on the server) is refused: it counts as empty, and a line
// on stderr says so. Nothing is written to the file.
#include "net/ServerSettings.h"

// Reads the settings file. GUI thread, at start.
net::ServerAddresses LoadServerAddresses();

// The update package key from the settings file. GUI thread.
std::string LoadUpgradeKey();

// The sign-up and home pages (http or https; another value counts as missing). GUI thread.
struct WebPages {
    std::string signUp;
    std::string home;
};
WebPages LoadWebPages();
