// The desktop's keys for a window's commands: which command gets which
// key, that a key two commands would claim goes to neither twice, that the
// key sent to the window runs its command, and F1's manual.
#include "platform/ui/StandardKeys.h"

#include "ModalSteps.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <functional>

namespace {

const QKeySequence kCtrlO(Qt::CTRL | Qt::Key_O);
const QKeySequence kCtrlS(Qt::CTRL | Qt::Key_S);
const QKeySequence kCtrlP(Qt::CTRL | Qt::Key_P);
const QKeySequence kCtrlW(Qt::CTRL | Qt::Key_W);
const QKeySequence kCtrlQ(Qt::CTRL | Qt::Key_Q);

void Activate(QWidget& w)
{
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

void Send(QWidget& w, const QKeySequence& k)
{
    const QKeyCombination c = k[0];
    QTest::keyClick(&w, c.key(), c.keyboardModifiers());
}

// The user's data folders for the manual: the test's own, and no system
// folder (an installed package must not change the outcome).
class DataFolders {
public:
    DataFolders() : home_(qgetenv("XDG_DATA_HOME")), dirs_(qgetenv("XDG_DATA_DIRS"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("home")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dir_.filePath("system")));
    }
    ~DataFolders()
    {
        qputenv("XDG_DATA_HOME", home_);
        qputenv("XDG_DATA_DIRS", dirs_);
    }
    void InstallManual(const QByteArray& text)
    {
        ASSERT_TRUE(QDir().mkpath(dir_.filePath("system/doc/kestrom")));
        QFile f(dir_.filePath("system/doc/kestrom/README.md"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private:
    QTemporaryDir dir_;
    QByteArray home_, dirs_;
};

QWidget* ManualWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "KestromManual" && w->isVisible())
            return w;
    return nullptr;
}

// Presses F1 in w: the text view of the manual window that shows, nullptr
// when none does.
QTextBrowser* ManualShownByF1(QWidget& w)
{
    Activate(w);
    QTest::keyClick(&w, Qt::Key_F1);
    QWidget* manual = ManualWindow();
    return manual ? manual->findChild<QTextBrowser*>("ManualText") : nullptr;
}

}  // namespace

TEST(StandardKeys, TheLinuxKeysOfEachCommand)
{
    // The offscreen platform keeps a Windows-style scheme, which has no
    // Quit key: the program's windows still get Ctrl+Q.
    EXPECT_TRUE(widgets::StandardKeys(QKeySequence::Quit).contains(kCtrlQ));
    EXPECT_TRUE(widgets::StandardKeys(QKeySequence::Open).contains(kCtrlO));
    EXPECT_TRUE(widgets::StandardKeys(QKeySequence::Save).contains(kCtrlS));
    EXPECT_TRUE(widgets::StandardKeys(QKeySequence::Print).contains(kCtrlP));
    EXPECT_TRUE(widgets::StandardKeys(QKeySequence::Close).contains(kCtrlW));
}

// Each command of a window's menu and its buttons: the key sent to the
// window runs the command.
TEST(StandardKeys, TheKeySentToTheWindowRunsItsCommand)
{
    QMainWindow w;
    QMenu* file = w.menuBar()->addMenu("&File");
    QStringList ran;
    QAction* open = file->addAction("&Open...", &w, [&] { ran << "open"; });
    QAction* save = file->addAction("&Save", &w, [&] { ran << "save"; });
    QAction* print = file->addAction("&Print", &w, [&] { ran << "print"; });
    QAction* exit = file->addAction("E&xit", &w, [&] { ran << "exit"; });
    QMenu popup(&w);  // a pop-up's command answers its key too
    QAction* closeItem = popup.addAction("&Close", &w, [&] { ran << "close"; });
    EXPECT_TRUE(widgets::GiveStandardKey(&w, open, QKeySequence::Open));
    EXPECT_TRUE(widgets::GiveStandardKey(&w, save, QKeySequence::Save));
    EXPECT_TRUE(widgets::GiveStandardKey(&w, print, QKeySequence::Print));
    EXPECT_TRUE(widgets::GiveStandardKey(&w, exit, QKeySequence::Quit));
    EXPECT_TRUE(widgets::GiveStandardKey(&w, closeItem, QKeySequence::Close));
    Activate(w);
    const struct {
        QKeySequence key;
        const char* command;
    } rows[] = {{kCtrlO, "open"}, {kCtrlS, "save"}, {kCtrlP, "print"}, {kCtrlQ, "exit"}, {kCtrlW, "close"}};
    for (const auto& row : rows) {
        ran.clear();
        Send(w, row.key);
        EXPECT_EQ(ran, QStringList{row.command}) << row.key.toString().toStdString();
    }

    // A button: the key clicks it while it can be clicked.
    QDialog d;
    auto* layout = new QVBoxLayout(&d);
    auto* button = new QPushButton("&Close", &d);
    layout->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, &d, [&] { ++clicks; });
    EXPECT_TRUE(widgets::GiveStandardKey(&d, button, QKeySequence::Close));
    Activate(d);
    Send(d, kCtrlW);
    EXPECT_EQ(clicks, 1);
    button->setEnabled(false);
    Send(d, kCtrlW);
    EXPECT_EQ(clicks, 1) << "a disabled button is not clicked by its key";
}

