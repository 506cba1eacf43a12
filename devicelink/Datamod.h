// The data module: the program's one owner of the gauge port and the parts
// that use it (file transfer, live-data packet collector, close timer,
// status and radio images), the port lease that lends the port to the
// windows, the command facade, the radio transceiver commands, the settings
// store, the file associations, the USB port identification and a few text
// helpers. One instance lives for the whole run (global pointer VKTModule).
//
// Everything runs on the user-interface thread. Waits for the gauge or the
// radio keep the event queue flowing (platform/Ticks.h).
#pragma once

#include "devicelink/HostServices.h"
#include "devicelink/RunState.h"
#include "devicelink/Settings.h"
#include "devicelink/TransferMeter.h"
#include "recording/XModemArray.h"
#include "recording/BusyState.h"
#include "recording/Daylight.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/WaitingReadings.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTimer;
namespace host {
enum class Icon;
}
class TVKTComPort;
class HexArray;
class XModemArray;
class RealTime;
namespace platform {
class FileTransfer;
class DataPacket;
}
namespace devicelink {
class FileAssociations;
}

class TVKTModule;

// The data module of the program (the first one made).
extern TVKTModule* VKTModule;

// A status bar that a progress text can be written into (the windows wrap
// their own status bars in this).
class TStatusBarTarget {
public:
    virtual ~TStatusBarTarget() = default;
    // True when the bar shows one simple text instead of panels.
    virtual bool SimplePanel() const = 0;
    virtual void SetSimpleText(const QString& text) = 0;
    virtual void SetPanelText(int panel, const QString& text) = 0;
};

// One lease on the gauge port. Taking it opens the port for its first user;
// giving it back (Release() or the destructor) happens exactly once, and the
// close timer closes the port 2500 ms after the last user left. A lease can
// be moved (a transfer hands its lease to its completion), never copied.
//
//     PortLease lease(*VKTModule);
//     if (!lease) return;          // the port could not be opened
//     ...                          // released on every way out
class PortLease {
public:
    PortLease() = default;
    explicit PortLease(TVKTModule& module);
    ~PortLease();
    PortLease(PortLease&& other) noexcept;
    PortLease& operator=(PortLease&& other) noexcept;
    PortLease(const PortLease&) = delete;
    PortLease& operator=(const PortLease&) = delete;

    // Takes the lease when none is held; true when it is held afterwards.
    bool Acquire(TVKTModule& module);
    // Gives the lease back; later calls do nothing. A gauge the holder
    // woke is put to sleep first (TVKTModule::RestGauge).
    void Release();
    // Gives the lease back as it is, the gauge left as it is (where
    // nothing may wait on the gauge: a destructor).
    void ReleaseAwake();
    // The holder's steps go on between events (a flash or upload chain):
    // until the lease is given back, nothing else puts the gauge to sleep
    // (TVKTModule::RestGauge), not even a message that some other window
    // shows meanwhile.
    void HoldAwake();
    // A lease whose port was closed under it (a changed device list whose
    // reopen failed, a port closed to reopen it elsewhere) is given back
    // and taken again, which opens the port; one not held is taken. True
    // when it is held on an open port afterwards.
    bool Renew(TVKTModule& module);
    bool Held() const { return m_module != nullptr; }
    explicit operator bool() const { return Held(); }

private:
    TVKTModule* m_module = nullptr;
    bool m_holdAwake = false;
};

class TVKTModule : public QObject {
    Q_OBJECT
public:
    explicit TVKTModule(QObject* owner = nullptr);
    ~TVKTModule() override;

    // ---- Components ----
    TVKTComPort* VKTComPort1 = nullptr;          // the gauge port (owned)
    QTimer* VKTTimer = nullptr;                  // the 2500 ms close timer
    platform::FileTransfer* ApdProtocol = nullptr;  // file transfers on the port (owned)
    platform::DataPacket* ApdDataPacket = nullptr;  // live-data lines, LF to CR (owned, off)

    static constexpr int CloseTimerMs = 2500;
    static constexpr int OpenWaitMs = 1000;
    static constexpr int IdlePollMs = 100;

