// The job editor window: its design, controls, list handlers and accessors.
#include "jobs/FrmBackupJob.h"

#include <QEvent>
#include <QFont>
#include <QLayout>
#include <QMenuBar>
#include <QTabBar>
#include <QVariant>

#include <limits>

#include "jobs/FileTypes.h"
#include "jobs/MenuBar1.h"
#include "platform/Controls.h"
#include "platform/Exceptions.h"

// `class` is needed in the return type because this function, named like the class, hides the
// class name from here on.
class FrmBackupJob* FrmBackupJob() { return platform::Instance<class FrmBackupJob>(); }

namespace {

// Size of the fixed content area in pixels; every design rectangle below is in this area's
// coordinates, and the buttons' bottom edge at 338 + 20 = 358 stays inside the 384-pixel height.
constexpr int kContentWidth = 496;
constexpr int kContentHeight = 384;
// Dynamic property under which placeOnPage keeps a control's design rectangle, in content
// coordinates, for PagePlacer to turn into page coordinates.
const char* const kWindowRect = "pelkWindowRect";
// About 0.846; the tab bar's font is multiplied by it, both when the font is set in points and
// when it is set in pixels.
constexpr double kSmallControlScale = 11.0 / 13.0;

// For controls that sit directly on the content area: name and geometry are set at once. The
// object name is the one the accessors at the end pass to ControlOf, so the two must match.
template <class Control>
Control* place(Control* control, const char* name, int left, int top, int width, int height)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

// The design gives a page's controls in window coordinates. Where a page sits
// inside the tab panel is known only once the panel has laid itself out, so
// each page places its controls again whenever it moves, resizes or shows.
class PagePlacer : public QObject {
public:
    // Parented to the page, so Qt deletes it with the page; content is the widget whose
    // coordinates the stored rectangles use.
    PagePlacer(QWidget* page, QWidget* content) : QObject(page), page_(page), content_(content)
    {
        page->installEventFilter(this);
    }

    void Place() const
    {
        // The page's offset inside the content area. For example, with the page at (21, 124),
        // ListBox3, designed at (27, 133), lands at (6, 9) on the page.
        const QPoint origin = page_->mapTo(content_, QPoint(0, 0));
        for (QObject* child : page_->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget)
                continue;
            // Only controls made by placeOnPage carry the property; any other child keeps the
            // geometry it has.
            const QVariant rect = widget->property(kWindowRect);
            if (rect.isValid())
                widget->setGeometry(rect.toRect().translated(-origin));
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            Place();
            break;
        default:
            break;
        }
        // Returning false passes every event on to the page as usual; the filter only adds the
        // re-placing.
        return false;
    }

private:
    QWidget* page_;
    QWidget* content_;
};

// Unlike place, this sets no geometry yet: the rectangle waits in the property until PagePlacer
// can turn it into page coordinates.
template <class Control>
Control* placeOnPage(Control* control, const char* name, int left, int top, int width, int height)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setProperty(kWindowRect, QRect(left, top, width, height));
    return control;
}

// With onPage false the box is placed on the content area at once, as CkSettimana is; otherwise
// its rectangle is stored for the page placer.
QCheckBox* checkBox(QWidget* parent, const char* name, const char* text, int left, int top, int width,
                    int height, bool onPage = true)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setChecked(false);
    return onPage ? placeOnPage(box, name, left, top, width, height) : place(box, name, left, top, width, height);
}

QLineEdit* textField(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* field = place(new QLineEdit(parent), name, left, top, width, height);
    // The largest int, so the field itself sets no practical limit on text length.
    field->setMaxLength(std::numeric_limits<int>::max());
    field->setFrame(true);
    return field;
}

