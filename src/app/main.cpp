#include <cstdio>
#include <cstring>

#include "app/ZIZ300OvariRur.h"
#include "platform/Terminal.h"

int main(int argc, char** argv) {
    // Answered before Qt starts, so that they need no display.
    if (argc == 2 &&
        (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        kq::UseParentConsoleForOutput();
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kqiface %s\n", KQ_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf(
            "usage: kqiface [--help | --version]\n"
            "Configures a DVB-T encoder-modulator unit found on the serial ports. The working\n"
            "folder holds pref.txt (language), firmware/ (firmware, manufacturer.txt),\n"
            "config/ and logos/*.dg1.\n"
            "environment: KQIFACE_PORTS=<pattern with %%d> chooses the port paths,\n"
            "             KQIFACE_TRACE=<file> appends every frame to that file,\n"
            "             KQIFACE_EVENTS=<file> appends what the window shows to that file,\n"
            "             KQIFACE_BEEP_DEVICE=<ALSA device> plays the beeps there,\n"
            "             KQIFACE_SCREENSHOT=<file.png> saves the connected window and ends\n");
        return 0;
    }
    kq::ZIZ300OvariRur application;
    return application.InitInstance(argc, argv);
}
