#pragma once
// Process-wide values set once at start-up, before any job starts, and read from any thread after.
#include <atomic>
#include <string>

// The program folder: the executable's folder, else the current folder. Holds the skin, Plugins/ and an
// optional "ffmpeg". Usually not writable.
extern std::string g_szAppFolder;
// The program's data folder (<XDG data>/Orvanta/Zelvora), else the program folder; set by the main
// dialog's initialisation.
extern std::string g_szDataFolder;
// The system version code; the program always reports 8 here.
extern int g_iOSVersion;
// Worker jobs running now (raised and lowered by the jobs, any thread).
extern std::atomic<int> g_iRunningJobs;

namespace platform {

// The executable's folder (needs the application object), else the current folder; empty when neither
// is known.
std::string FindProgramFolder();

}  // namespace platform