QPushButton* pushButton(QWidget* parent, const char* name, const char* text, int left, int top, int width,
                        int height)
{
    auto* button = place(new QPushButton(QString::fromUtf8(text), parent), name, left, top, width, height);
    // Neither flag is set, so no button in this window is made the default one.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Lists always live on a tab page, so they go through placeOnPage; placeholder becomes the single
// starting row, which ListBox3_Open and ListExclude_Open remove again.
platform::FolderDropList* pathList(QWidget* page, const char* name, const QString& placeholder, int left,
                                   int top, int width, int height)
{
    auto* list = placeOnPage(new platform::FolderDropList(page), name, left, top, width, height);
    platform::SetPixelSize(list, 10);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // As the job list: a vertical scroll bar when needed, never a horizontal
    // one; a row longer than the list ends in "...".
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::StyledPanel);
    list->addItem(placeholder);
    return list;
}

}  // namespace

// The window starts hidden and with a close box; Layout sets both flags again.
FrmBackupJob::FrmBackupJob() : platform::FrameworkWindow<QMainWindow>(nullptr, Qt::Window)
{
    visibleOnCreation_ = false;
    hasCloseBox_ = true;
}

void FrmBackupJob::Layout()
{
    // A new bar from MenuBar1 for this window alone; menu() and menuItem() below search this bar.
    setMenuBar(MenuBar1()->NewBar(this));

    // CustomizeWindowHint with only the title and close hints leaves out the minimize and maximize
    // buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Backup Job"));
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    content->setFixedSize(kContentWidth, kContentHeight);
    setCentralWidget(content);
    // The content area is fixed; the menu bar comes on top of it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    visibleOnCreation_ = false;
    hasCloseBox_ = true;
}

void FrmBackupJob::CreateControls() { _CreateControls0(); }

