/*
 * Runs a small text editor window whose document lives in RichEditMemo; the file name, the
 * document's modified flag and the last search are the state its commands share. New, Open and
 * closing the window all pass through NewText, which offers to save changed text before dropping
 * it. NewText, SaveText and SaveTextAs return true when the action did not go through, while
 * LoadFile, WriteTo and FindText return true on success, so callers must not mix the two
 * conventions. Finding and replacing both rely on SearchForward, which works on a plain copy of
 * the text whose offsets serve as cursor positions.
 */
#include "app/Iniedit.h"

#include "platform/ui/StandardKeys.h"
#include "app/PrintTarget.h"
#include "devicelink/HostServices.h"
#include "platform/PrintDevice.h"
#include "platform/SaveFile.h"
#include "platform/ui/Hints.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

TEditForm* EditForm = nullptr;

TEditForm::TEditForm(QWidget* owner) : QMainWindow(owner)
{
    // An accepted close deletes the window, so it has to be created with new and no pointer to it
    // may be used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    RichEditMemo = new QPlainTextEdit(this);
    RichEditMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEditMemo->setTabChangesFocus(false);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(12);
    RichEditMemo->setFont(f);
    setCentralWidget(RichEditMemo);

    hintPanel = new QLabel(this);
    hintPanel->setMinimumWidth(400);
    caretPanel = new QLabel(this);
    caretPanel->setMinimumWidth(50);
    statusBar()->addWidget(hintPanel);
    statusBar()->addWidget(caretPanel);

    auto* tools = addToolBar("Tools");
    QAction* saveBtn = tools->addAction("Save", this, [this] { SaveText(); });
    widgets::SetHint(saveBtn, "Save");
    QAction* printBtn = tools->addAction("Print", this, [this] { PrintText(false); });
    widgets::SetHint(printBtn, "Print");

    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&New", this, [this] { NewText(); });
    QAction* openItem = file->addAction("&Open...", this, [this] { OpenText(); });
    QAction* saveItem = file->addAction("&Save", this, [this] { SaveText(); });
    file->addAction("Save &As...", this, [this] { SaveTextAs(); });
    QAction* printItem = file->addAction("&Print", this, [this] { PrintText(true); });
    QAction* closeItem = file->addAction("&Close", this, [this] { close(); });

    QMenu* edit = menuBar()->addMenu("&Edit");
    undoAct = edit->addAction("&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), RichEditMemo, &QPlainTextEdit::undo);
    cutAct = edit->addAction("Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X), RichEditMemo, &QPlainTextEdit::cut);
    copyAct = edit->addAction("&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), RichEditMemo, &QPlainTextEdit::copy);
    pasteAct = edit->addAction("&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), RichEditMemo, &QPlainTextEdit::paste);
    // textCursor() returns a copy, but removing its selection edits the shared document, so the
    // cursor need not be set back. Without a selection nothing happens.
    deleteAct = edit->addAction("&Delete", QKeySequence(Qt::Key_Delete), this,
                                [this] { RichEditMemo->textCursor().removeSelectedText(); });
    edit->addAction("Set &Font...", this, [this] { SetFont(); });
    connect(edit, &QMenu::aboutToShow, this, &TEditForm::UpdateEditMenu);

    QMenu* search = menuBar()->addMenu("&Search");
    search->addAction("&Find...", this, [this] { ShowFindDialog(false); });
    search->addAction("Find &Next", QKeySequence(Qt::Key_F3), this, [this] { FindNext(); });
    search->addAction("&Replace...", this, [this] { ShowFindDialog(true); });
    // The platform's keys where no command of the window has them.
    widgets::GiveStandardKey(this, openItem, QKeySequence::Open);
    widgets::GiveStandardKey(this, saveItem, QKeySequence::Save);
    widgets::GiveStandardKey(this, printItem, QKeySequence::Print);
    widgets::GiveStandardKey(this, closeItem, QKeySequence::Close);
    widgets::GiveHelpKey(this);

    connect(RichEditMemo, &QPlainTextEdit::cursorPositionChanged, this, &TEditForm::ShowCaretPosition);
    connect(RichEditMemo, &QPlainTextEdit::selectionChanged, this, &TEditForm::ShowCaretPosition);
    connect(statusBar(), &QStatusBar::messageChanged, hintPanel, &QLabel::setText);

    resize(640, 480);
    // Comes last because NewText writes to the caret panel and the window title. The document is
    // still unmodified here, so no save question appears.
    NewText();
}

// Clears the global pointer only when it refers to this window; another editor's entry stays as it
// is.
TEditForm::~TEditForm()
{
    if (EditForm == this)
        EditForm = nullptr;
}

// The flag is the document's own: editing sets it, and LoadFile, NewText and a successful SaveText
// clear it.
bool TEditForm::Modified() const { return RichEditMemo->document()->isModified(); }

bool TEditForm::LoadFile(const QString& fileName, QString* error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QString("Cannot open file %1: %2").arg(fileName, f.errorString());
        return false;
    }
    // The whole file is read and checked before the editor is touched, which is what keeps the old
    // text and name after a failure.
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QString("Cannot read file %1: %2").arg(fileName, f.errorString());
        return false;
    }
    // Latin-1 gives each byte exactly one character (0xE9 becomes U+00E9), so decoding cannot fail
    // on any content.
    RichEditMemo->setPlainText(QString::fromLatin1(bytes));
    RichEditMemo->document()->setModified(false);
    FileName = fileName;
    setWindowTitle(QFileInfo(fileName).fileName().trimmed());
    ShowCaretPosition();
    return true;
}

// True also when the user chose Yes but the save failed or its Save As was dismissed: the text is
// then kept. Answering No drops the changes.
bool TEditForm::NewText()
{
    if (Modified()) {
        int answer = saveQuestionHook
            ? saveQuestionHook()
            : QMessageBox::question(this, "Edit INI file", "Do you wish to save your changes?",
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel)
            return true;
        // SaveText runs only after Yes, and its true means the text was not written, so clearing
        // must not go on.
        if (answer == QMessageBox::Yes && SaveText())
            return true;
    }
    RichEditMemo->clear();
    RichEditMemo->document()->setModified(false);
    // Without a name the next Save asks for one instead of writing over the previous file.
    FileName.clear();
    setWindowTitle("Untitled");
    ShowCaretPosition();
    return false;
}

void TEditForm::OpenText()
{
    // The current text is cleared before a file is chosen. Dismissing the dialog or failing to
    // load therefore leaves an empty, untitled editor.
    if (NewText())
        return;
    QString name = fileDialogHook
        ? fileDialogHook(false)
        : QFileDialog::getOpenFileName(this, "Open", "VAR400.INI",
                                       "INI Files (*.INI *.ini);;Text Files (*.TXT *.txt);;All Files (*)");
    if (name.isEmpty())
        return;
    QString err;
    if (!LoadFile(name, &err))
        QMessageBox::critical(this, "Error", err);
    else
        openedName = name;
}

// Encodes as Latin-1, the counterpart of LoadFile, and returns true on success. The modified flag
// and FileName are left to the caller.
bool TEditForm::WriteTo(const QString& name, QString* error)
{
    // Written aside and renamed, so a failed write leaves the old file.
    return platform::SaveFileSafely(name, RichEditMemo->toPlainText().toLatin1(), error);
}

bool TEditForm::SaveText()
{
    // SaveText and SaveTextAs call each other. This ends because SaveTextAs sets a non-empty
    // FileName before it calls back.
    if (FileName.isEmpty())
        return SaveTextAs();
    QString err;
    if (!WriteTo(FileName, &err)) {
        // With the hook set the error box is left out, since a modal box would wait for an answer;
        // the result still reports the failure.
        if (!saveQuestionHook)
            QMessageBox::critical(this, "Error", err);
        return true;
    }
    RichEditMemo->document()->setModified(false);
    return false;
}

bool TEditForm::SaveTextAs()
{
    QString name = fileDialogHook ? fileDialogHook(true)
                                  : QFileDialog::getSaveFileName(this, "Save As", FileName);
    if (name.isEmpty())
        return true;
    const QString old = FileName;
    // The new name is set provisionally because SaveText writes to FileName. If the write fails
    // the old name returns, so a later Save goes to the former file; the title changes only after
    // success.
    FileName = name;
    if (SaveText()) {
        FileName = old;
        return true;
    }
    setWindowTitle(QFileInfo(name).fileName().trimmed());
    return false;
}

// The toolbar prints at once and the File menu shows the print dialog first. Without an available
// printer nothing happens; if one cannot be made, the reason is shown.
void TEditForm::PrintText(bool withDialog)
{
    if (!PrintersAvailable())
        return;
    QString missing;
    const std::unique_ptr<platform::Printer> printer = NewPrinter(false, &missing);
    if (!printer) {
        host::prompts().Message(missing, "Print", host::Icon::Error);
        return;
    }
    printer->setDocName(QString());
    if (withDialog && ExecPrintDialog(*printer, this) != QDialog::Accepted)
        return;
    RichEditMemo->print(printer->Device());
}

void TEditForm::SetFont()
{
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, RichEditMemo->font(), this);
    if (ok)
        RichEditMemo->setFont(f);
}

// Runs each time the Edit menu is about to open, so the items match the selection, clipboard and
// undo state of that moment.
void TEditForm::UpdateEditMenu()
{
    const bool sel = RichEditMemo->textCursor().hasSelection();
    cutAct->setEnabled(sel);
    copyAct->setEnabled(sel);
    deleteAct->setEnabled(sel);
    const QClipboard* cb = QApplication::clipboard();
    pasteAct->setEnabled(cb && !cb->text().isEmpty());
    undoAct->setEnabled(RichEditMemo->document()->isUndoAvailable());
}

QString TEditForm::CaretText() const
{
    const QTextCursor c = RichEditMemo->textCursor();
    // Qt counts blocks and positions from 0 and the display from 1: a caret after two characters
    // of the second line reads "Line: 2: 3". Wrapping is off, so a block is one visible line.
    return QString("Line: %1: %2").arg(c.blockNumber() + 1).arg(c.positionInBlock() + 1);
}

void TEditForm::ShowCaretPosition() { caretPanel->setText(CaretText()); }

// Digits and the underscore belong to a word, so a whole-word search for "VAR" does not stop at
// "VAR_1".
bool TEditForm::IsWordChar(QChar c) { return c.isLetterOrNumber() || c == '_'; }

// Returns the offset of the first match at or after from, or -1; opt.down is not looked at.
// Whole-word example: "ab" in "xab ab" is first hit at 1, rejected because "x" precedes it, then
// searched from 2 and accepted at 4, where the text's end closes the word.
int TEditForm::SearchForward(const QString& text, const QString& what, int from, const FindOptions& opt) const
{
    // An empty search text would match at every position, so it counts as not found.
    if (what.isEmpty())
        return -1;
    const Qt::CaseSensitivity cs = opt.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    int pos = from;
    while (pos <= text.size()) {
        int hit = text.indexOf(what, pos, cs);
        if (hit < 0)
            return -1;
        if (!opt.wholeWord)
            return hit;
        const bool startOk = hit == 0 || !IsWordChar(text[hit - 1]);
        const int end = hit + int(what.size());
        const bool endOk = end >= text.size() || !IsWordChar(text[end]);
        if (startOk && endOk)
            return hit;
        // Moves on by one character, not by the match's length, so a candidate overlapping the
        // rejected one is still tried.
        pos = hit + 1;
    }
    return -1;
}

bool TEditForm::FindText(const QString& what, const FindOptions& opt)
{
    // Remembered before searching, so FindNext repeats this search even when it found nothing.
    lastFind = what;
    lastOptions = opt;
    const QString text = RichEditMemo->toPlainText();
    QTextCursor cur = RichEditMemo->textCursor();
    const int selStart = cur.selectionStart();
    int hit = -1;
    if (opt.down) {
        // A selection is usually the previous match, so the search starts one character into it to
        // avoid finding it again. With "aa" selected at 0 in "aaa", it starts at 1 and finds the
        // overlapping match there. There is no wrap to the top.
        int from = cur.hasSelection() ? selStart + 1 : selStart;
        hit = SearchForward(text, what, from, opt);
    } else {
        if (selStart == 0)
            return false;
        // Upwards means the last match lying wholly before the selection. With the selection at 6
        // in "ab ab ab", the part searched is "ab ab "; hits come at 0 and 3, and 3 is kept.
        const QString before = text.left(selStart);
        int pos = 0;
        for (;;) {
            int h = SearchForward(before, what, pos, opt);
            if (h < 0)
                break;
            hit = h;
            pos = h + 1;
        }
    }
    if (hit < 0)
        return false;
    // Selecting from the match's start to its end makes selectionStart the hit, the point from
    // which the next search in either direction goes on.
    cur.setPosition(hit);
    cur.setPosition(hit + int(what.size()), QTextCursor::KeepAnchor);
    RichEditMemo->setTextCursor(cur);
    return true;
}

// Repeats the last search with its direction and options; false until FindText has been given a
// non-empty text.
bool TEditForm::FindNext()
{
    if (lastFind.isEmpty())
        return false;
    return FindText(lastFind, lastOptions);
}

void TEditForm::ReplaceSelection(const QString& with)
{
    QTextCursor cur = RichEditMemo->textCursor();
    // Whatever is selected gets replaced, whether or not a search selected it; without a selection
    // nothing is inserted.
    if (cur.hasSelection())
        cur.insertText(with);
}

int TEditForm::ReplaceAll(const QString& what, const QString& with, const FindOptions& opt)
{
    // Each search goes on after the text just inserted, so a replacement
    // that contains the search text cannot make this run for ever; a
    // match that a replacement forms with the text before it is found on
    // the next pass.
    if (what.isEmpty())
        return 0;
    // Counts replacements over all passes, including matches that earlier replacements formed.
    // Replacing "ab" by nothing in "aabb" leaves "ab" after the first pass and an empty text after
    // the second, and returns 2.
    int count = 0;
    bool again = true;
    while (again) {
        again = false;
        // Each pass covers the whole document from the top, whatever the caret's place or the
        // direction in opt.
        int pos = 0;
        for (;;) {
            // Fetched anew for each search, because the last replacement may have shifted the
            // offsets behind it.
            const QString text = RichEditMemo->toPlainText();
            int hit = SearchForward(text, what, pos, opt);
            if (hit < 0)
                break;
            QTextCursor cur = RichEditMemo->textCursor();
            cur.setPosition(hit);
            cur.setPosition(hit + int(what.size()), QTextCursor::KeepAnchor);
            cur.insertText(with);
            RichEditMemo->setTextCursor(cur);
            ++count;
            pos = hit + int(with.size());
            // A replacement that contains the search text is inserted
            // once per original occurrence; never look at it again.
            if (!with.contains(what, opt.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive))
                again = true;
        }
        // Bounds the repetition when replacements keep forming new matches. It is tested between
        // passes, so a pass is never cut short and the result may exceed the limit.
        if (count > 10000000)
            break;
    }
    return count;
}

void TEditForm::ShowFindDialog(bool replace)
{
    QDialog dlg(this);
    dlg.setWindowTitle(replace ? "Replace" : "Find");
    // The fields in a form, the boxes and the buttons in the dialog's own
    // column below it: the buttons' row is sized by the dialog (never a
    // spanning row of the form, whose width the style's form policies
    // decide), so at any scale it is as wide as its buttons ask.
    auto* column = new QVBoxLayout(&dlg);
    column->setSizeConstraint(QLayout::SetMinimumSize);
    auto* form = new QFormLayout;
    column->addLayout(form);
    auto* what = new QLineEdit(lastFind, &dlg);
    form->addRow("Fi&nd what:", what);
    QLineEdit* with = nullptr;
    if (replace) {
        with = new QLineEdit(&dlg);
        form->addRow("Re&place with:", with);
    }
    auto* matchCase = new QCheckBox("Match &case", &dlg);
    auto* whole = new QCheckBox("Match &whole word only", &dlg);
    // The boxes start from the options of the last FindText; Replace All does not store its own.
    matchCase->setChecked(lastOptions.matchCase);
    whole->setChecked(lastOptions.wholeWord);
    column->addWidget(whole);
    column->addWidget(matchCase);
    // Replace always searches down: it has no direction buttons (made
    // and left out of the layout they would sit over its first row).
    QRadioButton* down = nullptr;
    if (!replace) {
        auto* up = new QRadioButton("&Up", &dlg);
        down = new QRadioButton("&Down", &dlg);
        down->setChecked(true);
        column->addWidget(up);
        column->addWidget(down);
    }
    auto* box = new QDialogButtonBox(&dlg);
    QPushButton* findBtn = box->addButton("&Find Next", QDialogButtonBox::ActionRole);
    QPushButton* replBtn = replace ? box->addButton("&Replace", QDialogButtonBox::ActionRole) : nullptr;
    QPushButton* allBtn = replace ? box->addButton("Replace &All", QDialogButtonBox::ActionRole) : nullptr;
    box->addButton(QDialogButtonBox::Cancel);
    column->addWidget(box);
    // Read at each click, so changes made while the dialog is open count for the next search.
    // Capturing locals by reference works because exec() returns before they go out of scope.
    auto opts = [&] {
        FindOptions o;
        o.matchCase = matchCase->isChecked();
        o.wholeWord = whole->isChecked();
        // Without direction buttons, as in Replace, down is null and the search runs downwards.
        o.down = !down || down->isChecked();
        return o;
    };
    // These buttons have the action role and leave the dialog open, so Find Next and Replace can
    // be alternated match by match.
    connect(findBtn, &QPushButton::clicked, &dlg, [&] { FindText(what->text(), opts()); });
    if (replBtn)
        connect(replBtn, &QPushButton::clicked, &dlg, [&] { ReplaceSelection(with->text()); });
    if (allBtn)
        connect(allBtn, &QPushButton::clicked, &dlg, [&] { ReplaceAll(what->text(), with->text(), opts()); });
    connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    dlg.exec();
}

void TEditForm::closeEvent(QCloseEvent* ev)
{
    // NewText returning true means the text is still needed, so the window stays. Otherwise the
    // accepted close also deletes it.
    if (NewText())
        ev->ignore();
    else
        ev->accept();
}