// A command keeps a key of its own, and a key another command of the
// window answers is not given again (two commands on one key would leave
// the key doing nothing); another window's commands do not count.
TEST(StandardKeys, KeysTakenStayWithTheirCommands)
{
    QMainWindow w;
    QMenu* edit = w.menuBar()->addMenu("&Edit");
    QStringList ran;
    QAction* own = edit->addAction("&Find", &w, [&] { ran << "find"; });
    own->setShortcut(QKeySequence(Qt::Key_F3));
    EXPECT_FALSE(widgets::GiveStandardKey(&w, own, QKeySequence::Save));
    EXPECT_EQ(own->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_F3)});

    QAction* first = edit->addAction("&Send", &w, [&] { ran << "send"; });
    first->setShortcut(kCtrlS);
    QAction* save = edit->addAction("&Save", &w, [&] { ran << "save"; });
    EXPECT_FALSE(widgets::GiveStandardKey(&w, save, QKeySequence::Save));
    EXPECT_TRUE(save->shortcuts().isEmpty());

    // A window the first one owns has keys of its own.
    auto* other = new QMainWindow(&w);
    QAction* otherSave = other->menuBar()->addMenu("&File")->addAction("&Save");
    EXPECT_TRUE(widgets::GiveStandardKey(other, otherSave, QKeySequence::Save));
    QAction* print = edit->addAction("&Print", &w, [&] { ran << "print"; });
    EXPECT_TRUE(widgets::GiveStandardKey(&w, print, QKeySequence::Print));

    Activate(w);
    Send(w, kCtrlS);
    EXPECT_EQ(ran, QStringList{"send"});
    // Ctrl+F4 and Ctrl+W both close where the platform has both: a window
    // whose Ctrl+W is taken keeps Ctrl+F4 for Close.
    QAction* reload = edit->addAction("&Wrap");
    reload->setShortcut(kCtrlW);
    QAction* closeItem = edit->addAction("&Close");
    const bool given = widgets::GiveStandardKey(&w, closeItem, QKeySequence::Close);
    EXPECT_FALSE(closeItem->shortcuts().contains(kCtrlW));
    EXPECT_EQ(given, !closeItem->shortcuts().isEmpty());
}

TEST(StandardKeys, TheManualsUseSection)
{
    const QString readme = "# Kestrom\n\nIntro.\n\n## Installing\n\nsteps\n\n## Using it\n\nStart it.\n\n"
                           "```\n# a comment in a shell example\n```\n\n### The data window\n\nRows.\n\n"
                           "## What it does not do\n\nNothing.\n";
    const QString s = widgets::ManualUseSection(readme);
    EXPECT_TRUE(s.startsWith("## Using it")) << s.toStdString();
    EXPECT_TRUE(s.contains("# a comment in a shell example"));
    EXPECT_TRUE(s.contains("### The data window"));
    EXPECT_FALSE(s.contains("Installing"));
    EXPECT_FALSE(s.contains("What it does not do"));
    EXPECT_EQ(widgets::ManualUseSection("No headings at all."), "No headings at all.");
}