    // ---- Construction-time fields ----
    bool SettingsIncomplete = false;
    bool CommandLinePending = false;
    bool CommandLineRunning = false;
    bool BatchDownload = false;
    bool UseAsFallback = false;
    int SCADAPort = 10;
    // The name of the last device that matched one of the USB rules
    // (appended to the COM Port menu's captions).
    QString USBDeviceName;
    // Entry g on: live value g takes the next place of a graph point (laid
    // out by the main window's live channel set-up).
    std::array<bool, 13> LiveChannelFlags{{true, true}};
    std::array<int32_t, 10> BaudTable{{300, 1200, 2400, 4800, 9600, 19200, 28800, 38400, 57600,
                                       115200}};
    std::array<int32_t, 2> RadioUnitIds{{0, 0}};
    std::array<uint32_t, 2> LiveUnitSerials{{0, 0}};

    // ---- Idle handlers ----
    // The idle handler from start-up: closes the main window in batch mode
    // once no batch download is pending; gives way to IdleRefresh once the
    // command line's work is done. Returns true while it stays installed.
    bool FirstIdle();
    // The steady idle handler: rebuilds the COM Port menu when it is stale.
    void IdleRefresh();
    // Installs the idle handlers on the application's event loop (FirstIdle
    // until it gives way, then IdleRefresh), run whenever the loop has
    // nothing else to do.
    void InstallIdleHandlers();
    bool IdleHandlersInstalled() const;

    // ---- Device jobs ----
    // One program-wide state for every device action, transfer and chain
    // (status, download, programme, flashing, service tools): while it is
    // busy, every other device action, a port change and the main window's
    // close are refused with DeviceJob.BusyText() or deferred until it ends.
    //     BusyScope job = BusyScope::TryEnter(VKTModule->DeviceJob, "Show Status");
    //     if (!job) { tell the user DeviceJob.BusyText(); return; }
    BusyState DeviceJob;

    // The daylight-saving values (shown by the daylight dialog).
    DaylightSaving Daylight;

    // ---- Port lease ----
    // Opens the port when it is the first user; on an open failure the port
    // number becomes fallbackPort. True when the port is open (and counted).
    bool OpenPort(int fallbackPort);
    bool AcquirePort();
    // No COM port is chosen (a first start): a lease cannot be had, and
    // AcquirePort says so.
    bool NoPortChosen() const;
    void ReleasePort();
    // A lease object (check it before use).
    PortLease Lease() { return PortLease(*this); }
    // Drops every user and waits until the close timer has closed the port.
    bool ClosePortNow();
    void VKTTimerTimer();
    void VKTComPortPortOpen();
    void VKTComPortPortClose();
    // Number of live PortLease objects (a port change is refused while any
    // exists).
    int LeaseObjects() const { return m_leaseObjects; }

    // ---- Command facade (forwards to VKTComPort1) ----
    QString SendQUELDOK(const QString& command);
    bool SendQUELD(const QString& command);
    bool SendQUELD(const QString& command, int ticks);
    bool SendRawQUELD(const QString& command, int ticks);
    void SetVKTinS(const QString& text);
    void SetVKToutS(const QString& text);
    void SetVKToutS(const QByteArray& bytes);
    QString GetVKTinS() const;
    QString GetVKToutS() const;
    QString GetVKTSerialNumber() const;
    float GetQUELDFloat(const QString& command, float defaultValue);
    float GetQUELDPressure(const QString& command, float defaultValue, int units);
    int GetQUELDTime(const QString& command);
    int GetQUELDDate(const QString& command);
    int GetStatusByte();
    int QUELDStatus();
    int GetMemorySize();
    bool GetIsRecording();
    bool GetIsProgrammed();
    void SetStatusGood(bool good);
    int GetRevLevel();
    void SetRevLevel(int level);
    int GetMajorVersion();
    int GetMinorVersion();
    bool VKTsetQUELDbaud(char digit);
    bool FindQUELD();
    bool SetQUELDPassword();
    void SetVKTPasswordSet(bool set);
    void ClearVerifyFlags();
    bool DisableVerify();
    bool EnableVerify();
    int UnsuspendQUELD();
    bool QUELDSleep();
    // Puts the gauge to sleep when this program woke it and nothing runs
    // on it now: before a person is kept waiting (host::PersonWaits runs
    // this) and at a road's end (a lease given back, a tool window's job
    // ended). Nothing is sent when the gauge sleeps already, has stopped
    // answering, the port is gone, a step was cancelled, or a command, a
    // transfer or a live stream runs. True unless a gauge it tried to put
    // to sleep did not take "PD" or announce its power-down.
    bool RestGauge();
    void PutStringTickVal(const QString& text);
    void PutStringTickVal(const QByteArray& bytes);
    // Waits for any one of several texts (joined by separator); 1-based
    // number of the text that arrived, 0 when none arrived in time. read,
    // when given, gets every byte the wait took from the port, as it came.
    int WaitForMultiString(const QString& texts, int ticks, bool yield, bool ignoreCase,
                           QChar separator, QByteArray* read = nullptr);
    bool FlushBuf(bool clear);
    void FlushInBuffer();
    void FlushOutBuffer();
    int GetComNumber() const;
    // Changing the number of an open port closes and reopens it. Refused
    // (false) while a PortLease object is held and the number differs.
    bool SetComNumber(int number);
    bool GetPortOpen() const;
    void SetPortOpen(bool open);
    void SetAutoOpen(bool on);
    int GetOpenCount() const;
    void SetOpenCount(int count);
    bool GetPortOpenFlag() const;
    void SetPortOpenFlag(bool on);
    bool GetVKTRealRead() const;
    void SetVKTRealRead(bool on);
    void SetCommandSpeed(int ticks);
    QString GetProtocolFileName() const;
    void SetProtocolFileName(const QString& name);
    int GetProtocolType() const;
    void SetProtocolType(int type);
    void StartReceive();
    // Installs the transfer's finish handler (callers put the previous one
    // back when they end).
    using ProtocolFinishHandler = std::function<void(platform::FileTransfer&, int errorCode)>;
    ProtocolFinishHandler SetProtocolFinish(ProtocolFinishHandler handler);
    // Live-data packets on or off.
    void SetPacketEnabled(bool on);

