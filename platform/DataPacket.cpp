/*
 * Bytes enter through Feed, which SetPort hooks to the port's tap, and pass one at a time through
 * two states: looking for the start string in match_, then filling buf_ until it ends with the end
 * string. Both are members, so a packet may be spread over several calls. A finished packet goes
 * to the handler first, then out as the Packet signal.
 */
#include "platform/DataPacket.h"

#include "platform/SerialPort.h"

namespace platform {

DataPacket::DataPacket(QObject* parent) : QObject(parent) {}

DataPacket::~DataPacket() { SetPort(nullptr); }

void DataPacket::Reset()
{
    inPacket_ = false;
    overflow_ = false;
    buf_.clear();
    match_.clear();
}

void DataPacket::SetEnabled(bool on)
{
    enabled_ = on;
    Reset();
}

void DataPacket::SetPort(SerialPort* port)
{
    // port_ turns null when the port is destroyed, so RemoveTap is not called on a dead port.
    if (port_ && tapId_)
        port_->RemoveTap(tapId_);
    tapId_ = 0;
    port_ = port;
    if (port_)
        tapId_ = port_->AddTap([this](const QByteArray& b) { Feed(b); });
}

DataPacket::Handler DataPacket::SetOnPacket(Handler h)
{
    Handler old = std::move(onPacket_);
    onPacket_ = std::move(h);
    return old;
}

void DataPacket::Feed(const QByteArray& bytes)
{
    if (!enabled_)
        return;
    for (char c : bytes) {
        if (!enabled_)
            return;  // a handler switched the collector off
        if (!inPacket_) {
            if (start_.isEmpty()) {
                inPacket_ = true;
            } else {
                // A sliding window as long as the start string: with "AB" to find, the input "AAB"
                // leaves "A", "AA", then "AB", which matches.
                match_.append(c);
                if (match_.size() > start_.size())
                    match_.remove(0, match_.size() - start_.size());
                if (match_ == start_) {
                    inPacket_ = true;
                    overflow_ = false;
                    buf_.clear();
                    match_.clear();
                }
                continue;
            }
        }
        buf_.append(c);
        if (!end_.isEmpty() && buf_.endsWith(end_)) {
            buf_.chop(end_.size());
            const bool drop = overflow_;
            QByteArray packet;
            packet.swap(buf_);
            inPacket_ = false;
            overflow_ = false;
            if (drop) {
                ++dropped_;
                continue;
            }
            ++packets_;
            if (onPacket_) {
                // Called through a copy, as the handler may replace itself with SetOnPacket while
                // it runs.
                Handler h = onPacket_;
                h(packet);
            }
            emit Packet(packet);
            continue;
        }
        if (maxLength_ > 0 && buf_.size() > maxLength_ + end_.size()) {
            // Too long to be a packet: throw it away, keep only enough to
            // notice the end string.
            overflow_ = true;
            buf_.remove(0, buf_.size() - end_.size());
        }
    }
}

}  // namespace platform
