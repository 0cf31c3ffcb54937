// One request, one reply: the reply parser, deadlines, refusals and ErrorFlag.

#include "LinkFixture.h"

namespace kq::test {
namespace {

// One table row: the raw bytes the far end answers with, and what Transact, ErrorFlag and the
// reply buffer must show afterwards.
struct ReplyCase {
    const char* name;
    Bytes reply;
    bool accepted;  // what Transact returns
    int errorFlag;  // ErrorFlag afterwards
    Bytes data;     // ReplyData[0..ReplyLength) when accepted
};

// GoogleTest calls this overload when it prints a failing parameter, so a failure names its case
// instead of dumping the raw struct.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

// Each `name` becomes part of a test name through the generator passed to
// INSTANTIATE_TEST_SUITE_P, so names must stay unique and limited to letters, digits and
// underscores.
const ReplyCase kReplies[] = {
    {"accepted_no_data", {0x02, 0xF0, 0xF0}, true, 0, {}},
    {"refused_keeps_flag", {0x02, 0xE0, 0xE0}, false, 0, {}},
    {"identification",
     {0x02, 0xF4, 0x04, 0x82, 0x15, 0x00, 0x03, 0x64},
     true,
     0,
     {0x82, 0x15, 0x00, 0x03}},
    {"noise_before_start", {0x55, 0xAA, 0x13, 0xF0, 0x02, 0xF0, 0xF0}, true, 0, {}},
    {"header_0x90_ignored", {0x02, 0x91, 0x33, 0xA2, 0x02, 0xF1, 0x07, 0xF6}, true, 0, {0x07}},
    {"single_02_restarts", {0x02, 0xF4, 0x04, 0x82, 0x02, 0xF1, 0x09, 0xF8}, true, 0, {0x09}},
    {"stuffed_data_byte", {0x02, 0xF1, 0x02, 0x02, 0xF3}, true, 0, {0x02}},
    // Outside a frame a doubled 0x02 is not data: the later 0x02 starts the frame.
    {"lone_02_before_start",
     {0x02, 0x02, 0xF4, 0x04, 0x82, 0x15, 0x00, 0x03, 0x64},
     true,
     0,
     {0x82, 0x15, 0x00, 0x03}},
    {"run_of_02_before_start", {0x55, 0x02, 0x02, 0x02, 0xF1, 0x07, 0xF6}, true, 0, {0x07}},
    {"lone_02_after_ignored_header",
     {0x02, 0x91, 0x33, 0x02, 0x02, 0xF1, 0x07, 0xF6},
     true,
     0,
     {0x07}},
    {"stuffed_02_in_length_and_checksum",
     {0x02, 0xF4, 0x02, 0x02, 0x33, 0x02, 0x02, 0xC7},
     true,
     0,
     {0x33, 0x02}},
    {"two_length_bytes",
     [] {
         // This frame carries two length bytes for 256 data bytes, which a single length byte
         // cannot count. The result is 4 + 256 + 1 = 261 bytes.
         Bytes r = {0x02, 0xF8, 0x01, 0x00};
         r.insert(r.end(), 256, 0x11);
         r.push_back(0xF9);
         return r;
     }(),
     true, 0, Bytes(256, 0x11)},
    {"bad_checksum", {0x02, 0xF0, 0xF1}, false, 1, {}},
    {"oversized_length", {0x02, 0xF8, 0x10, 0x01, 0x00}, false, 1, {}},
    {"truncated", {0x02, 0xF4, 0x04, 0x82}, false, 1, {}},
    {"no_reply", {}, false, 1, {}},
};

// Combines the link fixture with parameter access, so each row of kReplies runs against a fresh
// fixture.
class ReplyTest : public LinkFixture, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, ParsesReply) {
    const auto& c = GetParam();
    // Every request written from here on is answered with this row's bytes, and an empty row means
    // no answer at all.
    AnswerWith(c.reply);
    // The call sends zero data bytes with no data pointer and gives a deadline of 500.
    EXPECT_EQ(link.Transact(0, 0x10, nullptr, 500), c.accepted);
    EXPECT_EQ(link.ErrorFlag, c.errorFlag);
    if (c.accepted) {
        EXPECT_EQ(link.ReplyStatus, kStatusAccepted);
        // Only the first ReplyLength bytes count: the buffer is compared in that slice, so bytes
        // left from earlier calls past that point do not matter.
        EXPECT_EQ(Bytes(link.ReplyData.begin(), link.ReplyData.begin() + link.ReplyLength), c.data);
    }
    // This also covers the failing rows: a bad or missing reply must not cause a resend.
    EXPECT_EQ(writes, 1) << "exactly one attempt";
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest, ::testing::ValuesIn(kReplies),
                         [](const auto& p) { return std::string(p.param.name); });

// The unit sends a stray 0x02 before each reply, and this is repeated five times so the effect on
// later requests is checked too. Identify must still return the software value 21 each time.
TEST_F(LinkFixture, NoiseByte02BeforeEveryReplyDoesNotHideIt) {
    sim::SimUnit unit({.model = 0x82, .software = 21, .hardware = 3});
    unit.faults.noise = {0x02};
    Connect(unit);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(link.Identify(), 21) << i;
    }
    EXPECT_EQ(link.ErrorFlag, 0);
}