    // ---- Port and baud accessors ----
    // The selected port (0: none). Setting it marks the records: exactly
    // the record with that number is selected, present or not.
    int GetSelectedPort() const;
    void SetSelectedPort(int port);
    int GetFallbackPort();
    void SetFallbackPort(int port);
    int GetBaud() const;
    void SetBaud(int rate);
    int GetDefaultBaud() const;
    void SetDefaultBaud(int rate);
    int BaudIndex(int rate) const;
    // True when the current link is the SCADA line with SCADA use allowed
    // and port is the SCADA port number.
    bool IsSCADAPort(int port) const;

    // ---- Other facade operations ----
    void EnableAdvancedMenus();
    // Shows the data window's graph of the kind (0 data, 1 sensor, 2 flow),
    // refused with a message while the real-time graph runs.
    void ViewDataGraph(int kind);
    void SetRealTimeGraphActive(bool on) { m_realTimeGraphActive = on; }
    bool GetRealTimeGraphActive() const { return m_realTimeGraphActive; }
    static int ChannelCount(int mask);
    int TotalChannelCount();
    static int HexPairToByte(const QString& text, int position);

    // ---- Radio transceiver ----
    static constexpr int RadioBufferSize = 384;
    // Bytes 0..255 the radio's EEPROM, 256 + r the parameter register r.
    std::array<uint8_t, RadioBufferSize> RadioSettingsImage{};
    uint8_t RadioVersionByte = 0;
    HexArray* RadioEEPROMImage = nullptr;   // 256 bytes (owned)
    int RadioMode() const { return m_radioMode; }   // 3 command, 2 data, 0 unknown
    void SetRadioModeForTest(int mode) { m_radioMode = mode; }
    // After a soft reset the radio is back in data mode: the next command
    // mode starts afresh, and no leave goes out over the air.
    void ForgetRadioMode() { m_radioMode = 0; }

    QByteArray RadioCommand(const QByteArray& bytes, int answerLength);
    bool EnterRadioCommandMode();
    bool ExitRadioCommandMode();
    int SetRadioDestination(int address);
    int FindRadioUnit(int address);
    bool CheckRadioClient(int unit);
    int SetRadioControl(int value);
    bool ResetRadio();
    bool SetRadioBroadcast(bool on);
    int GetRadioAddress();
    int GetRadioStatus();
    int GetRadioVersion();
    int GetRadioRSSI() { return GetRadioStatus(); }
    int GetRadioTemperature() { return GetRadioVersion(); }
    // The radio's EEPROM blocks into RadioSettingsImage, and its parameter
    // registers and version byte: true only when every answer came.
    bool ReadRadioEEPROM(bool refresh);
    bool ReadRadioSettings(bool refresh);
    // Puts the gauges behind the radios to sleep. Takes a lease that the
    // caller must give back (lease), also when 0 is returned after the lease
    // was taken. Returns the number of gauges sent to sleep.
    int SleepRadioUnits(bool first, bool second, PortLease& lease);
    // As above for callers that give the lease back with ReleasePort().
    int SleepRadioUnits(bool first, bool second);
    int RadioUnitCount() const;
    // The device search that SleepRadioUnits runs; when empty, the main
    // window's search (devicelink/DeviceSearch.h, with its caption and message).
    std::function<bool()> DeviceSearch;

