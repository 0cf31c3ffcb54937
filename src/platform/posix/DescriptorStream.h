#pragma once
// A descriptor read and written as the link reads and writes a port, for serial lines
// and TCP connections alike: waits with poll(), and once the descriptor failed (end of
// file, a hang-up, an error) every later call fails too.

#include <cstdint>

namespace kq {

class DescriptorStream {
  public:
    // fd stays the caller's to close. A socket is written without SIGPIPE.
    DescriptorStream(int fd, bool socket) : fd_(fd), socket_(socket) {}

    // As SerialPort::Read: the count, 0 when nothing came within timeoutMs, -1 once
    // the descriptor failed.
    int Read(uint8_t* buffer, int max, int timeoutMs);
    // As SerialPort::Write: false when not all of n went out, the rest given up after
    // a stall of stallMs.
    bool Write(const uint8_t* bytes, int n, int stallMs);

  private:
    int fd_;
    bool socket_;
    bool gone_ = false;
};

}  // namespace kq
