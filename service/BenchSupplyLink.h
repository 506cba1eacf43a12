// The bench power supply's link: its own serial port (a COM number through
// the port map, never the gauge's port), the 1786B frame exchanges and the
// 9130 text queries, the status refresh and the 250 ms poll, and what the
// panel shows. No widgets: the panel draws SupplyDisplay and calls these.
//
// Every wait lets events through and holds the waits state (the panel's,
// so a close waits for it). While one runs:
// - a status refresh (a poll tick, "Update Status", the refresh after a
//   setting) is skipped: refreshes never nest;
// - a setting or "Read Info" is carried out when the wait has ended, so two
//   requests are never on the line at once.
// The poll is a single-shot timer armed again only after its refresh ended.
// The wait for an answer starts when the request has crossed the line; at
// its limit it takes a last look at what has come in meanwhile.
#pragma once

#include "recording/BusyState.h"
#include "service/PS1786B.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <memory>

namespace platform {
class PortMap;
class SerialPort;
}

namespace service {

enum class SupplyModel { PS1786B = 0, PS9130 = 1 };
enum SupplyRow { RowVSet = 0, RowVOut, RowVMax, RowISet, RowIOut, SupplyRowCount };

struct SupplyDisplay {
    // Rows V Set, V Out, V Max, I Set, I Out; channels 1-3.
    std::array<std::array<float, 3>, SupplyRowCount> values;
    bool cv = false, cc = false, unreg = false;
    bool rx = false, tx = false;
    std::array<int, 3> outputs{{0, 0, 0}};
    int pcControl = 0;
    int local = 0;
    QString serial, model, firmware;
    QString outputPanel, inputPanel;
    SupplyDisplay()
    {
        for (auto& r : values)
            r.fill(1.5f);
    }
};

// The 9130's queries in refresh order and the row each fills.
struct Query9130 {
    const char* text;
    SupplyRow row;
};
extern const Query9130 kQueries9130[5];

class BenchSupplyLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultCom = 22;
    static constexpr int kDefaultBaud = 38400;
    static constexpr int kWaitTicks = 36;
    static constexpr int kPollMs = 250;
    static constexpr int kTextCap = 4096;
    // Event passes of the last look at a wait's end.
    static constexpr int kLastLookPasses = 4;

    // waits: the state that keeps the owner open while a wait runs; the
    // link keeps its own when none is given.
    explicit BenchSupplyLink(BusyState* waits = nullptr, QObject* parent = nullptr);
    ~BenchSupplyLink() override;

    // ---- the port
    void SetPortMap(platform::PortMap* map) { m_map = map; }
    bool Open(int comNumber, qint32 baud);
    QString OpenError() const { return m_openError; }
    void Close();
    bool IsOpen() const;
    platform::SerialPort& Port() { return *m_port; }
    // Writes the port's trace ("APRO.TRC") and dispatch log ("APRO.LOG")
    // into folder.
    bool WriteLogs(const QString& folder, QString* error = nullptr) const;

    // ---- the supply
    void SetModel(SupplyModel model);
    SupplyModel Model() const { return m_model; }
    const SupplyDisplay& Display() const { return m_display; }
    PS1786B& Supply() { return m_supply; }

    // Each returns false when it failed, was skipped or deferred.
    bool RefreshStatus();
    bool SetPcControl(int position);
    bool SetOutputs(int first, int second, int third);
    bool SetVoltage(int32_t millivolts);
    bool SetCurrent(int32_t milliamperes);
    bool SetMaximum(int32_t millivolts);
    bool SetLocal(int position);
    bool ReadInfo();

    void SetContinuous(bool on);
    bool Continuous() const { return m_continuous; }
    // Stops the poll; nothing is sent from now on.
    void Shutdown();

    BusyState& Waits() { return *m_waits; }
    bool Waiting() const { return m_waits->Busy(); }
    int Refreshes() const { return m_refreshes; }
    int SkippedRefreshes() const { return m_skipped; }
    // Wait length in ms (36 ticks of 55 ms).
    static int WaitMs() { return kWaitTicks * 55; }

signals:
    void DisplayChanged();

private:
    // Waits until the request has crossed the line, then at most WaitMs()
    // for done(); true when it came.
    bool waitReply(const std::function<bool()>& done);
    bool frameExchange(uint8_t command, const std::function<void(PS1786B&)>& data, PS1786B::Frame* reply);
    bool sendText(const QByteArray& text);
    bool textQuery(const QByteArray& text, QByteArray* reply);
    bool settingFrame(uint8_t command, const std::function<void(PS1786B&)>& data);
    // While a wait runs, keeps `again` as the one pending action of its
    // kind (a later click of the same kind replaces it) and runs it from the
    // event loop once the wait has ended; true when it was deferred.
    bool deferIfWaiting(int kind, std::function<void()> again);
    void onData();
    void pollTick();
    void leds(bool tx, bool rx);

    BusyState m_ownWaits;
    BusyState* m_waits;
    platform::PortMap* m_map = nullptr;
    std::unique_ptr<platform::SerialPort> m_port;
    QString m_openError;
    SupplyModel m_model = SupplyModel::PS9130;
    SupplyDisplay m_display;
    PS1786B m_supply;
    PS1786BReceiver m_frames;
    QByteArray m_text;
    bool m_lineReceived = false;
    QByteArray m_lastCommand;
    QTimer m_poll;
    bool m_continuous = false;
    bool m_shutdown = false;
    std::map<int, std::function<void()>> m_deferred;  // by kind
    int m_refreshes = 0;
    int m_skipped = 0;
};

}  // namespace service
