#pragma once
#include <QString>

// Where the first setup fetches rsync from, which licence page it shows and
// which SHA-256 digest the fetched file must have. Kept in the user's
// $XDG_CONFIG_HOME/PelkAgent/setup.json; every key is optional and falls back
// to a placeholder that fetches nothing usable, so an unconfigured install
// never keeps a downloaded program.
struct FirstSetupSettings {
    QString downloadServer;  // scheme and host; the file is downloadServer + "/files/rsync"
    QString licenceServer;   // scheme and host; the page is licenceServer + "/GPL.html"
    QString rsyncSha256;     // 64 lower-case hex digits
};

// The file's path: the per-user config folder + "/PelkAgent/setup.json".
QString FirstSetupSettingsPath();

// Reads the file now; a missing or unreadable file, or a key that is absent
// or not a text, gives that key's default.
FirstSetupSettings ReadFirstSetupSettings();
