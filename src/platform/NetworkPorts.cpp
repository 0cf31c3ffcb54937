#include "platform/NetworkPorts.h"

#include "platform/NetworkAddress.h"
#include "platform/Rfc2217.h"
#include "platform/TcpConnect.h"

namespace kq {
namespace {

class NetworkPortOpener : public PortOpener {
  public:
    explicit NetworkPortOpener(std::unique_ptr<PortOpener> local) : local_(std::move(local)) {}

    std::unique_ptr<SerialPort> Open(int number) override {
        // An open by number is always local, so the local opener's failure applies from here on.
        network_ = false;
        return local_->Open(number);
    }
    OpenFailure LastOpenFailure() const override {
        return network_ ? failure_ : local_->LastOpenFailure();
    }
    void Refresh() override { local_->Refresh(); }
    std::string PathOf(int number) const override { return local_->PathOf(number); }
    std::unique_ptr<SerialPort> OpenPath(const std::string& path) override {
        network_ = IsNetworkPath(path);
        if (!network_) {
            return local_->OpenPath(path);
        }
        return OpenNetworkPort(path, failure_);
    }
    std::vector<PortHolder> Holders(const std::string& path) const override {
        // A network path has no local processes to look up, so its list of holders is empty.
        return IsNetworkPath(path) ? std::vector<PortHolder>() : local_->Holders(path);
    }

  private:
    std::unique_ptr<PortOpener> local_;
    bool network_ = false;  // the last open was of a network port
    OpenFailure failure_;
};

}  // namespace

std::unique_ptr<SerialPort> OpenNetworkPort(const std::string& path, OpenFailure& failure) {
    // The failure is set to Failed for this path before any step; each step then writes only its
    // detail, so every null return carries a complete failure.
    failure = MakeOpenFailure(OpenError::Failed, path);
    const auto address = ParseNetworkAddress(path, failure.detail);
    if (!address) {
        return nullptr;
    }
    auto connection = ConnectTcp(address->host, address->port, kConnectTimeoutMs, failure.detail);
    if (!connection || !address->rfc2217) {
        return connection;
    }
    // When the negotiation fails, the port object that owns the connection is destroyed, so
    // nothing stays open.
    return StartRfc2217(std::move(connection), path, kNegotiationTimeoutMs, failure.detail);
}

std::unique_ptr<PortOpener> WithNetworkPorts(std::unique_ptr<PortOpener> local) {
    return std::make_unique<NetworkPortOpener>(std::move(local));
}

}  // namespace kq
