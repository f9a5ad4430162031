#pragma once
// Makes the program's main dialog; start-up runs it modally.
#include <QDialog>

#include <memory>

std::unique_ptr<QDialog> CreateMainDialog();