void FrmBackupJob::_CreateControls0()
{
    QWidget* content = centralWidget();

    // The bottom row at top 338: Elimina at 20, Esegui Ora at 276, Salva at 394, each 88 wide, so
    // Salva ends at 482 of the 496-pixel width.
    auto* save = pushButton(content, "CmdSave", "Salva", 394, 338, 88, 20);
    connect(save, &QPushButton::clicked, this, &FrmBackupJob::CmdSave_Action);
    auto* remove = pushButton(content, "CmdDelete", "Elimina", 20, 338, 88, 20);
    connect(remove, &QPushButton::clicked, this, &FrmBackupJob::CmdDelete_Action);
    auto* exec = pushButton(content, "CmdExec", "Esegui Ora", 276, 338, 88, 20);
    connect(exec, &QPushButton::clicked, this, &FrmBackupJob::CmdExec_Action);

    auto* name = textField(content, "TxtConfig", 122, 5, 167, 22);
    platform::SetPixelSize(name, 10);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* nameLabel = place(new QLabel(QStringLiteral("Nome Backup:"), content), "StaticText1", 20, 5, 100, 20);
    // The label starts at 20 and its field at 122, so its width is capped at 122 - 20 = 102 pixels
    // to end before the field.
    nameLabel->resize(platform::LabelWidthUpTo(nameLabel, 100, 122 - 20), 20);
    auto* email = textField(content, "TxtEmail", 122, 37, 167, 22);
    platform::SetPixelSize(email, 10);
    auto* emailLabel =
        place(new QLabel(QStringLiteral("Indirizzo Email:"), content), "StaticText2", 20, 35, 100, 20);
    emailLabel->resize(platform::LabelWidthUpTo(emailLabel, 100, 122 - 20), 20);
    // This box sits on the content area, not on a page, hence onPage false; it keeps no variable
    // and is found again with findChild below.
    checkBox(content, "CkSettimana", "Un Archivio per giorno della settimana", 122, 65, 274, 22, false);

    // At (20, 99), 462 by 227, the panel ends at 326, above the buttons at 338. The page controls'
    // rectangles use this same content frame, e.g. ListBox3 at (27, 133), just inside the panel.
    auto* tabs = place(new QTabWidget(content), "TabPanel1", 20, 99, 462, 227);
    tabs->setUsesScrollButtons(false);
    // Small tabs: the tab labels scaled as the small control size scales the
    // system text (11 points where it has 13); the bar's height follows them.
    QFont tabFont = tabs->tabBar()->font();
    // A font set in pixels reports a point size of -1, so the pixel size is scaled instead: 13 px
    // gives qRound(11.0) = 11 px.
    if (tabFont.pointSizeF() > 0)
        tabFont.setPointSizeF(tabFont.pointSizeF() * kSmallControlScale);
    else
        tabFont.setPixelSize(qRound(tabFont.pixelSize() * kSmallControlScale));
    tabs->tabBar()->setFont(tabFont);
    QWidget* pages[3];
    const char* const titles[3] = {"Directory da Backuppare", "Directory da Escludere", "Date e Ore"};
    for (int i = 0; i < 3; ++i) {
        // Pages are made without a parent; addTab hands them to the panel, which then owns them.
        pages[i] = new QWidget;
        pages[i]->setObjectName(QStringLiteral("TabPanel1Page%1").arg(i + 1));
        tabs->addTab(pages[i], QString::fromUtf8(titles[i]));
    }
    tabs->setCurrentIndex(0);

    auto* folders = pathList(pages[0], "ListBox3", QStringLiteral("Lista Directory"), 27, 133, 449, 171);
    folders->setToolTip(QStringLiteral(
        "Trascinare qui le cartelle da backuppare , cliccare su un elemnto in linea per rimuoverlo"));
    connect(folders, &platform::FolderDropList::DoubleClick, this, &FrmBackupJob::ListBox3_DoubleClick);
    connect(folders, &platform::FolderDropList::DropObject, this, &FrmBackupJob::ListBox3_DropObject);

    auto* minute = placeOnPage(new QComboBox(pages[2]), "CmbM", 244, 153, 57, 20);
    auto* hour = placeOnPage(new QComboBox(pages[2]), "CmbH", 172, 153, 60, 20);
    auto* timeLabel = new QLabel(QStringLiteral("Esegui alle ore:"), pages[2]);
    // The label starts at 60 and the hour box at 172, so its width is capped at 172 - 60 = 112.
    placeOnPage(timeLabel, "StaticText3", 60, 153, platform::LabelWidthUpTo(timeLabel, 100, 172 - 60), 20);
    // The day boxes form two rows: Monday, Wednesday, Friday and Sunday at top 183, Tuesday,
    // Thursday and Saturday at 217, in columns at 42, 139, 231 and 325.
    auto* mon = checkBox(pages[2], "CkLun", "Lunedì", 42, 183, 100, 22);
    auto* tue = checkBox(pages[2], "CkMar", "Martedì", 42, 217, 100, 22);
    auto* wed = checkBox(pages[2], "CkMerc", "Mercoledì", 139, 183, 100, 22);
    auto* thu = checkBox(pages[2], "CkGiov", "Giovedì", 139, 217, 100, 22);
    auto* fri = checkBox(pages[2], "CkVen", "Venerdì", 231, 183, 100, 22);
    auto* sat = checkBox(pages[2], "CkSab", "Sabato", 231, 217, 100, 22);
    auto* sun = checkBox(pages[2], "CkDom", "Domenica", 325, 183, 93, 22);
    auto* twoWay = checkBox(pages[2], "Ck2Vie", "Rimuovi file non più presenti localmente dal server", 42, 251,
                            355, 22);

    auto* excluded =
        pathList(pages[1], "ListExclude", QStringLiteral("Lista Exclude Files"), 20, 131, 449, 167);
    connect(excluded, &platform::FolderDropList::DoubleClick, this, &FrmBackupJob::ListExclude_DoubleClick);
    connect(excluded, &platform::FolderDropList::DropObject, this, &FrmBackupJob::ListExclude_DropObject);

    // The first Place uses the page's position at this moment; the filter places the controls
    // again once the panel has laid its pages out.
    for (QWidget* page : pages)
        (new PagePlacer(page, content))->Place();

    // Every text shows whole in its place: where the desktop's text size is
    // too large for the boxes, the controls seen together take a smaller one.
    platform::ShrinkTextToFit({nameLabel, emailLabel, findChild<QCheckBox*>("CkSettimana")});
    platform::ShrinkTextToFit({save, remove, exec});
    platform::ShrinkTextToFit({tabs->tabBar()});
    platform::ShrinkTextToFit({timeLabel, mon, tue, wed, thu, fri, sat, sun, twoWay});

    // Keyboard focus: the buttons, the fields, the panel, then the page shown.
    const QList<QWidget*> focusOrder = {save, remove, exec, name, email, findChild<QCheckBox*>("CkSettimana"),
                                        tabs->tabBar(), folders, excluded, minute, hour, mon, tue, wed, thu, fri, sat,
                                        sun, twoWay};
    // The loop links each neighbouring pair, so the 19 widgets take 18 setTabOrder calls; an empty
    // or one-item list makes none.
    for (qsizetype i = 0; i + 1 < focusOrder.size(); ++i)
        setTabOrder(focusOrder[i], focusOrder[i + 1]);
}