TEST_F(LinkFixture, DeadlineBoundsTheWholeReply) {
    AnswerWith({});
    const uint64_t start = clock.NowMs();
    EXPECT_FALSE(link.Transact(0, 0x10, nullptr, 500));
    // The clock is the fixture's own, so these bounds check that the wait lasted at least the 500
    // deadline but did not go on for another 100.
    EXPECT_GE(clock.NowMs() - start, 500u);
    EXPECT_LT(clock.NowMs() - start, 600u);
}

TEST_F(LinkFixture, BadChecksumFailsBeforeTheDeadline) {
    AnswerWith({0x02, 0xF4, 0x04, 0x82, 0x15, 0x00, 0x03, 0x65});
    const uint64_t start = clock.NowMs();
    EXPECT_FALSE(link.Transact(0, 0x10, nullptr, 500));
    // A complete frame with a wrong checksum is rejected as soon as it is read, so no simulated
    // time passes.
    EXPECT_EQ(clock.NowMs(), start);
    EXPECT_EQ(link.ErrorFlag, 1);
}

TEST_F(LinkFixture, RefusalLeavesASetErrorFlagSet) {
    AnswerWith({0x02, 0xE0, 0xE0});
    // The flag is set by hand first, so this checks that a refusal leaves it as it was instead of
    // clearing it.
    link.ErrorFlag = 1;
    EXPECT_FALSE(link.Transact(0, 0x10, nullptr, 500));
    EXPECT_EQ(link.ErrorFlag, 1);
    EXPECT_EQ(link.ReplyStatus, kStatusRefused);
}

// Neither AnswerWith nor Connect is called here, so the link has no port to write to.
TEST_F(LinkFixture, NoPortFailsAtOnceAndSetsTheFlag) {
    EXPECT_FALSE(link.Transact(0, 0x10, nullptr, 500));
    EXPECT_EQ(link.ErrorFlag, 1);
    EXPECT_EQ(link.Identify(), 0);
}

TEST_F(LinkFixture, TheLargestRequestGoesOutFullyStuffedAndALargerOneNotAtAll) {
    AnswerWith({0x02, 0xF0, 0xF0});
    // Every data byte doubled: the frame is over twice the data, and parses back whole.
    const Bytes largest(kMaxRequestData, 0x02);
    ASSERT_TRUE(link.Transact(static_cast<int>(largest.size()), 0x50, largest.data(), 500));
    EXPECT_EQ(link.LastStep(), StepOutcome::Accepted);
    // Each 0x02 data byte is sent doubled, so the frame must be longer than twice kMaxRequestData.
    EXPECT_GT(written.size(), 2 * kMaxRequestData);
    std::array<uint8_t, kMaxRequestData> store{};
    // The request side is decoded with the same parser as replies, but with IsRequestHeader. The
    // loop stops as soon as the result leaves More.
    FrameParser parser(store, IsRequestHeader);
    auto result = FrameParser::Result::More;
    for (size_t i = 0; i < written.size() && result == FrameParser::Result::More; ++i) {
        result = parser.Feed(written[i]);
    }
    ASSERT_EQ(result, FrameParser::Result::Good);
    EXPECT_EQ(Bytes(store.begin(), store.begin() + parser.Length()), largest);

    // The counters are reset so the oversized request is judged on its own writes.
    written.clear();
    writes = 0;
    const Bytes over(kMaxRequestData + 1, 0x00);
    EXPECT_FALSE(link.Transact(static_cast<int>(over.size()), 0x50, over.data(), 500));
    // A request one byte over the limit is rejected before anything is written, and ErrorFlag
    // stays 0.
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(link.ErrorFlag, 0);
    EXPECT_EQ(link.LastStep(), StepOutcome::NotSent);
}

