// What the data window's source files share: the text conversions and the
// window's adapters for the device link, the flow windows and its graph.
#pragma once

#include "app/Child.h"
#include "app/Realgraf.h"
#include "devicelink/HostServices.h"
#include "platform/FileNames.h"
#include "recording/ui/Flowcalc.h"

#include <QString>

#include <string>

namespace child_detail {

inline QString Local(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }
// File names keep the bytes they were given (platform/FileNames.h).
inline std::string Local8(const QString& s) { return platform::FileNameBytes(s); }

}  // namespace child_detail

// The window's services for the device link (the download road), in
// ChildDocument.cpp. While a job uses the document, what the device link
// hands over (a downloaded document, its name, type and saved state) is kept
// aside and installed when the job ends; reads see what was kept aside.
class TVKTChild::Host : public host::DataWindow {
public:
    explicit Host(TVKTChild* w) : w_(w) {}
    DFileVKT* DataFile() override;
    void ReplaceData(DFileVKT* doc) override;
    QString FileName() const override;
    void SetFileName(const QString& name) override;
    int FileType() const override;
    void SetFileType(int type) override;
    bool Saved() const override;
    void SetSaved(bool saved) override;
    bool QuerySave() override;
    void ShowGraph(int kind) override;
    bool SaveFile() override;
    QString MakeAutoFileName() override;
    void RecalcData() override;
    void ShowData() override;
    BusyState* DocumentBusy() override;
    void HoldForDownload(bool on) override;
    void DropDownload() override;
    void KeepAsDownload(SavedLater savedLater) override;

private:
    TVKTChild* w_;
};

// The flow windows' access to the document, in ChildGraphs.cpp.
class TVKTChild::Flow : public FlowHost {
public:
    explicit Flow(TVKTChild* w) : w_(w) {}
    bool PressureInBar() const override;
    DFileVKT* Document() override;
    int FindColumn(int kind) override;
    void SaveUndo() override;
    void UpdateView() override;
    void RecalcData() override;
    void ShowData() override;
    void MarkChanged() override;
    void SetRedraw(bool on) override;
    void ProgressText(const QString& text) override;
    void ProgressPercent(int percent) override;
    void ProgressClose() override;
    void ProcessMessages() override;
    void Message(const QString& text, const QString& caption) override;
    BusyState* DocumentBusy() override;

private:
    TVKTChild* w_;
};

// The graph window's view of the document: the one shown here (never a
// download kept aside while a job runs). In ChildGraphs.cpp.
class TVKTChild::GraphSource : public GraphOwner {
public:
    explicit GraphSource(TVKTChild* w) : w_(w) {}
    DFileVKT* GraphFile() override;
    QString GraphFileName() const override;
    bool GraphFileChanged() const override;
    void GraphViewData() override;
    BusyState* GraphBusy() override;

private:
    TVKTChild* w_;
};
