// The live-data packet collector: cuts the bytes received on a port into
// packets that begin after a start string and end before an end string
// (for the gauge's live stream: LF and CR), and hands each packet to its
// handler on the thread the port delivers on. A packet that grows beyond
// the length limit is dropped whole and collection starts again at the
// next start string.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include "platform/SerialPort.h"

#include <functional>

namespace platform {

class SerialPort;  // platform/SerialPort.h

class DataPacket : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QByteArray& packet)>;

    explicit DataPacket(QObject* parent = nullptr);
    ~DataPacket() override;

    void SetStartString(const QByteArray& s) { start_ = s; Reset(); }
    void SetEndString(const QByteArray& s) { end_ = s; Reset(); }
    QByteArray StartString() const { return start_; }
    QByteArray EndString() const { return end_; }
    // Longest packet kept (start and end strings not counted); 0: no limit.
    void SetMaxLength(int n) { maxLength_ = n < 0 ? 0 : n; }
    int MaxLength() const { return maxLength_; }

    // Switching on (or off) forgets a packet half collected.
    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }

    // Watches a port (through its tap, so the port's own readers still see
    // every byte). nullptr detaches.
    void SetPort(SerialPort* port);
    SerialPort* Port() const { return port_; }

    Handler SetOnPacket(Handler h);
    // Received bytes (the port's tap calls this; tests may too).
    void Feed(const QByteArray& bytes);

    int DroppedCount() const { return dropped_; }
    int PacketCount() const { return packets_; }

signals:
    void Packet(const QByteArray& packet);

private:
    void Reset();
    QByteArray start_ = "\n";
    QByteArray end_ = "\r";
    int maxLength_ = 512;
    bool enabled_ = false;
    bool inPacket_ = false;
    bool overflow_ = false;
    QByteArray buf_;
    QByteArray match_;  // tail kept while looking for the start string
    QPointer<SerialPort> port_;
    int tapId_ = 0;
    Handler onPacket_;
    int dropped_ = 0;
    int packets_ = 0;
};

}  // namespace platform
