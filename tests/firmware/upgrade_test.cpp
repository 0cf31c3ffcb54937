// The upgrade check end to end against the simulated unit: what goes over the line,
// byte for byte, what the user is shown, and what the unit holds afterwards.

#include <optional>
#include <string>

#include "FirmwareDesk.h"
#include "firmware/FirmwarePackage.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using Requests = std::vector<sim::SimRequest>;

// Request with command 0xC0 and the given data bytes.
sim::SimRequest C0(Bytes data) {
    return {0xC0, std::move(data)};
}

// The requests that load image into model 0x82, commit it and restart the unit.
Requests ImageRequests(const Bytes& image) {
    // Start (0x00), one 0x01 request per 2048-byte block with a 24-bit big-endian offset, commit
    // (0x02), then restart (0x20). For 5000 bytes the blocks start at 0, 2048 and 4096, the last
    // holding 904 bytes: six requests in all.
    Requests r = {C0({0x00})};
    for (size_t offset = 0; offset < image.size(); offset += 2048) {
        Bytes data = {0x01, static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8),
                      static_cast<uint8_t>(offset)};
        const size_t n = std::min<size_t>(2048, image.size() - offset);
        data.insert(data.end(), image.begin() + static_cast<long>(offset),
                    image.begin() + static_cast<long>(offset + n));
        r.push_back(C0(std::move(data)));
    }
    r.push_back(C0({0x02}));
    r.push_back({0x20, {}});
    return r;
}

using ImageRoute = FirmwareDesk;