// F1: the installed manual's use section in a window of its own; where
// none is installed, a box that says so.
TEST(StandardKeys, F1ShowsTheManualOrSaysThatNoneIsInstalled)
{
    QDialog w;
    auto* l = new QVBoxLayout(&w);
    l->addWidget(new QLabel("A window", &w));
    EXPECT_TRUE(widgets::GiveHelpKey(&w));
    {
        DataFolders folders;
        QString said;
        testsupport::ModalSteps person({testsupport::AcceptMessage(&said)});
        Activate(w);
        QTest::keyClick(&w, Qt::Key_F1);
        EXPECT_TRUE(said.startsWith("No help is installed.")) << said.toStdString();
        EXPECT_FALSE(ManualWindow());
    }
    {
        DataFolders folders;
        folders.InstallManual("# Kestrom\n\n## Installing\n\napt\n\n## Using it\n\nThe main window opens.\n\n## Folders\n");
        QTextBrowser* text = ManualShownByF1(w);
        ASSERT_TRUE(text);
        QWidget* manual = text->window();
        EXPECT_TRUE(text->toPlainText().contains("The main window opens.")) << text->toPlainText().toStdString();
        EXPECT_FALSE(text->toPlainText().contains("apt"));
        // A second F1 raises the one window.
        QTest::keyClick(&w, Qt::Key_F1);
        int shown = 0;
        for (QWidget* t : QApplication::topLevelWidgets())
            shown += t->objectName() == "KestromManual" && t->isVisible();
        EXPECT_EQ(shown, 1);
        manual->close();
    }
}