    // ---- Settings store (devicelink/SettingsStore.cpp) ----
    // The program's settings (settings::Current() while this is the data
    // module).
    settings::Values Settings;
    // What this run remembers besides its settings (host::Run()).
    RunState Run;
    bool LoadSettings(bool repair);
    // Writes the group's keys and the "Ports" section. False (reason in
    // LastSettingsError()) when the file could not be written; the old file
    // is then left as it was.
    bool SaveSettings(settings::Group group);
    void RestoreDefaults();
    const QString& LastSettingsError() const { return m_settingsError; }
    // Tells a settings problem (text, in a box with the given caption and
    // icon) once a run: a problem already told is not told again, however
    // many loads and saves meet it.
    void TellSettingsProblem(const QString& problem, const QString& text, const QString& caption,
                             host::Icon icon);
    // The user's folders: settings (XDG_CONFIG_HOME), documents, home, and
    // the user's data folder (XDG_DATA_HOME), which stands for the
    // program's own folder where that is not the user's to write.
    enum ShellFolder { FolderAppData = 0, FolderDocuments = 1, FolderHome = 2, FolderLocalData = 3 };
    QString GetFolderPath(int shellFolder) const;
    QString GetSettingsFolder();
    QString GetDocumentsFolder();
    bool SetSettingsFolder(const QString& folder);
    bool SetDocumentsFolder(const QString& folder);
    // Why the settings or documents folder could not be made (empty when
    // it could).
    const QString& FolderError() const { return m_folderError; }
    QString SettingsFileName();
    static QString IniKeyName(const QString& key);
    // Deletes the temporary files this program made in the settings folder.
    int DeleteTempFiles();

    // ---- File associations ----
    void CheckFileAssociations();
    bool FileAssociation(const QString& extension, bool write);
    bool RemoveFileAssociation(const QString& extension);
    devicelink::FileAssociations& Associations();
    // Where the association files go (default: the XDG data home).
    void SetAssociationsDataHome(const QString& dataHome);

    // ---- USB identification ----
    bool IdentifyUSBPort(int port);
    // While a scan scope lives, USB identifications use the one port list
    // taken when the outermost scope began (a menu build enumerates the
    // ports once).
    class UsbScanScope {
    public:
        explicit UsbScanScope(TVKTModule* m);
        ~UsbScanScope();
        UsbScanScope(const UsbScanScope&) = delete;
        UsbScanScope& operator=(const UsbScanScope&) = delete;
    private:
        TVKTModule* m_;
    };
    // While the list is shared (ShareUsbScan(true), until ShareUsbScan(false)),
    // every scan scope and identification uses the one port list taken by
    // the first of them: the port-list refreshes of a start look at the
    // system once (devicelink::SharePortScansUntilIdle). Each call, and a
    // new source, lets go of a list taken before.
    void ShareUsbScan(bool on);
    // The port list source (the system's, read from sysfs, unless replaced;
    // not owned when replaced, nullptr restores the system one).
    void SetUsbEnumerator(devicelink::UsbPortEnumerator* e);
    devicelink::UsbPortEnumerator& UsbEnumerator();
    // The installation's identification values.
    devicelink::UsbIdentConfig UsbIdent;

    // ---- Text helpers ----
    QString VoltageText(double volts);
    static int RevLetterToLevel(QChar letter);
    static void SetStatusBarText(TStatusBarTarget* bar, const QString& text);

    // ---- Status image and lists shared with the status query ----
    XModemArray* StatusImage = nullptr;   // 768 bytes (owned)
    bool StatusImageValid = false;
    QStringList StatusReplyLines;
    QString ChannelListText;
    RealTime* RealTimeParser = nullptr;   // live-reading parser (owned)

    // ---- Download, status query, device operations and live data (Datamod_Download.cpp etc.) ----
    // Completion of the next file transfer: taken, emptied and called once
    // by the transfer's finish handler with the transfer's success; it gets
    // the transfer's lease to give back.
    using CompletionRoutine = std::function<void(bool success, PortLease lease)>;
    CompletionRoutine DownloadCompletion;
    // The lease a running transfer holds (from StartDownload to its finish).
    PortLease TransferLease;

