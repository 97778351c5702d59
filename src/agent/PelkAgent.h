#pragma once
#include <QMenu>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "agent/MyCocoaMenuItem.h"
#include "platform/StatusItem.h"

// The running agent: the application object. It handles the application's
// Open and Close, owns the status item "[Pelk]" and its menu, and gives the
// rest of the program the version, the quit and the pause of the event loop.
class PelkAgent : public QObject {
    Q_OBJECT
public:
    // Takes the version from the build.
    PelkAgent();
    // A given version (tests).
    PelkAgent(int majorVersion, int minorVersion, const QString& longVersion);
    ~PelkAgent() override;

    int MajorVersion() const { return majorVersion_; }
    int MinorVersion() const { return minorVersion_; }
    QString LongVersion() const { return longVersion_; }

    // Blocks the event loop's thread; nothing else runs meanwhile.
    void SleepCurrentThread(int milliseconds) const;

    // Makes this the application object that App() returns, and routes every
    // way of quitting (Quit, QCoreApplication::quit) through Event_Close.
    void Register();

    // Ends the program with status 0, the same way whatever asks for it
    // ("Termina", the editor's Quit, a quit signal): the commands of a run
    // under way end first (Shell::EndAll), and Event_Close runs on the way
    // out. A quit asked for before the event loop runs is kept in
    // QuitRequested().
    void Quit();
    bool QuitRequested() const { return quitRequested_; }

    // Sets Versione, loads the display options and puts the status item with
    // its menu in the status area, or says the desktop has none and quits.
    void Event_Open();
    // The pause before the end; saves nothing.
    void Event_Close();

    // How long Event_Open waits for a status area that is not there yet (a
    // tray host starting after the agent at login); 30 s unless tests say.
    static int StatusAreaWaitMs();
    static void SetStatusAreaWaitForTest(std::optional<int> milliseconds);

    // Builds the status menu with its five entries into m (the status item
    // then carries it; tests use it without a status area).
    void BuildStatusMenu();

    // The objects the application owns, as Event_Open sets them.
    MyCocoaMenuItem* LocalIPMenu = nullptr;     // "Setup"
    std::unique_ptr<QMenu> m;                   // the status menu
    MyCocoaMenuItem* QuitMenu = nullptr;        // "Termina"
    std::unique_ptr<platform::StatusItem> s;    // the status item
    MyCocoaMenuItem* UpdateMEnu = nullptr;      // "Interfaccia Appliance"
    platform::MenuItem* VersionMenuItem = nullptr;  // the long version, disabled
    MyCocoaMenuItem* VisitWebsiteMenu = nullptr;    // "Console"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MyCocoaMenuItem* AddCommand(const QString& title, StatusMenuCommand command);
    bool WaitForStatusArea();

    int majorVersion_;
    int minorVersion_;
    QString longVersion_;
    bool quitRequested_ = false;
    bool closed_ = false;
};

// Registers `object` as the application object (nullptr forgets it).
void SetApplicationObject(QObject* object);

// The registered application object. NilObjectException when there is none,
// BadCastException when it is not a PelkAgent.
PelkAgent* App();

// The program after the shared values: file types, application object, its
// Open handler, the main window, then the event loop. Returns the exit status.
int RunAgent();
