// Small plain-text editor for the program's ini and text files.
#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>

class QPlainTextEdit;
class QLabel;
class QAction;

class TEditForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TEditForm(QWidget* owner = nullptr);
    ~TEditForm() override;

    // Loads the file; false (with the reason in error) when it cannot be
    // read, and then text and file name stay as they were.
    bool LoadFile(const QString& fileName, QString* error = nullptr);

    // New text; true when the user cancelled the save question.
    bool NewText();
    // Save: Save As without a file name. True when cancelled (Save As
    // dismissed) or the write failed.
    bool SaveText();
    bool SaveTextAs();

    // Searching. Returns true when found (and selects the match).
    struct FindOptions {
        bool matchCase = false;
        bool wholeWord = false;
        bool down = true;
    };
    bool FindText(const QString& what, const FindOptions& opt);
    bool FindNext();
    // Replaces the selection (if any) by the replacement.
    void ReplaceSelection(const QString& with);
    // Replaces every occurrence; returns how many were replaced.
    int ReplaceAll(const QString& what, const QString& with, const FindOptions& opt);

    void ShowCaretPosition();

    QPlainTextEdit* Editor() const { return RichEditMemo; }
    QString CurrentFileName() const { return FileName; }
    // The file last opened with the editor's Open; empty until one was.
    QString OpenedFileName() const { return openedName; }
    QString CaretText() const;
    bool Modified() const;

    // Hooks for tests: the file dialogs' answers (empty = dismissed) and
    // the save question's answer. When unset the real dialogs are shown.
    std::function<QString(bool forSave)> fileDialogHook;
    std::function<int()> saveQuestionHook;  // QMessageBox::Yes / No / Cancel

protected:
    void closeEvent(QCloseEvent* ev) override;

private:
    bool WriteTo(const QString& name, QString* error);
    void OpenText();
    void PrintText(bool withDialog);
    void SetFont();
    void UpdateEditMenu();
    void ShowFindDialog(bool replace);
    static bool IsWordChar(QChar c);
    int SearchForward(const QString& text, const QString& what, int from, const FindOptions& opt) const;

    QPlainTextEdit* RichEditMemo = nullptr;
    QLabel* hintPanel = nullptr;
    QLabel* caretPanel = nullptr;
    QString FileName;
    QString openedName;
    QString lastFind;
    FindOptions lastOptions;
    QAction* undoAct = nullptr;
    QAction* cutAct = nullptr;
    QAction* copyAct = nullptr;
    QAction* pasteAct = nullptr;
    QAction* deleteAct = nullptr;
};

extern TEditForm* EditForm;