    // Memory transfers (devicelink/Datamod_Download.cpp). StartDownload
    // takes the transfer's own lease; the finish handler gives it to the
    // completion (or releases it when none is installed). expectedBytes,
    // when the caller knows the size of what comes (0: not known), makes
    // the progress window show the total, the share done and the time
    // left. endText, for an ASCII transfer whose text ends with a record
    // of its own, is that record: a text that stops before it failed.
    bool StartDownload(const QString& request, const QString& fileName, qint64 expectedBytes = 0,
                       const QByteArray& endText = {});
    // How the gauge refused the last transfer's request ("the QUELD
    // answered ERROR to ..."); empty when it did not.
    QString TransferRefusal;
    // How a refusal of the running or last transfer's request is told
    // (a finish handler of its own tells a transfer that ended refused).
    QString RefusalOfRequest() const;
    // Why the last StartDownload did not start: the gauge's refusal, when
    // it refused the request.
    QString WhyNotStarted() const;
    bool SetDownloadBaud(int baud);
    void ApdProtocolProtocolStatus(platform::FileTransfer& protocol, int options);
    void ApdProtocolProtocolFinish(platform::FileTransfer& protocol, int errorCode);
    // Puts the data module's own status and finish handlers on the transfer.
    void RestoreTransferHandlers();
    void CancelProtocol();
    // tellNotFound false: a gauge that does not answer the search is not
    // reported (the cause of the failure was told already).
    bool AbortWithESC(int count, bool tellNotFound = true);
    // The text that names where a main download's receive that did not
    // finish kept what it brought (empty when it kept nothing).
    QString PartialDownloadText() const;
    void DownloadDone(bool success, PortLease lease);
    // Writes the status read of a download that did not finish beside what
    // it kept (statusnote): an opened partial shows what the gauge said.
    void KeepStatusBeside(const QString& partial, const DFileVKT& status);
    bool ConvertDownload();
    void SaveDownloadAs();
    // A download the person did not save is kept as a read-only .DLD in the
    // program's folder of the user's (LastUnsavedCopy); the person is told
    // when it could not be. Its readings still count as not saved.
    // tell: the person is also told where the readings are when the copy
    // was kept (a cancelled Save As).
    void KeepUnsavedDownload(const QString& proposed, bool tell = false);
    // What the data window is told to call once a later save of the
    // download's document has written its .VN2 and .DLD: when both read
    // back with the readings of `copy` (the read-only copy written from the
    // download), the gauge's readings count as saved. Nothing without a copy.
    host::DataWindow::SavedLater CountLaterSave(const QString& copy);
    QString LastUnsavedCopy;
    // The person's file of the last download saved and read back (the .VN2,
    // or the .DLD alone); empty when it was not saved.
    QString LastSavedDownloadFile;
    // The memory dump of the last main download (DownloadMode 1 or 2) when
    // it arrived whole, ending with its end record; empty otherwise.
    QString LastDumpFile;
    // Judges the dump a main download received: whole, it stays where it is
    // (LastDumpFile); cut short, it is kept under its partial name and the
    // download fails.
    bool KeepReceivedDump();
    // "bb:oooo" of the last recorded byte; empty when the gauge is not found
    // or its memory figures make no sense (then the user is told).
    QString GetRecordedEndAddress();
    // A working file (raw downloads, re-request lists) in the settings folder.
    QString WorkingFile(const QString& name);
    // Whether the last download's saves all succeeded (batch mode's exit
    // status follows it).
    bool LastSaveFailed = false;
    // The last main download decoded every reading the gauge reported, was
    // saved, and the saved file read back with the decode's record count.
    // Nothing may clear the gauge unless this is set.
    bool LastDownloadVerified = false;
    // Why the last main download failed (empty when it did not).
    QString LastDownloadError;
    // When the last saved download ended, in milliseconds of the steady
    // clock (MonotonicMs); -1 when there was none. Age checks use this, not
    // LastDownloadTime, so a wall clock set back or forward changes nothing.
    qint64 LastDownloadSteadyMs = -1;
    static qint64 MonotonicMs();
    // The last memory address the running main download asked for (-1 when
    // the request named none).
    int64_t DownloadEndAddress = -1;
    // Why the running main download's memory size is a guess ("ME answered
    // ERROR"); empty when the gauge told it.
    QString DownloadMemoryProblem;
    // The main download failed (set by the download's completion, cleared
    // when the next one starts).
    bool DownloadFailed = false;
    // When the last main download was saved (days from 30 December 1899,
    // 0 when none) and the serial number of its gauge.
    double LastDownloadTime = 0.0;
    std::string LastDownloadSerial;
    // The downloads saved and read back in this run, by gauge (whether a
    // gauge without a download mark holds readings that wait), and the
    // readings a person agreed to erase for the action that runs.
    SavedReadings Readings;
    // The day (days from 30 December 1899) the "DLD only" choice was made
    // (0 when it is off).
    int32_t DLDOnlyDay = 0;
    // Marks the main download failed: DownloadFailed on, nothing verified,
    // the reason kept.
    void SetDownloadFailed(const QString& why);

