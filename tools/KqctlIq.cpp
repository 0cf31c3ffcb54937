// kqctl iq: the IQ calibration table of a model-0x78 unit, shown, saved to an ".iqc"
// file, or loaded from one and checked by reading it back.
//
// kqctl has no manufacturer mode: a unit qualifies by its model and hardware version
// alone, and one that does not is told so before any request about the table.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "KqctlCommands.h"
#include "config/ConfigChecks.h"
#include "config/IqTable.h"
#include "config/LocalFiles.h"
#include "config/UnitIqTable.h"
#include "text/Json.h"

namespace kqctl {
namespace {

namespace fs = std::filesystem;

// Printed with exit code 2 when RunIq matches none of its exact argument forms.
constexpr const char* kUsage =
    "usage: kqctl iq show [--json] | kqctl iq save FILE | kqctl iq load FILE";

// An identified unit that keeps a table; null after saying why.
std::unique_ptr<UnitSession> ConnectQualified(const CommonOptions& options) {
    // A failed connection returns null with no message of its own here. Every caller treats null
    // as exit code 1 and prints nothing more.
    auto session = UnitSession::Connect(options);
    if (!session) {
        return nullptr;
    }
    const kq::CXmit& link = session->Link();
    // The qualification check runs before any request about the table, so an unsuitable unit gets
    // the message and nothing is sent to it.
    if (!kq::UnitKeepsIqTable(link)) {
        Fail(1, session->DescribeFound() +
                    " keeps no IQ calibration table: that takes model 0x78 with hardware "
                    "version 3 or later (kqctl does not ask for manufacturer mode); nothing sent");
        return nullptr;
    }
    return session;
}

// Any outcome other than Read gives one message, with the link's trouble appended by
// WithLinkTrouble, and then std::nullopt. On success the caller gets the table by value.
std::optional<kq::IqTable> ReadFromUnit(kq::CXmit& link) {
    const kq::IqReadResult read = kq::ReadUnitIqTable(link);
    if (read.outcome != kq::IqReadOutcome::Read) {
        Fail(1, WithLinkTrouble("cannot read the IQ calibration table: " +
                                    kq::DescribeIqReadOutcome(read.outcome),
                                link));
        return std::nullopt;
    }
    return read.table;
}

// The table of a unit that keeps one; std::nullopt after saying why.
std::optional<kq::IqTable> ReadQualified(const CommonOptions& options) {
    const auto session = ConnectQualified(options);
    // The session is a local here and is destroyed on return, so the caller keeps only the table.
    // ShowJson needs the link after the read and so connects by itself.
    return session ? ReadFromUnit(session->Link()) : std::nullopt;
}

// Three numbers separated by spaces, for example "474 12 -3". Show prints one per row, and Load
// uses it to describe the first row that differs.
std::string RowText(const kq::IqRow& row) {
    return std::to_string(row.frequencyMHz) + " " + std::to_string(row.dAmp) + " " +
           std::to_string(row.dPhi);
}

// {"unit": {...}, "rows": [{"frequencyMHz": 474, "dAmp": 12, "dPhi": -3}, ...]}
int ShowJson(const CommonOptions& options) {
    const auto session = ConnectQualified(options);
    // ReadFromUnit runs only when ConnectQualified gave a session. Either failure leaves table
    // empty and exits 1, so session is not null past that check.
    const auto table = session ? ReadFromUnit(session->Link()) : std::nullopt;
    if (!table) {
        return 1;
    }
    kq::Json rows = kq::Json::array();
    for (const kq::IqRow& row : table->Rows()) {
        rows.push_back(
            {{"frequencyMHz", row.frequencyMHz}, {"dAmp", row.dAmp}, {"dPhi", row.dPhi}});
    }
    PrintJson({{"unit", UnitJson(session->Link())}, {"rows", rows}});
    return 0;
}

int Show(const CommonOptions& options) {
    const auto table = ReadQualified(options);
    if (!table) {
        return 1;
    }
    for (const kq::IqRow& row : table->Rows()) {
        std::printf("%s\n", RowText(row).c_str());
    }
    return 0;
}

int Save(const CommonOptions& options, const fs::path& chosen) {
    // The ".iqc" extension is applied first, but the unit is read before anything is written, so a
    // unit that cannot be read leaves no file behind.
    const fs::path path = kq::WithExtension(chosen, ".iqc");
    const auto table = ReadQualified(options);
    if (!table) {
        return 1;
    }
    const kq::FileWriteResult written = kq::WriteFileAtomically(path, kq::EncodeIqFile(*table));
    if (!written.ok) {
        return Fail(1, "IQ Calibration write Error: " + written.error);
    }
    // The count comes from table->rowCount, not from the size of Rows().
    std::printf("saved %d rows to %s\n", table->rowCount, path.string().c_str());
    return 0;
}

int Load(const CommonOptions& options, const fs::path& chosen) {
    // The file is checked before the unit is looked for: a bad file sends nothing.
    const fs::path path = kq::WithExtension(chosen, ".iqc");
    // The read is capped at kIqFileMaxSize. A bigger file comes back as TooLarge, which the
    // message below reports as more than 100 rows.
    const kq::FileReadResult file = kq::ReadWholeFile(path, kq::kIqFileMaxSize);
    if (file.status != kq::FileReadStatus::Ok) {
        // The message is chosen in this order: TooLarge is named as such, an empty error text
        // falls back to "cannot be read", and any other case shows the reader's own error text.
        return Fail(1, "IQ Calibration read error: " +
                           (file.status == kq::FileReadStatus::TooLarge
                                ? path.string() + " is larger than a table of 100 rows"
                            : file.error.empty() ? path.string() + " cannot be read"
                                                 : file.error));
    }
    const std::optional<kq::IqTable> table = kq::DecodeIqFile(file.bytes);
    if (!table) {
        return Fail(1, "IQ Calibration read error: " + path.string() +
                           " is not an IQ calibration table (a row count of at most 100, "
                           "then 6 bytes a row)");
    }
    // Row values are checked on the host too, while nothing has been sent. The first problem found
    // is reported and the unit is never contacted.
    if (const auto problem = kq::FirstIqRowProblem(*table)) {
        return Fail(1, "IQ Calibration read error: " + path.string() + ": " + *problem +
                           ", which the page would not accept; nothing was sent");
    }
    const auto session = ConnectQualified(options);
    if (!session) {
        return 1;
    }
    kq::CXmit& link = session->Link();
    const kq::IqWriteResult written = kq::WriteUnitIqTable(link, *table);
    // There are three checks in order: every write step accepted, then the read-back succeeded,
    // then the read-back equals the file. Each failure ends with exit code 1.
    if (!written.steps.AllAccepted()) {
        return Fail(1, "IQ Calibration write Error: " +
                           WithLinkTrouble(kq::DescribeIqWrite(written, *table), link));
    }
    if (written.readBack.outcome != kq::IqReadOutcome::Read) {
        return Fail(1, "IQ Calibration write Error: the table could not be read back: " +
                           kq::DescribeIqReadOutcome(written.readBack.outcome));
    }
    const kq::IqTable& readBack = written.readBack.table;
    if (readBack != *table) {
        // The detail always gives both row counts. The loop compares only up to the shorter table
        // and names the first differing row, counted from 1. For example, a difference at index 2
        // is reported as "row 3". If the common rows match and only the counts differ, the counts
        // are all that is shown.
        std::string detail = std::to_string(table->rowCount) + " rows written, " +
                             std::to_string(readBack.rowCount) + " read back";
        for (size_t i = 0; i < table->Rows().size() && i < readBack.Rows().size(); ++i) {
            if (table->Rows()[i] != readBack.Rows()[i]) {
                detail += "; row " + std::to_string(i + 1) + " wrote " + RowText(table->Rows()[i]) +
                          ", reads " + RowText(readBack.Rows()[i]);
                break;
            }
        }
        return Fail(1,
                    "IQ Calibration write Error: the unit's table differs from the file after "
                    "the write: " +
                        detail);
    }
    std::printf("loaded %d rows from %s to the unit; read back the same\n", table->rowCount,
                path.string().c_str());
    return 0;
}

}  // namespace

int RunIq(Args args, const CommonOptions& options) {
    // Matching is by exact count and position: "show --json" works, but "--json show" falls
    // through to the usage message. For save and load, args[1] is the file path as given.
    if (args.size() == 2 && args[0] == "show" && args[1] == "--json") {
        return ShowJson(options);
    }
    if (args.size() == 1 && args[0] == "show") {
        return Show(options);
    }
    if (args.size() == 2 && args[0] == "save") {
        return Save(options, args[1]);
    }
    if (args.size() == 2 && args[0] == "load") {
        return Load(options, args[1]);
    }
    return Fail(2, kUsage);
}

}  // namespace kqctl
