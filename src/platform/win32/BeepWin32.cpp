// The beep through the system's Beep call, which returns when the tone has played.

#include <windows.h>

#include "platform/Beep.h"

namespace kq {
namespace {

class Win32Beeper : public Beeper {
  public:
    void Beep(int frequencyHz, int durationMs) override {
        // Beep takes 37 to 32767 Hz; anything else, or no length, is silence.
        if (frequencyHz < 37 || frequencyHz > 32767 || durationMs <= 0) {
            return;
        }
        ::Beep(static_cast<DWORD>(frequencyHz), static_cast<DWORD>(durationMs));
    }
};

}  // namespace

Beeper& SystemBeeper() {
    static Win32Beeper beeper;
    return beeper;
}

}  // namespace kq
