#include "jobs/FileTypes.h"

#include "platform/FolderDropList.h"

QString FileTypes::pSpecialFolder;

void FileTypes::_Initialize()
{
    if (!pSpecialFolder.isEmpty())
        return;
    // No extensions, no Mac file type or creator: the platform's own folder type.
    pSpecialFolder = platform::kFolderFileType;
    platform::RegisterFileType(pSpecialFolder);
}

QString FileTypes::SpecialFolder()
{
    _Initialize();
    return pSpecialFolder;
}