// F1 over the README the package installs shows help for the installed
// program: how it is started and used, none of the checkout's build and
// start scripts.
TEST(StandardKeys, HelpFromTheInstalledReadmeFitsTheInstalledProgram)
{
    QFile readme(testsupport::SourceFile("README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    QDialog w;
    auto* l = new QVBoxLayout(&w);
    l->addWidget(new QLabel("A window", &w));
    ASSERT_TRUE(widgets::GiveHelpKey(&w));
    DataFolders folders;
    folders.InstallManual(readme.readAll());
    QTextBrowser* view = ManualShownByF1(w);
    ASSERT_TRUE(view);
    const QString text = view->toPlainText();
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "Using it");
    EXPECT_TRUE(lines[1].startsWith("kestrom ")) << lines[1].toStdString();
    for (const char* checkoutOnly : {"run.sh", "test.sh", "cmake", "build/", "tools/gaugesim"})
        EXPECT_FALSE(text.contains(checkoutOnly)) << checkoutOnly;
    view->window()->close();
}

namespace {

// A window with File commands to give keys to, and whatever a case puts
// in its way (keys other commands hold, a command with a key of its own,
// a command another window owns).
struct KeyedWindow {
    QMainWindow w;
    QAction* open = nullptr;
    QAction* save = nullptr;
    QAction* saveAs = nullptr;
    QAction* exit = nullptr;
    QAction* foreign = nullptr;

    explicit KeyedWindow(const std::function<void(KeyedWindow&)>& setUp)
    {
        QMenu* file = w.menuBar()->addMenu("&File");
        open = file->addAction("&Open...");
        save = file->addAction("&Save");
        saveAs = file->addAction("Save &As...");
        exit = file->addAction("E&xit");
        auto* other = new QMainWindow(&w);
        foreign = other->menuBar()->addMenu("&Edit")->addAction("&Print");
        if (setUp)
            setUp(*this);
    }
    // Each command's keys, and the keys F1's command answers.
    QList<QList<QKeySequence>> Keys() const
    {
        QList<QList<QKeySequence>> keys;
        for (QAction* a : {open, save, saveAs, exit, foreign})
            keys << a->shortcuts();
        QList<QKeySequence> help;
        for (QAction* a : w.actions())
            if (a->shortcuts().contains(QKeySequence(Qt::Key_F1)) && a->text().isEmpty())
                help << a->shortcuts();
        keys << help;
        return keys;
    }
};

}  // namespace

// The keys given to a window's commands all at once are the ones given
// one command after another, whatever holds keys already.
TEST(StandardKeys, KeysGivenAtOnceAreTheOnesGivenInTurn)
{
    const struct {
        const char* what;
        std::function<void(KeyedWindow&)> setUp;
    } cases[] = {
        {"nothing in the way", {}},
        {"another command holds Ctrl+S",
         [](KeyedWindow& k) { k.w.menuBar()->addMenu("&Edit")->addAction("Sen&d")->setShortcut(kCtrlS); }},
        {"a command keeps its own key", [](KeyedWindow& k) { k.open->setShortcut(QKeySequence(Qt::Key_F3)); }},
        {"a command holds F1",
         [](KeyedWindow& k) { k.w.menuBar()->addMenu("&Tools")->addAction("&Find")->setShortcut(QKeySequence(Qt::Key_F1)); }},
        {"a command's key is the key another asks for", [](KeyedWindow& k) { k.exit->setShortcut(kCtrlO); }},
        {"a pop-up's command holds Ctrl+Q", [](KeyedWindow& k) { (new QMenu(&k.w))->addAction("&Quit")->setShortcut(kCtrlQ); }},
    };
    for (const auto& c : cases) {
        KeyedWindow inTurn(c.setUp), atOnce(c.setUp);
        // Save and Save As both ask for Save: the first one gets it. The
        // other window's command, given Open in this window, does not hold
        // it for this window's own commands.
        int givenInTurn = 0;
        givenInTurn += widgets::GiveStandardKey(&inTurn.w, inTurn.foreign, QKeySequence::Open);
        givenInTurn += widgets::GiveStandardKey(&inTurn.w, inTurn.open, QKeySequence::Open);
        givenInTurn += widgets::GiveStandardKey(&inTurn.w, inTurn.save, QKeySequence::Save);
        givenInTurn += widgets::GiveStandardKey(&inTurn.w, inTurn.saveAs, QKeySequence::Save);
        givenInTurn += widgets::GiveStandardKey(&inTurn.w, inTurn.exit, QKeySequence::Quit);
        givenInTurn += widgets::GiveHelpKey(&inTurn.w);
        const int givenAtOnce = widgets::GiveStandardKeys(&atOnce.w,
                                                          {{atOnce.foreign, QKeySequence::Open},
                                                           {atOnce.open, QKeySequence::Open},
                                                           {atOnce.save, QKeySequence::Save},
                                                           {atOnce.saveAs, QKeySequence::Save},
                                                           {atOnce.exit, QKeySequence::Quit}},
                                                          true);
        EXPECT_EQ(givenAtOnce, givenInTurn) << c.what;
        EXPECT_EQ(atOnce.Keys(), inTurn.Keys()) << c.what;
        EXPECT_EQ(atOnce.w.actions().size(), inTurn.w.actions().size()) << c.what;
    }
}

// The keys given at once answer in the window.
TEST(StandardKeys, KeysGivenAtOnceRunTheirCommands)
{
    QMainWindow w;
    QMenu* file = w.menuBar()->addMenu("&File");
    QStringList ran;
    QAction* open = file->addAction("&Open...", &w, [&] { ran << "open"; });
    QAction* exit = file->addAction("E&xit", &w, [&] { ran << "exit"; });
    EXPECT_EQ(widgets::GiveStandardKeys(&w, {{open, QKeySequence::Open}, {exit, QKeySequence::Quit}}, false), 2);
    Activate(w);
    Send(w, kCtrlO);
    Send(w, kCtrlQ);
    EXPECT_EQ(ran, (QStringList{"open", "exit"}));
}
