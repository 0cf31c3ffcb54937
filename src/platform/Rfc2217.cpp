// RFC 2217 with libtelnet: the Telnet options are negotiated by the library, the
// COM-PORT-OPTION's settings and the server's confirmations here.

#include "platform/Rfc2217.h"

#include <libtelnet.h>

#include <array>
#include <chrono>
#include <deque>
#include <vector>

namespace kq {
namespace {

constexpr unsigned char kComPortOption = 44;
// Client-to-server commands of the option; the server confirms each with 100 more.
enum : unsigned char {
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
};
constexpr unsigned char kServerOffset = 100;
constexpr uint32_t kBaudRate = 115200;
constexpr unsigned char kDataBits = 8;
constexpr unsigned char kNoParity = 1;
constexpr unsigned char kOneStopBit = 1;
constexpr unsigned char kNoFlowControl = 1;
constexpr int kSettings = 5;

// What we do and ask of the server: binary data both ways, no go-ahead, and the
// COM-PORT-OPTION on our side; every other option (echo among them) is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kComPortOption, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

using SteadyClock = std::chrono::steady_clock;

int MsUntil(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class Rfc2217Port : public SerialPort {
  public:
    explicit Rfc2217Port(std::unique_ptr<SerialPort> transport)
        : transport_(std::move(transport)),
          telnet_(telnet_init(kOptions, &Rfc2217Port::OnEvent, 0, this)) {}
    ~Rfc2217Port() override {
        if (telnet_ != nullptr) {
            telnet_free(telnet_);
        }
    }
    Rfc2217Port(const Rfc2217Port&) = delete;
    Rfc2217Port& operator=(const Rfc2217Port&) = delete;

    // The negotiation and the line settings; false with error.
    bool Start(const std::string& where, int timeoutMs, std::string& error) {
        if (telnet_ == nullptr) {
            error = "cannot start the Telnet layer for " + where;
            return false;
        }
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_WILL, kComPortOption);
        Flush();
        if (!AwaitUntil(deadline, [this] { return comPortAgreed_ || comPortRefused_; })) {
            error = Unanswered(where, "the Telnet negotiation", timeoutMs);
            return false;
        }
        if (comPortRefused_) {
            error = where +
                    " does not offer RFC 2217 control of its line (for a raw TCP port, use "
                    "socket://)";
            return false;
        }
        const std::array<unsigned char, 4> baud = {static_cast<unsigned char>(kBaudRate >> 24),
                                                   static_cast<unsigned char>(kBaudRate >> 16),
                                                   static_cast<unsigned char>(kBaudRate >> 8),
                                                   static_cast<unsigned char>(kBaudRate)};
        SendSetting(kSetBaudRate, baud.data(), baud.size());
        SendSetting(kSetDataSize, &kDataBits, 1);
        SendSetting(kSetParity, &kNoParity, 1);
        SendSetting(kSetStopSize, &kOneStopBit, 1);
        SendSetting(kSetControl, &kNoFlowControl, 1);
        if (!AwaitUntil(deadline, [this] { return confirmed_ == (1u << kSettings) - 1; })) {
            error = Unanswered(where, "the line settings", timeoutMs);
            return false;
        }
        if (confirmedBaud_ != kBaudRate || values_[kSetDataSize] != kDataBits ||
            values_[kSetParity] != kNoParity || values_[kSetStopSize] != kOneStopBit) {
            error = where + " did not take the line settings: it reports " +
                    std::to_string(confirmedBaud_) + " baud, " +
                    std::to_string(values_[kSetDataSize]) + " data bits, parity code " +
                    std::to_string(values_[kSetParity]) + ", stop bits code " +
                    std::to_string(values_[kSetStopSize]) + " (115200 8N1 is needed)";
            return false;
        }
        return true;
    }

    int Read(uint8_t* buffer, int max, int timeoutMs) override {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        // Telnet commands alone may arrive: wait on until line bytes come or time is up.
        while (data_.empty() && !gone_) {
            if (!Pump(MsUntil(deadline)) || MsUntil(deadline) == 0) {
                break;
            }
        }
        if (data_.empty()) {
            return gone_ ? -1 : 0;
        }
        int n = 0;
        while (n < max && !data_.empty()) {
            buffer[n++] = data_.front();
            data_.pop_front();
        }
        return n;
    }

    bool Write(const uint8_t* bytes, int n) override {
        if (gone_ || n < 0) {
            return false;
        }
        telnet_send(telnet_, reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        return Flush();
    }

    bool Networked() const override { return true; }

  private:
    static void OnEvent(telnet_t*, telnet_event_t* event, void* self) {
        static_cast<Rfc2217Port*>(self)->Handle(*event);
    }

    void Handle(const telnet_event_t& event) {
        switch (event.type) {
            case TELNET_EV_DATA:
                data_.insert(data_.end(), event.data.buffer, event.data.buffer + event.data.size);
                break;
            case TELNET_EV_SEND:
                // Gathered, so that a frame with doubled 0xFF bytes leaves in one write.
                out_.insert(out_.end(), event.data.buffer, event.data.buffer + event.data.size);
                break;
            case TELNET_EV_DO:
                comPortAgreed_ = comPortAgreed_ || event.neg.telopt == kComPortOption;
                break;
            case TELNET_EV_DONT:
                comPortRefused_ = comPortRefused_ || event.neg.telopt == kComPortOption;
                break;
            case TELNET_EV_SUBNEGOTIATION:
                if (event.sub.telopt == kComPortOption) {
                    TakeConfirmation(reinterpret_cast<const unsigned char*>(event.sub.buffer),
                                     event.sub.size);
                }
                break;
            case TELNET_EV_ERROR:
                gone_ = true;  // the stream cannot be followed any more
                break;
            default:
                break;  // notifications of line and modem state, warnings: not needed
        }
    }

    void TakeConfirmation(const unsigned char* bytes, size_t size) {
        if (size < 2 || bytes[0] <= kServerOffset || bytes[0] > kServerOffset + kSettings) {
            return;
        }
        const int setting = bytes[0] - kServerOffset;
        if (setting == kSetBaudRate) {
            confirmedBaud_ = 0;
            for (size_t i = 1; i < size && i <= 4; ++i) {
                confirmedBaud_ = confirmedBaud_ << 8 | bytes[i];
            }
        } else {
            values_[static_cast<size_t>(setting)] = bytes[1];
        }
        confirmed_ |= 1u << (setting - 1);
    }

    // Sends what the Telnet layer produced; false once the connection is gone.
    bool Flush() {
        if (!gone_ && !out_.empty() &&
            !transport_->Write(out_.data(), static_cast<int>(out_.size()))) {
            gone_ = true;
        }
        out_.clear();
        return !gone_;
    }

    void SendSetting(unsigned char command, const unsigned char* value, size_t size) {
        std::array<char, 5> buffer{};
        buffer[0] = static_cast<char>(command);
        for (size_t i = 0; i < size; ++i) {
            buffer[i + 1] = static_cast<char>(value[i]);
        }
        telnet_subnegotiation(telnet_, kComPortOption, buffer.data(), size + 1);
        Flush();
    }

    // Reads what the server sent, waiting at most waitMs, into the Telnet layer.
    // False once the connection is gone.
    bool Pump(int waitMs) {
        std::array<uint8_t, 1024> chunk{};
        const int got = transport_->Read(chunk.data(), static_cast<int>(chunk.size()), waitMs);
        if (got < 0) {
            gone_ = true;
            return false;
        }
        if (got > 0) {
            telnet_recv(telnet_, reinterpret_cast<const char*>(chunk.data()),
                        static_cast<size_t>(got));
            Flush();  // the answers to the server's negotiation
        }
        return !gone_;
    }

    template <class Done>
    bool AwaitUntil(SteadyClock::time_point deadline, Done done) {
        while (!done()) {
            const int left = MsUntil(deadline);
            if (left == 0 || !Pump(left)) {
                return done();
            }
        }
        return true;
    }

    // Why a step of the start did not finish: a closed connection (with what the
    // server said, which is often why) or no answer in time.
    std::string Unanswered(const std::string& where, const char* step, int timeoutMs) const {
        if (!gone_) {
            return where + " did not answer " + step + " within " +
                   std::to_string((timeoutMs + 999) / 1000) + " s";
        }
        std::string said;
        for (const uint8_t byte : data_) {
            if (byte >= 0x20 && byte < 0x7F) {
                said += static_cast<char>(byte);
            }
        }
        return where + " closed the connection" +
               (said.empty() ? " (is the port in use by another client?)" : ": \"" + said + "\"");
    }

    std::unique_ptr<SerialPort> transport_;
    telnet_t* telnet_;
    std::deque<uint8_t> data_;  // line bytes received, not yet read
    std::vector<uint8_t> out_;  // what the Telnet layer has to send, not yet sent
    bool gone_ = false;
    bool comPortAgreed_ = false;
    bool comPortRefused_ = false;
    unsigned confirmed_ = 0;  // bit n-1 for the server's confirmation of setting n
    uint32_t confirmedBaud_ = 0;
    std::array<unsigned, kSettings + 1> values_{};
};

}  // namespace

std::unique_ptr<SerialPort> StartRfc2217(std::unique_ptr<SerialPort> transport,
                                         const std::string& where, int timeoutMs,
                                         std::string& error) {
    auto port = std::make_unique<Rfc2217Port>(std::move(transport));
    if (!port->Start(where, timeoutMs, error)) {
        return nullptr;
    }
    return port;
}

}  // namespace kq