// An image is sent only when its version is above the unit's software or the reload is forced.
// Equal or older versions send nothing.
TEST_F(ImageRoute, NewerOrForcedImagesGoToTheUnitBlockByBlock) {
    const struct Case {
        const char* name;
        size_t size;
        const char* version;
        uint8_t unitSoftware;
        bool forced;
        bool transfers;
    } cases[] = {
        {"one full block", 2048, "13", 12, false, true},
        {"a second block of one byte", 2049, "13", 12, false, true},
        {"three blocks", 5000, "07", 6, false, true},
        {"same version", 2049, "13", 13, false, false},
        {"older image", 2049, "12", 13, false, false},
        {"same version, forced", 100, "13", 13, true, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        const Bytes image = Pattern(c.size, 5);
        AddImage(image, c.version);
        sim::SimUnit unit({.model = 0x82, .software = c.unitSoftware});
        Connect(unit);
        // Forcing sets both flags together, as the tool's request does.
        request = {.ForcedReload = c.forced, .ChecksumBypass = c.forced};

        EXPECT_EQ(Check(), c.transfers) << c.name;
        // The forced reload is cleared by the check whether or not anything was sent; the digest
        // bypass stays set.
        EXPECT_FALSE(request.ForcedReload) << c.name;
        EXPECT_EQ(request.ChecksumBypass, c.forced) << c.name << ": kept until the program ends";
        const int v = std::stoi(c.version);
        // The version number is shown as tens.units with two spaces before it: "13" gives "1.3",
        // "07" gives "0.7".
        const std::string release =
            "upgrade to release  " + std::to_string(v / 10) + "." + std::to_string(v % 10);
        if (c.transfers) {
            EXPECT_EQ(unit.Requests(), ImageRequests(image)) << c.name;
            EXPECT_EQ(unit.committedImage, image) << c.name;
            EXPECT_FALSE(link.PortHandle) << c.name << ": port closed after the restart";
            // The release status lasts 10000 ms without waiting; "Rebooting..." lasts 1000 ms and
            // waits.
            EXPECT_EQ(report.statuses, (std::vector<RecordingReport::Status>{
                                           {release, 10000, false}, {"Rebooting...", 1000, true}}))
                << c.name;
            EXPECT_EQ(report.windowEnabled, (std::vector<bool>{false, true})) << c.name;
            // Loaded at 0, then the bytes sent after each block, then back to range 1.
            std::vector<std::pair<int, int>> progress = {{static_cast<int>(c.size), 0}};
            for (size_t sent = 0; sent < c.size;) {
                sent = std::min(c.size, sent + 2048);
                progress.emplace_back(static_cast<int>(c.size), static_cast<int>(sent));
            }
            progress.emplace_back(1, 0);
            EXPECT_EQ(report.progress, progress) << c.name;
        } else {
            EXPECT_TRUE(unit.Requests().empty()) << c.name;
            // Without a transfer there is no restart, so the port stays open for what follows.
            EXPECT_TRUE(link.PortHandle) << c.name << ": the configuration read follows";
            EXPECT_TRUE(report.statuses.empty()) << c.name;
            EXPECT_TRUE(report.windowEnabled.empty()) << c.name;
        }
        link.ClosePort();
        line.Unplug(0);
    }
}

// An image of 0 bytes (whose name carries the digest of nothing) is never begun,
// committed and booted: the unit keeps its firmware, even when forced.
TEST_F(ImageRoute, AnEmptyImageSendsNothing) {
    // Runs both unforced and forced; neither may send a single request.
    for (const bool forced : {false, true}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        AddImage({}, "23");
        sim::SimUnit unit({.model = 0x82, .software = 21});
        Connect(unit);
        request = {.ForcedReload = forced, .ChecksumBypass = forced};
        EXPECT_FALSE(Check());
        EXPECT_TRUE(unit.Requests().empty());
        EXPECT_TRUE(unit.committedImage.empty());
        // The first text names the image file and says why nothing goes out.
        EXPECT_EQ(report.Texts().front(),
                  "KQ350SD_23_D41D8CD98F00B204E9800998ECF8427E.bin: the image is empty (0 "
                  "bytes); nothing is sent");
        link.ClosePort();
        line.Unplug(0);
    }
}

TEST_F(ImageRoute, NoImageSendsNothingEvenWhenForced) {
    sim::SimUnit unit({.model = 0x82});
    Connect(unit);
    request.ForcedReload = true;
    EXPECT_FALSE(Check());
    EXPECT_TRUE(unit.Requests().empty());
    EXPECT_FALSE(request.ForcedReload) << "cleared all the same";
    // Progress is only reset to range 1; nothing was loaded.
    EXPECT_EQ(report.progress, (std::vector<std::pair<int, int>>{{1, 0}}));
}

// A refused start sends nothing more and shows nothing. The window is still enabled again and the
// port stays open.
TEST_F(ImageRoute, RefusedStartAbandonsTheRouteQuietly) {
    AddImage(Pattern(3000, 1), "13");
    sim::SimUnit unit({.model = 0x82, .software = 12});
    unit.faults.refused = {0xC0};
    Connect(unit);
    EXPECT_FALSE(Check());
    EXPECT_EQ(unit.Requests(), (Requests{C0({0x00})}));
    EXPECT_EQ(report.windowEnabled, (std::vector<bool>{false, true}));
    EXPECT_TRUE(report.statuses.empty());
    EXPECT_TRUE(link.PortHandle);
}

TEST_F(ImageRoute, AFailedBlockIsShownBeforeTheRestart) {
    const Bytes image = Pattern(5000, 1);
    AddImage(image, "13");
    sim::SimUnit unit({.model = 0x82, .software = 12});
    Connect(unit);
    // The start and the first block are taken, then the unit refuses.
    int seen = 0;
    // The count starts after connecting, so request 1 is the start and request 2 the first block;
    // from then on every 0xC0 request is refused.
    unit.observer = [&](const sim::SimRequest&, std::optional<bool>) {
        if (++seen == 2)
            unit.faults.refused = {0xC0};
    };
    EXPECT_TRUE(Check());
    const Requests all = ImageRequests(image);
    // The second block was refused: no third block, no commit; the restart goes out.
    EXPECT_EQ(unit.Requests(), (Requests{all[0], all[1], all[2], all[5]}));
    const std::string failed = "KQ350SD : write error ! - block 2 of 3 refused by the unit";
    // The failure shows twice: once as it happens and once again, held, before the restart.
    EXPECT_EQ(report.Texts(), (std::vector<std::string>{"upgrade to release  1.3", failed, failed,
                                                        "Rebooting..."}));
    // statuses[2] is that second showing: 3000 ms, waiting.
    EXPECT_EQ(report.statuses[2].durationMs, 3000);
    EXPECT_TRUE(report.statuses[2].wait) << "readable before Rebooting... replaces it";
    EXPECT_EQ(report.windowEnabled, (std::vector<bool>{false, true}));
}

TEST_F(ImageRoute, SilenceAtABlockEndsTheTransferAndSendsNothingMore) {
    const Bytes image = Pattern(5000, 1);
    AddImage(image, "13");
    sim::SimUnit unit({.model = 0x82, .software = 12});
    Connect(unit);
    // The limit counts every answered request, including the identification made when connecting.
    unit.faults.answerLimit = 3;  // identify, start and the first block, then silence
    FirmwareContext context = Context();
    EXPECT_TRUE(CheckFirmwareUpgrade(context));
    const Requests all = ImageRequests(image);
    // The second block went unanswered: no third block, no commit, no restart, and only
    // one deadline waited out.
    EXPECT_EQ(unit.Requests(), (Requests{all[0], all[1], all[2]}));
    const std::string failed =
        "KQ350SD : write error ! - the unit stopped answering at block 2 of 3";
    EXPECT_EQ(report.Texts(),
              (std::vector<std::string>{"upgrade to release  1.3", failed, failed,
                                        "the unit stopped answering; it was not told to restart"}));
    EXPECT_TRUE(context.unitLost);
    EXPECT_FALSE(link.PortHandle) << "the connection is dropped and found again";
}

TEST_F(ImageRoute, AnUnansweredCommitIsAFailureToo) {
    const Bytes image = Pattern(3000, 1);
    AddImage(image, "13");
    sim::SimUnit unit({.model = 0x82, .software = 12});
    Connect(unit);
    // 3000 bytes make two blocks, so the fourth answered request is the second block and the
    // commit goes unanswered.
    unit.faults.answerLimit = 4;  // identify, start and both blocks
    EXPECT_TRUE(Check());
    Requests sent = ImageRequests(image);
    sent.pop_back();  // no restart for a unit that stopped answering
    EXPECT_EQ(unit.Requests(), sent);
    EXPECT_TRUE(unit.committedImage.empty());
    // Texts()[1] comes right after the release status.
    EXPECT_EQ(report.Texts()[1],
              "KQ350SD : write error ! - the unit stopped answering at the commit");
}

// The blocks hold 2047 stuffed bytes plus one plain byte, then a full 2048 stuffed bytes, then 100
// more. The unit must take them all without a single failure.
TEST_F(ImageRoute, BlocksOfStuffedBytesGoOutWhole) {
    // 0x02 is stuffed into two bytes on the line: full blocks of it make the longest
    // requests the tool sends.
    Bytes image(2 * 2048 + 100, 0x02);
    image[2047] = 0x01;  // and one block of 2047 stuffed bytes
    AddImage(image, "13");
    sim::SimUnit unit({.model = 0x82, .software = 12});
    Connect(unit);
    FirmwareContext context = Context();
    EXPECT_TRUE(CheckFirmwareUpgrade(context));
    EXPECT_EQ(context.failures, 0);
    EXPECT_TRUE(context.problems.empty());
    EXPECT_EQ(unit.Requests(), ImageRequests(image));
    EXPECT_EQ(unit.committedImage, image);
}

TEST_F(ImageRoute, TextsFollowTheLanguage) {
    AddImage(Pattern(10, 1), "21");
    sim::SimUnit unit({.model = 0x82, .software = 12});
    Connect(unit);
    // Language 3 switches the texts to German: release 21 shows as "2.1", and the restart text
    // changes too.
    language = 3;
    EXPECT_TRUE(Check());
    EXPECT_EQ(report.Texts(), (std::vector<std::string>{"Upgrade verfügbar  2.1", "Neustart..."}));
}

class ModuleRoute : public FirmwareDesk {
  protected:
    ModuleRoute() {
        // Sizes 453 and 400 give the progress ranges and the split into 200-byte chunks below.
        encoder = ModuleFile(13, 453, 1);
        modulator = ModuleFile(25, 400, 2);
    }
    // Encoder (block 700, no prefix, identity at 0, version at 2) and modulator (block
    // 701, length prefix, so identity at 4 and version at 6).
    fs::path Package() {
        // Hardware 3 puts the package in folder H3, which the tests below use as hw.
        return WritePackage(folder, 3,
                            {{"700 0 2 19281 2 13 - encoder", "enc.bin", encoder},
                             {"701 4 2 19281 6 25 L modulator", "mod.bin", modulator}});
    }
    Bytes encoder, modulator;
};

// Open block id for reading (0x01, id low byte, id high byte), read n header bytes (0x03, n, 0),
// close (0x02). Block 700 is 0x02BC and 701 is 0x02BD. n is 3 for the encoder (version at 2) and 7
// for the modulator (version at 6).
Requests ProbeRequests(uint8_t idLow, uint8_t idHigh, uint8_t n) {
    return {C0({0x01, idLow, idHigh}), C0({0x03, n, 0x00}), C0({0x02})};
}

Requests WriteRequests(uint8_t idLow, uint8_t idHigh, const Bytes& file, bool prefix) {
    // Open for writing (0x00), then the four stored prefix bytes as a request of their own when
    // there is a prefix, then 0x04 chunks of up to 200 bytes, then close. 453 bytes go out as 200,
    // 200 and 53.
    Requests r = {C0({0x00, idLow, idHigh})};
    if (prefix) {
        const Bytes stored = Prefixed(file);
        r.push_back(C0({0x04, stored[0], stored[1], stored[2], stored[3]}));
    }
    for (size_t at = 0; at < file.size(); at += 200) {
        Bytes data = {0x04};
        data.insert(data.end(), file.begin() + static_cast<long>(at),
                    file.begin() + static_cast<long>(std::min(file.size(), at + 200)));
        r.push_back(C0(std::move(data)));
    }
    r.push_back(C0({0x02}));
    return r;
}

// Verification reopens the block for reading, reads back the 4-byte length when there is a prefix,
// then one read per 200-byte chunk, sized like the writes.
Requests VerifyRequests(uint8_t idLow, uint8_t idHigh, const Bytes& file, bool prefix) {
    Requests r = {C0({0x01, idLow, idHigh})};
    if (prefix) {
        r.push_back(C0({0x03, 0x04, 0x00}));
    }
    for (size_t at = 0; at < file.size(); at += 200) {
        r.push_back(C0({0x03, static_cast<uint8_t>(std::min<size_t>(200, file.size() - at)), 0}));
    }
    r.push_back(C0({0x02}));
    return r;
}

// Concatenates request lists in the order given.
Requests Join(std::initializer_list<Requests> parts) {
    Requests all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The encoder at version 12 is outdated and rewritten; the modulator already matches, so it is
// only probed. The unit restarts with 0xD0.
TEST_F(ModuleRoute, OutdatedModulesAreWrittenVerifiedAndTheUnitRestarted) {
    Package();
    sim::SimUnit unit({.model = 0x78, .hardware = 3});
    unit.blocks[700] = ModuleFile(12, 453, 9);  // older encoder
    unit.blocks[701] = Prefixed(modulator);     // current modulator
    Connect(unit);

    EXPECT_TRUE(Check());
    EXPECT_EQ(unit.Requests(), Join({ProbeRequests(0xBC, 0x02, 3),
                                     ProbeRequests(0xBD, 0x02, 7),
                                     WriteRequests(0xBC, 0x02, encoder, false),
                                     VerifyRequests(0xBC, 0x02, encoder, false),
                                     {{0xD0, {}}}}));
    EXPECT_EQ(unit.blocks[700], encoder);
    EXPECT_EQ(unit.blocks[701], Prefixed(modulator));
    // After verifying, a blank status of 1 ms clears the display before "Rebooting...".
    EXPECT_EQ(report.statuses, (std::vector<RecordingReport::Status>{
                                   {"encoder : upgrade to release  1.3", 10000, false},
                                   {"encoder : verifying...", 10000, false},
                                   {"", 1, false},
                                   {"Rebooting...", 1000, true}}));
    // The module route shows the offset before each message.
    EXPECT_EQ(report.progress,
              (std::vector<std::pair<int, int>>{
                  {453, 0}, {453, 200}, {453, 400}, {453, 0}, {453, 200}, {453, 400}, {1, 0}}));
    EXPECT_TRUE(report.beeps.empty());
    EXPECT_TRUE(report.windowEnabled.empty()) << "only the image route disables the window";
    EXPECT_FALSE(link.PortHandle);
}

// Both modules are already current, yet the forced reload rewrites both. The bypass then outlives
// the check.
TEST_F(ModuleRoute, ForcedReloadRewritesEveryModuleAndKeepsTheBypass) {
    Package();
    sim::SimUnit unit({.model = 0x78, .hardware = 3});
    unit.blocks[700] = encoder;
    unit.blocks[701] = Prefixed(modulator);
    Connect(unit);
    request = {.ForcedReload = true, .ChecksumBypass = true};
    EXPECT_TRUE(Check());
    EXPECT_EQ(unit.Requests(), Join({ProbeRequests(0xBC, 0x02, 3),
                                     ProbeRequests(0xBD, 0x02, 7),
                                     WriteRequests(0xBC, 0x02, encoder, false),
                                     VerifyRequests(0xBC, 0x02, encoder, false),
                                     WriteRequests(0xBD, 0x02, modulator, true),
                                     VerifyRequests(0xBD, 0x02, modulator, true),
                                     {{0xD0, {}}}}));
    EXPECT_FALSE(request.ForcedReload);
    EXPECT_TRUE(request.ChecksumBypass);

    // Later checks skip the digests but still decide by versions: nothing is due.
    WriteText(folder / "H3" / "extension.bin", std::string(32, '0'));
    // The same unit is plugged in and connected again for a second check.
    line.Plug(0, unit);
    Connect(unit);
    EXPECT_FALSE(Check());
    EXPECT_EQ(unit.Requests(), Join({ProbeRequests(0xBC, 0x02, 3), ProbeRequests(0xBD, 0x02, 7)}));
    EXPECT_TRUE(report.beeps.empty());
}

// Two modules of 0 bytes, one with a length prefix and one without. The unit holds version 12
// where the package lists 13, so both are due.
TEST_F(ModuleRoute, EmptyModulesAndEveryWriteFailing) {
    WritePackage(
        folder, 3,
        {{"700 0 0 0 0 13 L empty", "empty.bin", {}}, {"701 0 0 0 0 13 - blank", "blank.bin", {}}});
    sim::SimUnit unit({.model = 0x78, .hardware = 3});
    unit.blocks[700] = Prefixed(Bytes{12});  // a stored length of 1 and version byte 0 at 0
    unit.blocks[701] = {12};
    Connect(unit);
    EXPECT_TRUE(Check());
    const Bytes none;
    // A prefixed empty module stores nothing but its 4-byte length, 0.
    EXPECT_EQ(unit.blocks[700], Prefixed(none)) << "only the length, 0";
    EXPECT_EQ(unit.blocks[701], none);
    EXPECT_EQ(unit.Requests(), Join({ProbeRequests(0xBC, 0x02, 1),
                                     ProbeRequests(0xBD, 0x02, 1),
                                     WriteRequests(0xBC, 0x02, none, true),
                                     VerifyRequests(0xBC, 0x02, none, true),
                                     WriteRequests(0xBD, 0x02, none, false),
                                     VerifyRequests(0xBD, 0x02, none, false),
                                     {{0xD0, {}}}}));

    // Every storage request refused: each write failure is shown, the unit still restarts.
    sim::SimUnit refusing({.model = 0x78, .hardware = 3});
    // Every 0xC0 request is refused, probes included, and both modules are still attempted.
    refusing.faults.refused = {0xC0};
    line.Unplug(0);
    Connect(refusing);
    EXPECT_TRUE(Check());
    const std::string refused = " : write error ! - the opening of block ";
    const std::string rest = " for writing refused by the unit";
    // The last failure is shown twice, as on the image route, before "Rebooting...".
    EXPECT_EQ(report.Texts(),
              (std::vector<std::string>{
                  "empty : upgrade to release  1.3", "empty" + refused + "700" + rest,
                  "blank : upgrade to release  1.3", "blank" + refused + "701" + rest,
                  "blank" + refused + "701" + rest, "Rebooting..."}));
    // The restart request still goes out last.
    EXPECT_EQ(refusing.Requests().back(), (sim::SimRequest{0xD0, {}}));
}

TEST_F(ModuleRoute, PackageErrorsLeaveTheirModulesAloneAndSayConfigurationError) {
    const fs::path hw = Package();
    sim::SimUnit unit({.model = 0x78, .hardware = 3});
    // The status expected first whenever the package itself is at fault.
    const RecordingReport::Status error{"Configuration Error", 3000, true};
    const struct Case {
        const char* name;
        std::function<void()> damage;
        bool bypass;
        // extension.bin must hold firmware.cfg's digest, in any letter case. Without a matching
        // extension.bin or firmware.cfg no module is selected, bypass or not. A module file whose
        // digest differs loses only its own module, unless the bypass lets it through.
        Requests requests;  // before the writes
        int written;        // modules selected
    } cases[] = {
        {"extension.bin lists another digest",
         [&] { WriteText(hw / "extension.bin", std::string(32, 'F')); },
         false,
         {},
         0},
        {"extension.bin in lower case",
         [&] {
             std::string d = FileDigestHex(hw / "firmware.cfg");
             for (auto& ch : d) ch = static_cast<char>(std::tolower(ch));
             WriteText(hw / "extension.bin", d + "\n");
         },
         false, Join({ProbeRequests(0xBC, 0x02, 3), ProbeRequests(0xBD, 0x02, 7)}), 2},
        {"no extension.bin", [&] { fs::remove(hw / "extension.bin"); }, false, {}, 0},
        {"no extension.bin, bypass", [&] { fs::remove(hw / "extension.bin"); }, true, {}, 0},
        {"no firmware.cfg, bypass", [&] { fs::remove(hw / "firmware.cfg"); }, true, {}, 0},
        {"no hardware folder", [&] { fs::remove_all(hw); }, false, {}, 0},
        {"a module file differs",
         [&] {
             WriteBytes(hw / "enc.bin", {1, 2, 3});
         },
         false, ProbeRequests(0xBD, 0x02, 7), 1},
        {"a module file differs, bypass",
         [&] {
             WriteBytes(hw / "enc.bin", {'K', 'Q', 13});
         },
         true, Join({ProbeRequests(0xBC, 0x02, 3), ProbeRequests(0xBD, 0x02, 7)}), 2},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder);
        Package();
        c.damage();
        // Both blocks start at version 1, so every module that gets through the package checks is
        // written.
        unit.blocks[700] = ModuleFile(1, 3, 0);
        unit.blocks[701] = Prefixed(ModuleFile(1, 3, 0));
        line.Unplug(0);
        Connect(unit);
        request = {.ForcedReload = false, .ChecksumBypass = c.bypass};
        const bool upgraded = Check();
        EXPECT_EQ(upgraded, c.written > 0) << c.name;
        const Requests& sent = unit.Requests();
        // Only as many leading requests as the case lists are compared; the writes after them are
        // counted separately.
        EXPECT_EQ(Requests(sent.begin(), sent.begin() + static_cast<long>(std::min(
                                                            sent.size(), c.requests.size()))),
                  c.requests)
            << c.name;
        int writes = 0;
        for (const auto& r : sent)
            writes += r.command == 0xC0 && r.data.size() == 3 && r.data[0] == 0x00;
        EXPECT_EQ(writes, c.written) << c.name;
        // The two cases where the package is accepted: a lower-case digest in extension.bin, and a
        // differing module file let through by the bypass.
        const bool expectError = std::string(c.name) != "extension.bin in lower case" &&
                                 std::string(c.name) != "a module file differs, bypass";
        if (expectError) {
            EXPECT_EQ(report.beeps, (std::vector<std::pair<int, int>>{{880, 500}})) << c.name;
            ASSERT_FALSE(report.statuses.empty()) << c.name;
            EXPECT_EQ(report.statuses[0], error) << c.name << ": before any transfer";
        } else {
            EXPECT_TRUE(report.beeps.empty()) << c.name;
        }
        link.ClosePort();
    }
}

// Both a header too short for its version byte and a block the unit refuses to open lead to a
// rewrite.
TEST_F(ModuleRoute, AModuleWhoseHeaderCannotBeReadIsRewritten) {
    Package();
    sim::SimUnit unit({.model = 0x78, .hardware = 3});
    unit.blocks[700] = {'K', 'Q'};  // too short to hold the version byte
    // No block 701 at all: the unit refuses to open it.
    Connect(unit);
    EXPECT_TRUE(Check());
    EXPECT_EQ(unit.blocks[700], encoder);
    EXPECT_EQ(unit.blocks[701], Prefixed(modulator));
}

TEST_F(ModuleRoute, LinesThatCannotBeModulesAreNeverWrittenEvenWhenForced) {
    const struct Case {
        const char* name;
        std::string fields;  // 1 to 8
        // An empty file field stands for the absolute path of bad.bin one level above H3.
        std::string file;
        std::optional<std::string> digest;  // the file's own when not given
    } cases[] = {
        {"empty digest field", "700 0 2 19281 2 13 - bad", "bad.bin", ""},
        {"short digest field", "700 0 2 19281 2 13 - bad", "bad.bin", "0123456789ABCDEF"},
        {"digest field not hexadecimal", "700 0 2 19281 2 13 - bad", "bad.bin",
         std::string(31, '0') + "G"},
        {"the configuration block", "590 0 2 19281 2 13 - bad", "bad.bin", std::nullopt},
        {"the default configuration block", "595 0 2 19281 2 13 - bad", "bad.bin", std::nullopt},
        {"the IQ calibration block", "600 0 2 19281 2 13 - bad", "bad.bin", std::nullopt},
        {"600 beyond 16 bits", "66136 0 2 19281 2 13 - bad", "bad.bin", std::nullopt},
        {"absolute file name", "700 0 2 19281 2 13 - bad", "", std::nullopt},
        {"file name leaving the folder", "700 0 2 19281 2 13 - bad", "../H3x/bad.bin",
         std::nullopt},
        {"file name leaving the folder, backslashes", "700 0 2 19281 2 13 - bad",
         "sub\\..\\..\\bad.bin", std::nullopt},
        {"drive-relative file name", "700 0 2 19281 2 13 - bad", "C:bad.bin", std::nullopt},
    };
    const Bytes good = ModuleFile(13, 300, 3);
    for (const Case& c : cases) {
        fs::remove_all(folder);
        const fs::path hw = folder / "H3";
        // H3x, sub and the folder above all hold a copy of the good bytes, so a path that escaped
        // H3 would find a file to send.
        fs::create_directories(hw / "sub");
        fs::create_directories(folder / "H3x");
        WriteBytes(hw / "bad.bin", good);
        WriteBytes(folder / "H3x" / "bad.bin", good);
        WriteBytes(folder / "bad.bin", good);
        const std::string file = c.file.empty() ? (folder / "bad.bin").string() : c.file;
        // By default the digest is the file's own, so only the case's own point is wrong.
        const std::string list = c.fields + " " + file + " " +
                                 c.digest.value_or(FileDigestHex(hw / "bad.bin")) + "\r\n" +
                                 "701 0 2 19281 2 13 - good good.bin ";
        WriteBytes(hw / "good.bin", good);
        WriteText(hw / "firmware.cfg", list + FileDigestHex(hw / "good.bin") + "\r\n");
        WriteText(hw / "extension.bin", FileDigestHex(hw / "firmware.cfg"));

        sim::SimUnit unit({.model = 0x78, .hardware = 3});
        const auto before = unit.blocks;
        line.Unplug(0);
        Connect(unit);
        request = {.ForcedReload = true, .ChecksumBypass = true};
        FirmwareContext context = Context();
        EXPECT_TRUE(CheckFirmwareUpgrade(context)) << c.name << ": the good module is written";
        for (const auto& r : unit.Requests()) {
            // An open is a 0xC0 request of three bytes with 0x00 or 0x01 first. Its low id byte
            // must be 0xBD, block 701.
            const bool opens = r.command == 0xC0 && r.data.size() == 3 && r.data[0] <= 0x01;
            EXPECT_FALSE(opens && r.data[1] != 0xBD) << c.name << ": only block 701 is opened";
        }
        // Every block the unit held beforehand must come through unchanged.
        for (const auto& [number, bytes] : before) {
            EXPECT_EQ(unit.blocks[number], bytes) << c.name << ": block " << number;
        }
        EXPECT_EQ(unit.blocks[701], good) << c.name;
        // One beep for the refused line, with the problem naming module "bad".
        EXPECT_EQ(report.beeps, (std::vector<std::pair<int, int>>{{880, 500}})) << c.name;
        ASSERT_FALSE(context.problems.empty()) << c.name;
        EXPECT_NE(context.problems[0].find("module \"bad\""), std::string::npos)
            << c.name << ": " << context.problems[0];
        link.ClosePort();
    }
}

TEST_F(ModuleRoute, OnlyAModuleThatAnsweredWithAnUnreadableHeaderIsRewritten) {
    Package();
    sim::SimUnit unit({.model = 0x78, .hardware = 3});
    unit.blocks[700] = {'K', 'Q'};  // too short to hold the version byte
    unit.blocks[701] = {1, 2};

    // The header read of the encoder comes back damaged: nothing is known of it, so it
    // is left alone; the modulator answered with too few bytes and is rewritten.
    Connect(unit);
    int seen = 0;
    // Counting starts after connecting, so only the second request, the encoder's header read,
    // comes back with a bad checksum.
    unit.observer = [&](const sim::SimRequest&, std::optional<bool>) {
        unit.faults.badChecksum = ++seen == 2;
    };
    FirmwareContext context = Context();
    EXPECT_TRUE(CheckFirmwareUpgrade(context));
    EXPECT_EQ(unit.blocks[700], (Bytes{'K', 'Q'}));
    EXPECT_EQ(unit.blocks[701], Prefixed(modulator));
    link.ClosePort();

    // The unit stops answering at the encoder's header read: nothing more goes out.
    sim::SimUnit cutOff({.model = 0x78, .hardware = 3});
    cutOff.blocks[700] = {'K', 'Q'};
    cutOff.blocks[701] = {1, 2};
    line.Unplug(0);
    Connect(cutOff);
    cutOff.faults.answerLimit = 2;  // the identification and the encoder's open
    FirmwareContext cut = Context();
    EXPECT_FALSE(CheckFirmwareUpgrade(cut));
    // Only the open and the unanswered read went out: no close, and no modulator probe.
    EXPECT_EQ(cutOff.Requests(), (Requests{C0({0x01, 0xBC, 0x02}), C0({0x03, 3, 0x00})}));
    EXPECT_EQ(cutOff.blocks[700], (Bytes{'K', 'Q'}));
    EXPECT_EQ(cutOff.blocks[701], (Bytes{1, 2}));
    EXPECT_TRUE(cut.unitLost);
    ASSERT_FALSE(report.Texts().empty());
    EXPECT_EQ(report.Texts().back(),
              "the unit stopped answering while module \"encoder\" was probed");
    // Losing the unit is not a package error, so no beep.
    EXPECT_TRUE(report.beeps.empty()) << "the package itself is sound";
}

TEST_F(ModuleRoute, OffsetsBeyondTheHeaderBlockAreAPackageError) {
    // A version offset of 512 lies outside the header block, so the whole "far" entry is refused
    // while "near" goes on.
    WritePackage(folder, 3,
                 {{"700 0 0 0 512 13 - far", "far.bin", ModuleFile(13, 600, 1)},
                  {"701 0 2 19281 2 13 - near", "near.bin", ModuleFile(13, 10, 2)}});
    sim::SimUnit unit({.model = 0x78, .hardware = 3});
    unit.blocks[700] = ModuleFile(1, 600, 0);
    unit.blocks[701] = ModuleFile(1, 10, 0);
    Connect(unit);
    EXPECT_TRUE(Check());
    const Requests& sent = unit.Requests();
    ASSERT_GE(sent.size(), 3u);
    // The first requests probe block 701; block 700 is never opened.
    EXPECT_EQ(Requests(sent.begin(), sent.begin() + 3), ProbeRequests(0xBD, 0x02, 3))
        << "the far module is not probed";
    EXPECT_EQ(unit.blocks[700], ModuleFile(1, 600, 0)) << "nor rewritten";
    EXPECT_EQ(unit.blocks[701], ModuleFile(13, 10, 2));
    // One beep for the refused entry.
    EXPECT_EQ(report.beeps, (std::vector<std::pair<int, int>>{{880, 500}}));
}

TEST_F(ModuleRoute, VerificationComparesEveryByteAndTheStoredLength) {
    const fs::path hw = Package();
    sim::SimUnit unit({.model = 0x78, .hardware = 3});
    Connect(unit);
    FirmwareContext context = Context();
    // Each case calls VerifyModule directly against block 700, with the bytes the unit holds.
    // Flipping b[0] of a prefixed copy changes the stored length, not the content.
    const struct Case {
        const char* name;
        Bytes stored;
        bool prefix;
        bool matches;
    } cases[] = {
        {"same", encoder, false, true},
        {"last byte differs",
         [&] {
             Bytes b = encoder;
             b.back() ^= 1;
             return b;
         }(),
         false, false},
        {"one byte short", Bytes(encoder.begin(), encoder.end() - 1), false, false},
        {"prefixed, same", Prefixed(encoder), true, true},
        {"prefixed, wrong length",
         [&] {
             Bytes b = Prefixed(encoder);
             b[0] ^= 1;
             return b;
         }(),
         true, false},
    };
    for (const Case& c : cases) {
        unit.blocks[700] = c.stored;
        EXPECT_EQ(VerifyModule(context, 700, hw / "enc.bin", c.prefix), c.matches) << c.name;
    }
    // A length read that brings more than its 4 bytes is not the stored length.
    const Bytes empty;
    WriteBytes(hw / "empty.bin", empty);
    unit.blocks[700] = Prefixed(empty);
    EXPECT_TRUE(VerifyModule(context, 700, hw / "empty.bin", true));
    // The unit adds two bytes to each read reply, so the length comes back as 6 bytes and is
    // refused.
    unit.faults.extraReadBytes = 2;
    EXPECT_FALSE(VerifyModule(context, 700, hw / "empty.bin", true)) << "6-byte length reply";
    unit.faults.extraReadBytes = 0;

    unit.blocks.erase(700);
    // Erasing block 700 makes its open fail, so verification fails before any comparison.
    EXPECT_FALSE(VerifyModule(context, 700, hw / "enc.bin", false)) << "block does not open";
    EXPECT_FALSE(VerifyModule(context, 701, hw / "missing.bin", false)) << "no file";
    // Records are cleared so that only what WriteModule sends is counted.
    unit.ClearRecords();
    EXPECT_FALSE(WriteModule(context, hw / "missing.bin", 700, false));
    EXPECT_TRUE(unit.Requests().empty()) << "nothing sent for a missing file";
}

}  // namespace
}  // namespace kq::test