    // Device operations (devicelink/DeviceOps.cpp).
    bool DownloadORFile(TStatusBarTarget* bar, const QString& fileName);
    bool DownloadORFileAndRestart(TStatusBarTarget* bar, const QString& fileName);
    bool ClearAndRestart(TStatusBarTarget* bar);
    bool PrintStatusReport();
    void ReadFieldAnomalyLog();
    static QString FlowUnitName(int unitsByte);
    static double FlowUnitFactor(int unitsByte);
    // The status file of the printed status report (owned; replaced by
    // every report).
    std::shared_ptr<DFileVKT> ReportStatusFile;
    // Why the last OR listing did or did not clear the gauge.
    QString LastORMessage;

    // Live data (devicelink/LiveData.cpp): the handler of the packet
    // collector's lines, and its installation on the collector (done by
    // the first SetPacketEnabled(true) at the latest).
    void ApdDataPacketPacket(const QByteArray& data);
    void InstallPacketHandler();
    // ---- end of the download section ----

signals:
    void PortOpened();
    void PortClosed();
    // A main download has ended (with or without a transfer).
    void DownloadEnded();

private:
    friend class PortLease;
    void leaseObjectAdded() { ++m_leaseObjects; }
    void leaseObjectRemoved() { --m_leaseObjects; }
    void showLeaseCount();
    // Makes port the selected port and marks the records, even when it is
    // the selected port already (new records).
    void markSelectedPort(int port);
    bool radioLink() const;
    bool radioBase() const;
    QByteArray radioExchange(const QByteArray& bytes, int answerLength);
    bool insideCommandMode(const std::function<void()>& exchange);
    int sleepRadioUnits(bool first, bool second);

    // The selected port: the one place it is kept. The records' selected
    // flags (what the settings file stores and the COM Port menu checks)
    // and the port component's number (the port in use, which a fallback
    // port may stand in for) are set from it.
    int m_selectedPort = 0;
    QString m_transferRequest;  // the running or last transfer's request, as it is named
    int m_baudCache = -1;
    int m_defaultBaudCache = -1;
    int m_fallbackPortCache = -1;
    int m_radioMode = 0;
    bool m_realTimeGraphActive = false;
    bool m_ending = false;  // in the destructor: nothing more is sent
    int m_awakeHolds = 0;   // leases that keep the gauge awake (PortLease::HoldAwake)
    int m_leaseObjects = 0;
    QString m_settingsFolder;
    QString m_documentsFolder;
    QString m_settingsError;
    QString m_folderError;
    QStringList m_settingsProblemsTold;
    std::unique_ptr<devicelink::FileAssociations> m_assoc;
    devicelink::UsbPortEnumerator* m_usbEnum = nullptr;
    std::unique_ptr<devicelink::UsbPortEnumerator> m_systemUsbEnum;
    int m_usbScanDepth = 0;
    // The running transfer's progress title.
    devicelink::TransferMeter m_transferMeter;
    // The progress title last shown: an unchanged one is not shown again.
    QString m_lastTransferTitle;
    QString m_lastTransferStep;  // the bytes and silence step last shown
    std::vector<devicelink::UsbPortInfo> m_usbScan;
    // The list shared by ShareUsbScan, once taken.
    const std::vector<devicelink::UsbPortInfo>& sharedUsbPorts();
    bool m_usbShare = false;
    bool m_usbShareHeld = false;
    std::vector<devicelink::UsbPortInfo> m_usbShared;
    QObject* m_idleFilter = nullptr;
    bool m_firstIdlePhase = true;
    bool m_idleQueued = false;
};