// Runs once the controls exist: both lists lose their placeholder row and start taking folder
// drops.
void FrmBackupJob::OpenControls()
{
    ListBox3_Open();
    ListExclude_Open();
}

// The lists are built with a placeholder row that no user ever sees.
void FrmBackupJob::ListBox3_Open()
{
    // takeItem detaches row 0 and hands it back, so delete frees it; on an empty list takeItem
    // gives null, and deleting null does nothing.
    delete ListBox3()->takeItem(0);
    // Only drops of the folder type are taken; SpecialFolder registers that type first if it is
    // not yet registered.
    ListBox3()->AcceptFileDrop(FileTypes::SpecialFolder());
}

void FrmBackupJob::ListExclude_Open()
{
    delete ListExclude()->takeItem(0);
    ListExclude()->AcceptFileDrop(FileTypes::SpecialFolder());
}

namespace {
// Only the first dropped folder is taken, wherever the drop lands.
void appendFirstFolder(platform::FolderDropList* list, const QStringList& folderPaths)
{
    // A drop with no paths throws NilObjectException instead of adding nothing.
    if (folderPaths.isEmpty())
        throw NilObjectException("NilObjectException: the drop holds no folder");
    list->addItem(folderPaths.first());
}

// A double-click removes the selected row, if any; the others keep their
// order. The row that moves up into a removed row's place is not looked at
// again, so a removal cannot cascade down the list.
void removeSelectedRows(platform::FolderDropList* list)
{
    // For example, rows A, B, C with B selected: B is taken at index 1, C moves up to 1, index
    // becomes 2, and 2 < 2 fails, so the loop ends with A and C.
    for (int index = 0; index < list->count(); ++index) {
        if (list->item(index)->isSelected())
            delete list->takeItem(index);
    }
}
}  // namespace

// Each list's handlers apply the shared helpers to that list alone.
void FrmBackupJob::ListBox3_DropObject(const QStringList& folderPaths) { appendFirstFolder(ListBox3(), folderPaths); }
void FrmBackupJob::ListExclude_DropObject(const QStringList& folderPaths)
{
    appendFirstFolder(ListExclude(), folderPaths);
}
void FrmBackupJob::ListBox3_DoubleClick() { removeSelectedRows(ListBox3()); }
void FrmBackupJob::ListExclude_DoubleClick() { removeSelectedRows(ListExclude()); }