TEST_F(LinkFixture, StaleInputIsDrainedBeforeTheRequest) {
    // The first reply is followed by junk that must not be taken for the second reply.
    int calls = 0;
    // The first call's reply has a second, complete frame stuck to it. A link that does not empty
    // its input first would read that frame as the answer to the second request.
    line.Plug(0, [&calls](std::span<const uint8_t>) {
        return ++calls == 1 ? Bytes{0x02, 0xF0, 0xF0, 0x02, 0xF1, 0x66, 0x97}
                            : Bytes{0x02, 0xF1, 0x42, 0xB3};
    });
    link.PortHandle = line.Open(0);
    ASSERT_TRUE(link.Transact(0, 0x10, nullptr, 500));
    ASSERT_TRUE(link.Transact(0, 0x10, nullptr, 500));
    ASSERT_EQ(link.ReplyLength, 1);
    EXPECT_EQ(link.ReplyData[0], 0x42);
}

TEST_F(LinkFixture, UnpluggedPortFailsWithoutWaiting) {
    sim::SimUnit unit;
    Connect(unit);
    ASSERT_NE(link.Identify(), 0);
    line.Unplug(0);
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(link.Identify(), 0);
    EXPECT_EQ(link.ErrorFlag, 1);
    // A port that has been unplugged fails right away, well inside the 500 deadline.
    EXPECT_LT(clock.NowMs() - start, 500u);
}

TEST_F(LinkFixture, IdentifyCopiesNoMoreThanTheCallerHolds) {
    // The reply holds 10 data bytes once the doubled 0x02 is read as one byte. With a limit of 8,
    // only the first eight are copied, and the 0xEE guard bytes after them must remain.
    AnswerWith({0x02, 0xF4, 0x0A, 0x82, 0x15, 0x02, 0x02, 0x03, 1, 2, 2, 3, 4, 5, 6, 0x6F});
    uint8_t copy[10] = {};
    std::fill(std::begin(copy), std::end(copy), 0xEE);
    EXPECT_EQ(link.Identify(copy, 8), 0x15);
    EXPECT_EQ(Bytes(copy, copy + 10), (Bytes{0x82, 0x15, 0x02, 0x03, 1, 2, 3, 4, 0xEE, 0xEE}));
}

TEST_F(LinkFixture, IdentifyOfAnotherModelChangesNothing) {
    link.ModelCode = 0x82;
    link.SoftwareVersion = 21;
    // The reply gives model 0x55 instead of the 0x82 already stored. Identify returns 0 and keeps
    // the old model and software values.
    AnswerWith({0x02, 0xF3, 0x55, 0x16, 0x00, 0xB0});
    EXPECT_EQ(link.Identify(), 0);
    EXPECT_EQ(link.ModelCode, 0x82);
    EXPECT_EQ(link.SoftwareVersion, 21);
}

TEST_F(LinkFixture, ReadBlockDataCopiesNoMoreThanTheDestinationHolds) {
    AnswerWith({0x02, 0xF4, 0x05, 1, 2, 2, 3, 4, 5, 0xF0});
    uint8_t dest[4] = {};
    // Five data bytes arrive, but only three are asked for. dest[3] must keep its zero.
    ASSERT_TRUE(link.ReadBlockData(5, dest, 3));
    EXPECT_EQ(Bytes(dest, dest + 4), (Bytes{1, 2, 3, 0}));
}

TEST_F(LinkFixture, TraceSeesEveryFrameAndMissingReplies) {
    sim::SimUnit unit({.model = 0x82, .software = 21, .hardware = 3});
    Connect(unit);
    std::vector<std::pair<TraceEvent, Bytes>> seen;
    link.SetTraceHook([&seen](TraceEvent e, std::span<const uint8_t> b) {
        seen.emplace_back(e, Bytes(b.begin(), b.end()));
    });
    link.Identify();
    unit.faults.silent = true;
    link.Identify();
    // There are two events for each Identify call: Sent then Received, and later Sent then
    // NoReply. Entry 2 is not checked by content.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::make_pair(TraceEvent::Sent, Bytes{0x02, 0x10, 0x10}));
    EXPECT_EQ(seen[1], std::make_pair(TraceEvent::Received,
                                      Bytes{0x02, 0xF4, 0x04, 0x82, 0x15, 0x00, 0x03, 0x64}));
    EXPECT_EQ(seen[3], std::make_pair(TraceEvent::NoReply, Bytes{}));
}

}  // namespace
}  // namespace kq::test
