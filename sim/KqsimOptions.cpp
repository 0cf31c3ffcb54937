/*
 * Turns kqsim's command line into KqsimOptions. ParseKqsimArgs handles the global options itself
 * and hands every other word to TakeUnitOption. Until a --unit N appears, those options apply to
 * the shared UnitOptions. After it, each option is parsed into a scratch copy only to check it,
 * and its raw words are stored under ownOptions[N]. OptionsOfUnit later replays those stored words
 * over a copy of the shared options, so a unit's own settings override the shared ones.
 */
#include "KqsimOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kq::sim {
namespace {

// Base 0 lets strtol accept decimal, "0x" hexadecimal and leading-zero octal, so "0x1F" gives 31.
// Overflow (errno set), an empty string, trailing characters or a value outside low..high all fail
// and leave out untouched.
bool ParseNumber(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// "N[,N...]", each number from 0 to high handed to add; false at the first bad one.
template <class Add>
bool ParseNumberList(const std::string& list, long high, Add add) {
    // Using <= lets an empty list or a trailing comma produce an empty piece, which ParseNumber
    // rejects. For example, "3,,5" fails at the middle piece after 3 has already been handed to
    // add.
    for (size_t start = 0; start <= list.size();) {
        // find returns npos when there is no further comma. min turns that into the list's end, so
        // the last piece runs to the end.
        const size_t comma = std::min(list.find(',', start), list.size());
        long n = 0;
        if (!ParseNumber(list.substr(start, comma - start).c_str(), 0, high, n)) {
            return false;
        }
        add(n);
        start = comma + 1;
    }
    return true;
}

// Yes means the words were consumed. NotMine means the word is not a unit option. Bad means a
// message has already been printed for an invalid value.
enum class Taken { Yes, NotMine, Bad };

// One option of a unit at args[i] (its value, when it takes one, at args[i + 1]);
// Yes advances i past what it took.
Taken TakeUnitOption(const std::vector<std::string>& args, size_t& i, UnitOptions& o) {
    const std::string& arg = args[i];
    // value is null when arg is the last word. Options tested with "&& value" then fall through to
    // NotMine, which the caller reports as an unknown option or missing value.
    const char* value = i + 1 < args.size() ? args[i + 1].c_str() : nullptr;
    long n = 0;
    auto number = [&](long low, long high) {
        if (!value || !ParseNumber(value, low, high, n)) {
            std::fprintf(stderr, "kqsim: %s needs a number from %ld to %ld\n", arg.c_str(), low,
                         high);
            return false;
        }
        // Advances past the value word only on success. The caller's loop step then moves past the
        // option itself.
        ++i;
        return true;
    };
    if (arg == "--boot-ms") {
        if (!number(0, 600000))
            return Taken::Bad;
        o.bootMs = static_cast<int>(n);
    } else if (arg == "--model") {
        if (!number(0, 255))
            return Taken::Bad;
        o.identity.model = static_cast<uint8_t>(n);
    } else if (arg == "--sw") {
        if (!number(0, 255))
            return Taken::Bad;
        o.identity.software = static_cast<uint8_t>(n);
    } else if (arg == "--hw") {
        if (!number(0, 255))
            return Taken::Bad;
        o.identity.hardware = static_cast<uint8_t>(n);
    } else if (arg == "--status") {
        if (!number(0, 255))
            return Taken::Bad;
        o.identity.status = static_cast<uint8_t>(n);
    } else if (arg == "--no-hw") {
        o.identity.reportsHardware = false;
    } else if (arg == "--silent") {
        o.faults.silent = true;
    } else if (arg == "--refuse-all") {
        o.faults.refuseAll = true;
    } else if (arg == "--refuse" && value) {
        ++i;
        if (!ParseNumberList(value, 255,
                             [&o](long c) { o.faults.refused.insert(static_cast<uint8_t>(c)); })) {
            std::fprintf(stderr, "kqsim: bad command code in --refuse %s\n", value);
            return Taken::Bad;
        }
    } else if (arg == "--read-only-block" && value) {
        ++i;
        if (!ParseNumberList(value, 0xFFFF, [&o](long b) {
                o.faults.readOnlyBlocks.insert(static_cast<uint16_t>(b));
            })) {
            std::fprintf(stderr, "kqsim: bad block number in --read-only-block %s\n", value);
            return Taken::Bad;
        }
    } else if (arg == "--refuse-write" && value) {
        ++i;
        if (!ParseNumberList(value, 1000000000, [&o](long w) {
                o.faults.refusedWrites.insert(static_cast<int>(w));
            })) {
            std::fprintf(stderr, "kqsim: bad count in --refuse-write %s\n", value);
            return Taken::Bad;
        }
    } else if (arg == "--damage-reply" && value) {
        ++i;
        if (!ParseNumberList(value, 1000000000, [&o](long r) {
                o.faults.damagedReplies.insert(static_cast<int>(r));
            })) {
            std::fprintf(stderr, "kqsim: bad count in --damage-reply %s\n", value);
            return Taken::Bad;
        }
    } else if (arg == "--ignore" && value) {
        ++i;
        if (!ParseNumberList(value, 255,
                             [&o](long c) { o.faults.ignored.insert(static_cast<uint8_t>(c)); })) {
            std::fprintf(stderr, "kqsim: bad command code in --ignore %s\n", value);
            return Taken::Bad;
        }
    } else if (arg == "--refuse-shell" && value) {
        ++i;
        // Names are stored as written, unchecked. An empty piece, for example from a trailing
        // comma, is inserted as an empty string.
        const std::string list = value;
        for (size_t start = 0; start <= list.size();) {
            const size_t comma = std::min(list.find(',', start), list.size());
            o.faults.refusedShell.insert(list.substr(start, comma - start));
            start = comma + 1;
        }
    } else if (arg == "--bad-checksum") {
        o.faults.badChecksum = true;
    } else if (arg == "--noise" && value) {
        const std::string hex = value;
        ++i;
        // Reads two hex digits per byte, so "a5ff" gives 0xA5 and 0xFF. The "0x" prefix forces
        // base 16, and a lone last digit is not read.
        for (size_t k = 0; k + 1 < hex.size(); k += 2) {
            if (!ParseNumber(("0x" + hex.substr(k, 2)).c_str(), 0, 255, n)) {
                std::fprintf(stderr, "kqsim: --noise takes hexadecimal bytes\n");
                return Taken::Bad;
            }
            o.faults.noise.push_back(static_cast<uint8_t>(n));
        }
    } else if (arg == "--stop-after") {
        if (!number(0, 1000000000))
            return Taken::Bad;
        o.faults.answerLimit = static_cast<int>(n);
    } else if (arg == "--unplug-at") {
        if (!number(1, 1000000000))
            return Taken::Bad;
        o.unplugAt = static_cast<int>(n);
    } else if (arg == "--paced") {
        o.faults.paced = true;
    } else if (arg == "--reply-delay") {
        if (!number(0, 60000))
            return Taken::Bad;
        o.faults.replyDelayMs = static_cast<int>(n);
    } else {
        return Taken::NotMine;
    }
    return Taken::Yes;
}

}  // namespace

ParseOutcome ParseKqsimArgs(int argc, char** argv, KqsimOptions& o) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --unit accepts only 1 to 64, so once a unit is selected, the parse never returns to the
    // shared options.
    int unit = 0;  // the unit whose own options follow; 0: every unit
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        long n = 0;
        if (arg == "--help") {
            return ParseOutcome::Help;
        }
        if (arg == "--version") {
            return ParseOutcome::Version;
        }
        if (arg == "--link" && hasValue) {
            o.link = args[++i];
        } else if (arg == "--make-firmware" && hasValue) {
            o.makeFirmware = args[++i];
        } else if (arg == "--state" && hasValue) {
            o.state = args[++i];
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--size") {
            if (!hasValue || !ParseNumber(args[i + 1].c_str(), 16, 1L << 24, n)) {
                std::fprintf(stderr, "kqsim: --size needs a number from 16 to %ld\n", 1L << 24);
                return ParseOutcome::Bad;
            }
            o.firmwareSize = n;
            ++i;
        } else if (arg == "--units" || arg == "--unit") {
            if (!hasValue || !ParseNumber(args[i + 1].c_str(), 1, 64, n)) {
                std::fprintf(stderr, "kqsim: %s needs a number from 1 to 64\n", arg.c_str());
                return ParseOutcome::Bad;
            }
            ++i;
            (arg == "--units" ? o.units : unit) = static_cast<int>(n);
        } else {
            // first marks where this option's words start, so they can be copied once
            // TakeUnitOption has advanced i.
            const size_t first = i;
            // For a selected unit, parsing into scratch only validates the option. The stored
            // words are applied later by OptionsOfUnit.
            UnitOptions scratch;
            const Taken taken = TakeUnitOption(args, i, unit == 0 ? o.unit : scratch);
            if (taken == Taken::Bad) {
                return ParseOutcome::Bad;
            }
            if (taken == Taken::NotMine) {
                std::fprintf(stderr, "kqsim: unknown option or missing value: %s\n", arg.c_str());
                return ParseOutcome::Bad;
            }
            if (unit != 0) {
                auto& own = o.ownOptions[unit];
                // i now points at the last word consumed, so the copy runs from first to i
                // inclusive, the option together with any value.
                own.insert(own.end(), args.begin() + static_cast<long>(first),
                           args.begin() + static_cast<long>(i) + 1);
            }
        }
    }
    // --make-firmware alone is enough to run without a link.
    if (o.link.empty() && o.makeFirmware.empty()) {
        std::fprintf(stderr, "kqsim: --link is missing\n");
        return ParseOutcome::Bad;
    }
    // rbegin gives the highest unit number that has its own options. The check runs after the
    // loop, so --units may come after --unit.
    if (!o.ownOptions.empty() && o.units < o.ownOptions.rbegin()->first) {
        std::fprintf(stderr, "kqsim: --unit %d names a unit beyond --units %d\n",
                     o.ownOptions.rbegin()->first, o.units);
        return ParseOutcome::Bad;
    }
    return ParseOutcome::Run;
}

bool OptionsOfUnit(const KqsimOptions& options, int number, UnitOptions& out) {
    // Starts from the shared options, so any setting the unit does not name keeps its shared
    // value.
    out = options.unit;
    const auto own = options.ownOptions.find(number);
    if (own == options.ownOptions.end()) {
        return true;
    }
    for (size_t i = 0; i < own->second.size(); ++i) {
        // The stored words passed validation at parse time. Any result other than Yes still stops
        // the replay and returns false.
        if (TakeUnitOption(own->second, i, out) != Taken::Yes) {
            return false;
        }
    }
    return true;
}

}  // namespace kq::sim