using platform::ControlOf;
// Each accessor finds its control by the object name it was given in _CreateControls0, so a
// control renamed there needs the same name here.
QPushButton* FrmBackupJob::CmdSave() const { return ControlOf<QPushButton>(this, "CmdSave"); }
QPushButton* FrmBackupJob::CmdDelete() const { return ControlOf<QPushButton>(this, "CmdDelete"); }
QPushButton* FrmBackupJob::CmdExec() const { return ControlOf<QPushButton>(this, "CmdExec"); }
QLineEdit* FrmBackupJob::TxtConfig() const { return ControlOf<QLineEdit>(this, "TxtConfig"); }
QLabel* FrmBackupJob::StaticText1() const { return ControlOf<QLabel>(this, "StaticText1"); }
QLineEdit* FrmBackupJob::TxtEmail() const { return ControlOf<QLineEdit>(this, "TxtEmail"); }
QLabel* FrmBackupJob::StaticText2() const { return ControlOf<QLabel>(this, "StaticText2"); }
QCheckBox* FrmBackupJob::CkSettimana() const { return ControlOf<QCheckBox>(this, "CkSettimana"); }
QTabWidget* FrmBackupJob::TabPanel1() const { return ControlOf<QTabWidget>(this, "TabPanel1"); }
platform::FolderDropList* FrmBackupJob::ListBox3() const
{
    return ControlOf<platform::FolderDropList>(this, "ListBox3");
}
QComboBox* FrmBackupJob::CmbM() const { return ControlOf<QComboBox>(this, "CmbM"); }
QComboBox* FrmBackupJob::CmbH() const { return ControlOf<QComboBox>(this, "CmbH"); }
QLabel* FrmBackupJob::StaticText3() const { return ControlOf<QLabel>(this, "StaticText3"); }
QCheckBox* FrmBackupJob::CkLun() const { return ControlOf<QCheckBox>(this, "CkLun"); }
QCheckBox* FrmBackupJob::CkMar() const { return ControlOf<QCheckBox>(this, "CkMar"); }
QCheckBox* FrmBackupJob::CkMerc() const { return ControlOf<QCheckBox>(this, "CkMerc"); }
QCheckBox* FrmBackupJob::CkGiov() const { return ControlOf<QCheckBox>(this, "CkGiov"); }
QCheckBox* FrmBackupJob::CkVen() const { return ControlOf<QCheckBox>(this, "CkVen"); }
QCheckBox* FrmBackupJob::CkSab() const { return ControlOf<QCheckBox>(this, "CkSab"); }
QCheckBox* FrmBackupJob::CkDom() const { return ControlOf<QCheckBox>(this, "CkDom"); }
QCheckBox* FrmBackupJob::Ck2Vie() const { return ControlOf<QCheckBox>(this, "Ck2Vie"); }
platform::FolderDropList* FrmBackupJob::ListExclude() const
{
    return ControlOf<platform::FolderDropList>(this, "ListExclude");
}

// The menu entries are looked up in this window's own bar, by name.
QMenu* FrmBackupJob::menu(const char* name) const
{
    // If the menu widget is missing, or is not a QMenuBar, qobject_cast gives null and the lookup
    // throws.
    QMenuBar* bar = menuWidget() ? qobject_cast<QMenuBar*>(menuWidget()) : nullptr;
    if (!bar)
        throw NilObjectException("NilObjectException: the window has no menu bar");
    // A menu is matched on its object name, not on its title text.
    for (QAction* action : bar->actions()) {
        if (action->menu() && action->menu()->objectName() == QLatin1String(name))
            return action->menu();
    }
    // A missing menu throws instead of returning null, so callers never get a null menu.
    throw NilObjectException(std::string("NilObjectException: no menu ") + name);
}

QAction* FrmBackupJob::menuItem(const char* name) const
{
    // FileMenu is searched before EditMenu and the first match wins; a missing EditMenu throws
    // only when the item is not in FileMenu, but a missing FileMenu always throws.
    for (const char* menuName : {"FileMenu", "EditMenu"}) {
        for (QAction* action : menu(menuName)->actions()) {
            if (action->objectName() == QLatin1String(name))
                return action;
        }
    }
    throw NilObjectException(std::string("NilObjectException: no menu item ") + name);
}

// Each menu and item accessor goes through the searches above and can throw NilObjectException.
QMenu* FrmBackupJob::EditMenu() const { return menu("EditMenu"); }
QAction* FrmBackupJob::EditClear() const { return menuItem("EditClear"); }
QAction* FrmBackupJob::EditPaste() const { return menuItem("EditPaste"); }
QAction* FrmBackupJob::EditCopy() const { return menuItem("EditCopy"); }
QAction* FrmBackupJob::EditCut() const { return menuItem("EditCut"); }
QAction* FrmBackupJob::UntitledMenu0() const { return menuItem("UntitledMenu0"); }
QAction* FrmBackupJob::EditUndo() const { return menuItem("EditUndo"); }
QMenu* FrmBackupJob::FileMenu() const { return menu("FileMenu"); }
QAction* FrmBackupJob::FileQuit() const { return menuItem("FileQuit"); }
