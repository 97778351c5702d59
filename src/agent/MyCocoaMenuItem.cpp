#include "agent/MyCocoaMenuItem.h"

#include "agent/PelkAgent.h"
#include "jobs/FrmMain.h"
#include "platform/MessageBox.h"
#include "settings/FrmPref.h"
#include "settings/Module1.h"

void MyCocoaMenuItem::Event_Action()
{
    switch (Tag()) {
    case CmdQuit:
        App()->Quit();
        break;
    case CmdConsole: {
        class FrmMain* window = FrmMain();
        window->show();
        window->raise();
        window->activateWindow();
        break;
    }
    case CmdApplianceInterface:
        // The address goes out as the user typed it.
        platform::ShowURL(QStringLiteral("http://") + Module1::IndirizzoIP);
        break;
    case CmdSetup: {
        class FrmPref* window = FrmPref();
        if (window->isVisible()) {
            window->hide();
            break;
        }
        Module1::RefreshUnknownPassword();
        // Shown in front, as "Console" shows the main window: hidden since
        // start-up, it would come back below the windows opened meanwhile.
        window->show();
        window->raise();
        window->activateWindow();
        break;
    }
    default:
        break;
    }
}
