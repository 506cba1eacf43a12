// The Download action that starts the memory transfer after the search
// and the status query, and a stand-in data window that holds the
// document. The windows are reached through the host interfaces of
// devicelink/HostServices.h.
#pragma once

#include "devicelink/HostServices.h"

#include "devicelink/DeviceSearch.h"
#include "devicelink/HostServices.h"
#include "devicelink/StatusQuery.h"

#include <QString>
#include <QStringList>

#include <memory>

class DFileVKT;
class TVKTModule;

namespace mainroad {

// The Download action (button "&2"): search, status into the data window's
// document, status window, field anomalies (advanced mode), the readings
// check and the start of the transfer.
void ButtonDownloadClick(TVKTModule& m);
// Chooses protocol, target and request and starts the transfer.
bool StartQUELDDownload(TVKTModule& m);
// The protocol type by the settings and the gauge (1, 3 or 9).
int ChooseProtocolType(TVKTModule& m);

// Whether the page lines hold field anomalies (counters at 16..239 not 0,
// the codes 0x17, 0x1C, 0x86 and 0x87 ignored).
bool PageHasAnomalies(const QStringList& pageLines);

// A data window standing in for the real one: it holds the document and
// its name, type and saved flag, and saves VN2 (.VN2, .DLD) and VKT files.
class DocumentHolder : public host::DataWindow {
public:
    DocumentHolder();
    ~DocumentHolder() override;
    DFileVKT* DataFile() override { return doc_.get(); }
    void ReplaceData(DFileVKT* doc) override;
    QString FileName() const override { return fileName_; }
    void SetFileName(const QString& name) override { fileName_ = name; }
    int FileType() const override { return fileType_; }
    // Also puts the type's extension on the file name (1 .VN2, 3 .DLD,
    // 4 .VKT).
    void SetFileType(int type) override;
    bool Saved() const override { return saved_; }
    void SetSaved(bool saved) override { saved_ = saved; }
    // Counts the questions; answers as SetQuerySaveAnswer says (true:
    // saved or not wanted, false: cancelled or the save failed).
    bool QuerySave() override
    {
        ++querySaves_;
        return querySaveAnswer_;
    }
    void SetQuerySaveAnswer(bool answer) { querySaveAnswer_ = answer; }
    int QuerySaves() const { return querySaves_; }
    bool SaveFile() override;
    QString MakeAutoFileName() override;
    void RecalcData() override;
    // As the data window: a document handed over during the hold replaces
    // the one shown, which is kept aside until the hold ends; DropDownload
    // puts it back with its name, type and saved state.
    void HoldForDownload(bool on) override;
    void DropDownload() override;
    // Folder of automatic names (default: the settings' settings::Current().SavePath).
    void SetAutoFolder(const QString& folder) { autoFolder_ = folder; }
    int Saves() const { return saves_; }
    // Makes the next saves fail (tests of the failure path).
    void SetFailSaves(bool on) { failSaves_ = on; }

private:
    std::unique_ptr<DFileVKT> doc_;
    // What the window showed when the hold began.
    struct Shown {
        std::unique_ptr<DFileVKT> doc;
        QString fileName;
        int fileType = 0;
        bool saved = true;
    };
    bool held_ = false;
    std::unique_ptr<Shown> beforeHold_;
    QString fileName_;
    QString autoFolder_;
    int fileType_ = 0;
    bool saved_ = true;
    int saves_ = 0;
    bool failSaves_ = false;
    bool querySaveAnswer_ = true;
    int querySaves_ = 0;
};

}  // namespace mainroad
