// What the device link needs of the windows above it. The main window and
// the data window implement these; until they exist (and in tests and batch
// runs) the default host answers: messages go to standard error and every
// question takes its default answer.
//
// Every method has a default body, so adding one here breaks no implementer.
#pragma once

#include <QString>

class DFileVKT;

namespace host {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };
enum class Icon { None, Information, Warning, Error, Question };

// Message boxes and questions. In batch mode nothing may wait for a
// person: the default host prints and answers with the default.
class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void Message(const QString& text, const QString& caption, Icon icon = Icon::None);
    virtual Answer Ask(const QString& text, const QString& caption, Buttons buttons,
                       Answer defaultAnswer);
};

// The main window's services that the device link calls.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual void SetActivityText(const QString& text) { (void)text; }
    virtual void EndOperation() {}
    virtual bool BuildPortMenu() { return false; }
    virtual void ShowPortStatus() {}
    virtual void UpdateMenus() {}
    virtual void SetStatusPanelText(int panel, const QString& text) { (void)panel; (void)text; }
    // Sets the Download button's enabled state.
    virtual void EnableDownloadButton(bool on) { (void)on; }
    // Number of panels of the status bar (the lease count shows in panel 3
    // only when there are more than three).
    virtual int StatusPanelCount() const { return 3; }
    // Closes the main window (ends the run); batch mode's first idle moment.
    virtual void CloseMainWindow() {}
    // Enables Options > Parameters and the trace and dispatch log items,
    // disables "Enable USB Error Report".
    virtual void EnableAdvancedMenuItems() {}
    // Shows and enables the Advanced menu exactly when on.
    virtual void SetAdvancedMenuVisible(bool on) { (void)on; }
};

// The data window's services: it owns the open document.
class DataWindow {
public:
    virtual ~DataWindow() = default;
    // The open document, or nullptr when none.
    virtual DFileVKT* DataFile() { return nullptr; }
    // Takes ownership of doc (may be nullptr to empty the window).
    virtual void ReplaceData(DFileVKT* doc) { delete_doc(doc); }
    virtual QString FileName() const { return {}; }
    virtual void SetFileName(const QString& name) { (void)name; }
    virtual int FileType() const { return 0; }
    virtual void SetFileType(int type) { (void)type; }
    virtual bool Saved() const { return true; }
    virtual void SetSaved(bool saved) { (void)saved; }
    // Offers to save unsaved changes; false when the user cancelled or the
    // save failed (the caller must then not discard the document).
    virtual bool QuerySave() { return true; }
    // Shows the document's graph window: 0 the data graph, 1 the sensor
    // graph, 2 the flow graph.
    virtual void ShowGraph(int kind) { (void)kind; }
protected:
    static void delete_doc(DFileVKT* doc);
};

// The hosts in use. Never null: a default host stands in until a window
// installs itself (and again after it uninstalls).
Prompts& prompts();
MainWindow& mainWindow();
DataWindow& dataWindow();
void SetPrompts(Prompts* p);        // nullptr restores the default
void SetMainWindow(MainWindow* w);  // nullptr restores the default
void SetDataWindow(DataWindow* w);  // nullptr restores the default

// Batch mode: messages go to standard error, no question waits.
bool BatchMode();
void SetBatchMode(bool on);

}  // namespace host
