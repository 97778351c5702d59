#pragma once
#include <QString>

// The first-setup step of "Salva": the rsync that backup runs start as
// ./rsync in `folder` (the data folder), fetched from the server that
// setup.json names.
//
// First removes what an interrupted download left ("rsync.download",
// "rsync.checked"). Then, unless `folder` holds a usable rsync (an executable
// regular file, or a link to one): tells the user, shows the licence and
// downloads into "rsync.download". Only bytes whose SHA-256 matches
// setup.json's ever reach "rsync", with mode 755, by a rename in the folder
// that replaces whatever unusable file stood there; anything else is removed.
// A folder standing at "rsync" is reported and left alone. The download
// serves events while it runs, so that the agent's end (a quit signal,
// "Termina") ends it with the agent; then nothing of it is kept.
void FetchRsyncWhenMissing(const QString& folder);
