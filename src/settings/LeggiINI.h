#pragma once
#include <QString>

// Loads the appliance address, the agent user and the agent password at
// start-up into the shared values and the parameters window, creating the data
// folder and an empty parametri.db when missing. Without a user name on file it
// asks for the parameters and shows the parameters window; otherwise it hides
// the main window. Never writes parametri.db. Returns empty text.
QString LeggiINI();
