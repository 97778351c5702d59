#pragma once
#include "platform/StatusItem.h"

// The status menu's command numbers, kept in each entry's tag.
enum StatusMenuCommand : int {
    CmdQuit = 1,
    CmdConsole = 2,
    CmdApplianceInterface = 3,
    CmdSetup = 4,
};

// An entry of the status menu; choosing it runs the command of its number.
class MyCocoaMenuItem : public platform::MenuItem {
    Q_OBJECT
public:
    using platform::MenuItem::MenuItem;

    // Runs the command of this entry's number; any other number does nothing.
    void Event_Action() override;
};
