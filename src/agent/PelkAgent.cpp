#include "agent/PelkAgent.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <exception>

#include "agent/Pref.h"
#include "jobs/FrmMain.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "settings/Module1.h"

namespace {
QPointer<QObject>& registeredObject()
{
    static QPointer<QObject> object;
    return object;
}
}  // namespace

void SetApplicationObject(QObject* object) { registeredObject() = object; }

PelkAgent* App()
{
    QObject* object = registeredObject().data();
    if (!object)
        throw NilObjectException("NilObjectException: no application object");
    auto* agent = qobject_cast<PelkAgent*>(object);
    if (!agent)
        throw BadCastException("BadCastException: the application object is not a PelkAgent");
    return agent;
}

PelkAgent::PelkAgent()
    : PelkAgent(PELK_VERSION_MAJOR, PELK_VERSION_MINOR, QStringLiteral(PELK_LONG_VERSION))
{
}

PelkAgent::PelkAgent(int majorVersion, int minorVersion, const QString& longVersion)
    : majorVersion_(majorVersion), minorVersion_(minorVersion), longVersion_(longVersion)
{
}

PelkAgent::~PelkAgent()
{
    if (registeredObject() == this)
        SetApplicationObject(nullptr);
}

void PelkAgent::SleepCurrentThread(int milliseconds) const { platform::SleepCurrentThread(milliseconds); }

void PelkAgent::Register()
{
    SetApplicationObject(this);
    if (auto* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &PelkAgent::Event_Close);
        application->installEventFilter(this);
    }
}

// QCoreApplication::quit() gives up when a window refuses to close, and the
// agent's windows have no close box; a quit request ends the program anyway.
bool PelkAgent::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        Quit();
        return true;
    }
    return false;
}

void PelkAgent::Quit()
{
    // The commands of a run under way end first (their whole process groups,
    // SIGTERM then SIGKILL), and no command starts from now on.
    platform::Shell::EndAll();
    quitRequested_ = true;
    // Outside any event loop, exit() would only make the next loop return at
    // once; RunAgent reads the request instead.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void PelkAgent::Event_Open()
{
    Module1::Versione = QString::number(MajorVersion()) + QLatin1Char('.') + QString::number(MinorVersion());
    Pref::Load();
    s = std::make_unique<platform::StatusItem>();
    if (!s->CreateMenu() && !(WaitForStatusArea() && s->CreateMenu())) {
        if (QuitRequested())
            return;  // asked to end while waiting: nothing to say
        platform::MsgBox(QStringLiteral("Questa Versione di OS X non è supportata."));
        Quit();
        return;
    }
    s->SetTitle(QStringLiteral("[Pelk]"));
    BuildStatusMenu();
    s->SetMenu(m.get());
}

void PelkAgent::Event_Close() { SleepCurrentThread(200); }

namespace {
constexpr int kStatusAreaWaitMs = 30000;
constexpr int kStatusAreaPollMs = 250;

std::optional<int>& statusAreaWaitForTest()
{
    static std::optional<int> milliseconds;
    return milliseconds;
}
}  // namespace

int PelkAgent::StatusAreaWaitMs() { return statusAreaWaitForTest().value_or(kStatusAreaWaitMs); }

void PelkAgent::SetStatusAreaWaitForTest(std::optional<int> milliseconds)
{
    statusAreaWaitForTest() = milliseconds;
}

// At login the agent may start before the panel that hosts status items.
// The event loop runs meanwhile, so that the desktop's news of a new tray
// host reach the status item, and a quit asked for ends the wait.
bool PelkAgent::WaitForStatusArea()
{
    const QDeadlineTimer deadline(StatusAreaWaitMs());
    while (!deadline.hasExpired() && !QuitRequested()) {
        QEventLoop loop;
        QTimer::singleShot(std::min<qint64>(kStatusAreaPollMs, deadline.remainingTime()), &loop,
                           &QEventLoop::quit);
        loop.exec();
        if (platform::StatusItem::Available())
            return !QuitRequested();
    }
    return false;
}

MyCocoaMenuItem* PelkAgent::AddCommand(const QString& title, StatusMenuCommand command)
{
    auto* item = new MyCocoaMenuItem(title, m.get());
    item->SetTag(command);
    m->addAction(item);
    return item;
}

void PelkAgent::BuildStatusMenu()
{
    m = std::make_unique<QMenu>();
    VisitWebsiteMenu = AddCommand(QStringLiteral("Console"), CmdConsole);
    LocalIPMenu = AddCommand(QStringLiteral("Setup"), CmdSetup);
    UpdateMEnu = AddCommand(QStringLiteral("Interfaccia Appliance"), CmdApplianceInterface);
    VersionMenuItem = new platform::MenuItem(LongVersion(), m.get());
    VersionMenuItem->setEnabled(false);
    m->addAction(VersionMenuItem);
    QuitMenu = AddCommand(QStringLiteral("Termina"), CmdQuit);
}

namespace {
// A start-up step's error goes to the handler for unhandled errors, as an
// event handler's would, and start-up goes on.
template <class Step>
void RunStep(Step step)
{
    try {
        step();
    } catch (const std::exception& error) {
        platform::ReportUnhandledError(&error);
    } catch (...) {
        platform::ReportUnhandledError(nullptr);
    }
}
}  // namespace

int RunAgent()
{
    PelkAgent agent;
    agent.Register();
    RunStep([&agent] { agent.Event_Open(); });
    // Event_Open has finished before the main window's Open handler puts
    // Versione in its title.
    if (!agent.QuitRequested())
        RunStep([] { FrmMain(); });
    if (agent.QuitRequested()) {
        // Quit came before the event loop ran; end the way the loop would.
        agent.Event_Close();
        return 0;
    }
    return QCoreApplication::exec();
}
