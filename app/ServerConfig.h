#pragma once
// Where the program finds the maker's server: the settings file "Orvanta/Zelvora.conf" in the XDG config
// folder (~/.config unless XDG_CONFIG_HOME says otherwise), read with QSettings:
//   [General]
//   server=https://host[:port]     the server, http or https, no path; empty or missing = no online service
//   probe=https://host/page        a public page that tells whether the internet works (http or https)
// A value of another form (another scheme, a path on the server) is refused: it counts as empty, and a line
// on stderr says so. Nothing is written to the file.
#include "net/ServerSettings.h"

// Reads the settings file. GUI thread, at start.
net::ServerAddresses LoadServerAddresses();
