// The main window's device road as the device link runs it: the device
// search with its caption and not-found message, the status query that
// fills a data file from the "QS" status page (or, on older firmware, from
// single queries) with one column per recorded channel, and the download
// action that starts the memory transfer. The windows are reached through
// the host interfaces of devicelink/HostServices.h.
#pragma once

#include "devicelink/HostServices.h"

#include <QObject>
#include <QString>

#include <memory>

class DFileVKT;
class DColVKTbase;
class TVKTModule;

namespace mainroad {

// The re-entry guards, the warnings' "Disable This Message" flags, "DLD
// only" and whether the last status came from the status page are in
// host::Run() (devicelink/RunState.h).

// The device search every device action runs after taking its lease:
// caption "Finding QUELD...", a reopen of a port whose device list changed,
// the port's search; on failure "QUELD Not Found!!!" (caption and message)
// and the end-of-operation step; the port status and "Select a Function"
// in every case.
bool FindQUELD(TVKTModule& m);
// Watches the link while a device step runs: Gone() when the port was
// lost or closed, or a person cancelled the step. A gone link has been
// told already (or needs no telling): the step stops without a message.
class LinkWatch {
public:
    explicit LinkWatch(TVKTModule& m);
    ~LinkWatch();
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;
    bool Gone() const;
    bool Lost() const { return lost_; }

private:
    TVKTModule& m_;
    QMetaObject::Connection conn_;
    bool lost_ = false;
};

// The status query into slot (which owns its document). release: send the
// release byte at the end (status-only callers).
bool QueryQUELDStatus(TVKTModule& m, std::unique_ptr<DFileVKT>& slot, bool release);
// For callers holding a plain pointer they own.
bool QueryQUELDStatus(TVKTModule& m, DFileVKT*& slot, bool release);
// One column of the status document.
bool QueryChannelInfo(TVKTModule& m, int kind, const QString& tokens, DColVKTbase& col);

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
    // Folder of automatic names (default: the settings' SavePath).
    void SetAutoFolder(const QString& folder) { autoFolder_ = folder; }
    int Saves() const { return saves_; }
    // Makes the next saves fail (tests of the failure path).
    void SetFailSaves(bool on) { failSaves_ = on; }

private:
    std::unique_ptr<DFileVKT> doc_;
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
