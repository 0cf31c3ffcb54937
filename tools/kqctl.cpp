// kqctl: the command-line companion, for scripts and production lines.

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "KqctlCommands.h"

namespace {

using kqctl::Command;

// The command table: the first argument is matched against each name in this order, the usage
// texts print in this order, and the matching run function gets the remaining arguments and the
// common options.
constexpr std::array kCommands = {
    Command{"identify", "  kqctl identify [--json]        find the unit and print what it is\n",
            kqctl::RunIdentify},
    Command{"ports",
            "  kqctl ports [--json]           list the serial ports a scan would try: number,\n"
            "                                 device, driver, USB adapter, and whether it opens\n",
            kqctl::RunPorts},
    Command{"config",
            "  kqctl config show [--all] [--json] [FILE]\n"
            "                                 the unit's configuration (or FILE's), a field a\n"
            "                                 line with the page's word for its value; --all\n"
            "                                 adds the bytes the unit keeps for itself\n"
            "  kqctl config save FILE         save the unit's configuration to FILE\n"
            "  kqctl config load FILE         write FILE to the unit, make it the default, and\n"
            "                                 list what the unit reads back differently\n"
            "  kqctl config default           make the unit's configuration its default\n"
            "                                 (model 0x82: with the logo it names, from logos/)\n"
            "  kqctl config diff [--all] A B  what differs from A to B, a field a line in the\n"
            "                                 page's words; A and B each a configuration file,\n"
            "                                 unit, or a backup: DIR/NAME, DIR/NAME@REVISION;\n"
            "                                 exit 0 the same, 1 different, 2 trouble\n",
            kqctl::RunConfig},
    Command{"iq",
            "  kqctl iq show [--json]         print the unit's IQ calibration table, one row a\n"
            "                                 line: MHz dAmp dPhi (model 0x78, hardware 3+)\n"
            "  kqctl iq save FILE             save the unit's table as FILE (.iqc appended\n"
            "                                 unless FILE ends in it)\n"
            "  kqctl iq load FILE             write an .iqc file's table to the unit and read\n"
            "                                 it back; fails when the unit holds another\n",
            kqctl::RunIq},
    Command{"digest",
            "  kqctl digest FILE              print the file's MD5 as the firmware checks use it\n",
            kqctl::RunDigest},
    Command{"firmware",
            "  kqctl firmware check [--folder DIR] [--json]\n"
            "                                 what the firmware folder (default firmware/) holds\n"
            "                                 for the unit and what an upgrade would rewrite\n"
            "  kqctl firmware upgrade [--force] [--folder DIR]\n"
            "                                 upgrade the unit as the tool does on connecting\n"
            "                                 (--force: as Firm. Reload), wait for it to come\n"
            "                                 back; exit 0 only when nothing is left outdated\n",
            kqctl::RunFirmware},
    Command{
        "provision",
        "  kqctl provision RECIPE (--port PATH [--port PATH ...] | --ports usb) [--records FILE]\n"
        "        [--check] [--continuous] [--json] [--operator NAME]\n"
        "                                 ready a batch of units at once, as the recipe asks\n"
        "                                 (a TOML file): one slot per port, a record per unit\n"
        "                                 in FILE (default records/<recipe name>.jsonl);\n"
        "                                 --check reads and tells what would change, writes\n"
        "                                 nothing; --continuous: each slot takes the next\n"
        "                                 unit once its unit is taken off; --ports usb: every\n"
        "                                 USB serial device; exit 1 when a unit failed, 130\n"
        "                                 after Ctrl-C (steps under way end first)\n",
        kqctl::RunProvision},
    Command{"records",
            "  kqctl records FILE [--csv]     the records of kqctl provision as a table, or CSV\n",
            kqctl::RunRecords},
    Command{"backup",
            "  kqctl backup --to DIR [--port PORT ...] [--inventory FILE]\n"
            "                                 back up every unit reached (the ports named, the\n"
            "                                 inventory's, else every local port): its\n"
            "                                 configuration and IQ table as text and exact\n"
            "                                 files named by its reference, committed into a git\n"
            "                                 repository at DIR when anything changed; exit 1\n"
            "                                 when a port named gave no unit\n",
            kqctl::RunBackup},
};

// The general line, then each command's usage from the table, then the options every command
// takes.
void Usage(std::FILE* out) {
    std::fprintf(out, "usage:\n  kqctl --help | --version\n");
    for (const Command& c : kCommands) {
        std::fputs(c.usage, out);
    }
    // "%%d" is a printf escape, so the text prints a literal "%d".
    std::fprintf(out,
                 "options of every command:\n"
                 "  --port N   use port number N only (the numbers 'kqctl ports' lists); without\n"
                 "             it the ports are scanned from 0 up\n"
                 "  --port PATH  use that device only (/dev/ttyUSB0, /dev/serial/by-id/...)\n"
                 "  --port rfc2217://HOST:PORT  the serial line behind a device server, set to\n"
                 "             115200 8N1 through RFC 2217\n"
                 "  --port socket://HOST:PORT   a device server's raw TCP port (its line set\n"
                 "             there)\n"
                 "with identify, ports, config show, iq show, firmware check and provision:\n"
                 "  --json     one JSON document on stdout for scripts, messages on stderr;\n"
                 "             exit codes as without it\n"
                 "environment: KQIFACE_PORTS=<pattern with %%d> chooses the port paths,\n"
                 "             KQIFACE_TRACE=<file> appends every frame to that file\n"
                 "exit codes: 0 done, 1 failed, 2 wrong usage\n");
}

}  // namespace

// Help and version are handled first, then the common options, then the command named by the first
// argument.
int main(int argc, char** argv) {
    kqctl::Args args(argv + 1, argv + argc);
    // No arguments at all is a usage error: the usage goes to stderr and the exit is 2. Asking for
    // help prints it to stdout and exits 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        Usage(args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    // --version counts only as the sole argument; "kqctl --version x" goes on to option parsing
    // and the command lookup.
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("kqctl %s\n", KQ_VERSION);
        return 0;
    }
    kqctl::CommonOptions options;
    std::string error;
    // Common options are parsed before the command is looked up; bad ones end with exit code 2,
    // the usage code.
    if (!kqctl::TakeCommonOptions(args, options, error)) {
        return kqctl::Fail(2, error);
    }
    // The first command whose name equals the first argument runs, and its return value becomes
    // the exit code. The emptiness check guards args[0].
    for (const Command& c : kCommands) {
        if (!args.empty() && args[0] == c.name) {
            return c.run(kqctl::Args(args.begin() + 1, args.end()), options);
        }
    }
    // An unknown command prints the usage to stderr and exits with 2.
    Usage(stderr);
    return 2;
}
