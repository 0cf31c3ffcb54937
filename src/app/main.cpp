/*
 * Handles the command line before the application object does any work. --version and --help are
 * answered on their own and end the process. Each --port is parsed into the application's single
 * port choice, and a bad one ends the run with status 2. Everything else goes to InitInstance,
 * which still receives the full argc and argv.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "app/ZIZ300OvariRur.h"
#include "link/PortList.h"
#include "platform/Terminal.h"

int main(int argc, char** argv) {
    // Answered before Qt starts, so that they need no display; they, and a wrong
    // --port, are told on the console the program was started from.
    if (argc >= 2) {
        // Only a start with arguments attaches output to the parent console; a plain start leaves
        // output as it is.
        kq::UseParentConsoleForOutput();
    }
    // --version and --help are recognised only as the sole argument, so "--help --port 3" is not
    // answered here and reaches the port loop.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kqiface %s\n", KQ_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf(
            "usage: kqiface [--port PORT] | --help | --version\n"
            "Configures a DVB-T encoder-modulator unit found on the serial ports. The working\n"
            "folder holds pref.txt (language), firmware/ (firmware, manufacturer.txt),\n"
            "config/, logos/*.dg1, and remote-ports.txt: ports behind serial device servers\n"
            "(rfc2217://HOST:PORT or socket://HOST:PORT, one a line, a name may follow),\n"
            "tried after the local ports.\n"
            "  --port PORT  use that port alone: a number, a device path, or a network port\n"
            "environment: KQIFACE_PORTS=<pattern with %%d> chooses the port paths,\n"
            "             KQIFACE_TRACE=<file> appends every frame to that file,\n"
            "             KQIFACE_EVENTS=<file> appends what the window shows to that file,\n"
            "             KQIFACE_BEEP_DEVICE=<ALSA device> plays the beeps there,\n"
            "             KQIFACE_SCREENSHOT=<file.png> saves the connected window and ends\n");
        return 0;
    }
    kq::ZIZ300OvariRur application;
    // Every --port on the line is parsed in turn, so a later valid one replaces an earlier choice.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") != 0) {
            continue;
        }
        // The preset text is what gets printed when --port is the last argument and nothing
        // follows it to parse.
        std::string error = "--port needs a port";
        const auto choice = i + 1 < argc ? kq::ParsePortChoice(argv[i + 1], error) : std::nullopt;
        if (!choice) {
            std::fprintf(stderr, "kqiface: %s\n", error.c_str());
            // Status 2 separates a command-line mistake from the 0 of --help and --version.
            return 2;
        }
        application.portOption = choice;
    }
    return application.InitInstance(argc, argv);
}
