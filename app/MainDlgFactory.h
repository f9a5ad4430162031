#pragma once
// Makes the program's main dialog; start-up runs it modally.
#include <QDialog>

#include <memory>

#include "net/ServerSettings.h"

// `server`: where the online services are (empty: none).
std::unique_ptr<QDialog> CreateMainDialog(const net::ServerAddresses& server);
