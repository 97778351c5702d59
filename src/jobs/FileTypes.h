#pragma once
#include <QString>

// The application's file types. Its one type is the folder, under which the
// job editor's path lists accept dropped folders.
class FileTypes {
public:
    // Registers "special/folder" with the platform; start-up calls it once,
    // and later calls change nothing.
    static void _Initialize();

    // The folder type's name, registering it first if start-up has not.
    static QString SpecialFolder();

private:
    static QString pSpecialFolder;
};
