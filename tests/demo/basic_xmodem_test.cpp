// XMODEM SEND and XMODEM RECEIVE on the demo machine, with the test as the
// terminal's end of the protocol, on a clock the test moves: checksum and
// CRC, 128- and 1024-byte blocks, a spoiled block asked for again, too many
// of them, a cancel from the far side, a sender or receiver that never
// starts, and the names and texts the machine refuses.
#include "demo/basic_machine.h"

#include "base/xmodem_block.h"
#include "demo/builtin_programs.h"
#include "support/basic_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace xmodem;

// How long the line must stay still before the machine prints its report. Taken from the session
// class, so the tests follow when that delay is changed.
constexpr uint32_t kQuiet = XmodemSession::kReportQuietMs;

std::string Byte(uint8_t b) { return std::string(1, char(b)); }

// Callers pass everything from the block's start to the end of the file, often more than fits and
// in the last block less. Cutting to `payload` bytes and filling up are left to AppendBlock.
std::string Framed(uint8_t number, std::string_view data, size_t payload, bool crc)
{
    std::string out;
    AppendBlock(out, number, data, payload, crc);
    return out;
}

// A program of `lines` numbered lines, with CR LF after each as a PC's
// editor writes them, and as LIST shows them.
std::string ProgramFile(int lines)
{
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text += std::to_string(i * 10) + " PRINT \"LINE " + std::to_string(i) + " OF A RECEIVED PROGRAM\"\r\n";
    return text;
}
std::string Listing(int lines) { return ProgramFile(lines); }

// The machine keeps a program with a line feed alone after each line, so a sent file must lose its
// CRs before it is compared with what comes back.
std::string WithoutCr(std::string text)
{
    std::erase(text, '\r');
    return text;
}

class Xmodem : public ::testing::Test {
protected:
    // The machine's next answer, after the bytes came and the time passed.
    std::string Answer(std::string_view bytes, uint32_t ms = 0) { return session.Type(bytes, ms); }
    // The bytes that end the transfer, and what the machine says once the
    // line has been quiet long enough for the far side to have let go of it.
    std::string Last(std::string_view bytes) { return session.Type(bytes, kQuiet); }

    // The file sent as a sender would: blocks of `payload` bytes, each
    // answered with ACK, then EOT answered with ACK.
    void SendFile(std::string_view file, size_t payload, bool crc)
    {
        // Numbering starts at 1 and wraps from 255 to 0 with the type. The loop stops after the
        // last data block; the tests send the EOT themselves through Last, to check the report
        // with it. A failed ASSERT leaves only this helper, not the test that called it.
        uint8_t number = 1;
        for (size_t at = 0; at < file.size(); at += payload, ++number)
            ASSERT_EQ(Answer(Framed(number, file.substr(at), payload, crc)), Byte(ACK)) << "block " << int(number);
    }

    // Made anew for each test with the fixture, so stored programs and the clock do not carry over
    // from one test to the next.
    BasicSession session;
};

// ------------------------------------------------------------ receiving

struct ReceiveCase {
    const char* name;
    bool crc; // the sender answers the C; otherwise it waits for the NAK
    // Data bytes in each block, without the header and the check bytes.
    size_t payload;
    int lines;
};
// GoogleTest finds this by argument type and prints the case's name in failures, where it would
// otherwise dump the struct's bytes.
void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class Receiving : public Xmodem, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(Receiving, AProgramSentInBlocksIsStoredUnderItsNameForLoad)
{
    const ReceiveCase& c = GetParam();
    EXPECT_EQ(session.Enter("XMODEM RECEIVE \"mine\""), "RECEIVING MINE: START THE XMODEM SEND NOW\r\nC")
        << "CRC is asked for first";
    if (!c.crc) {
        // A checksum-only sender says nothing to C: three of them 3 s apart, then NAK.
        EXPECT_EQ(session.Settle(6000), "CC");
        // The first C came with the prompt at 0 s, the 6000 ms before brought those at 3 and 6 s,
        // and this NAK falls at 9 s. From here the blocks must carry checksums.
        EXPECT_EQ(session.Settle(3000), Byte(NAK));
    }
    const std::string file = ProgramFile(c.lines);
    SendFile(file, c.payload, c.crc);
    // The ACK comes at once and the report only after the quiet time; Last collects both in one
    // string.
    EXPECT_EQ(Last(Byte(EOT)), Byte(ACK) + "RECEIVED MINE: " + std::to_string(c.lines)
                                     + " LINES. LOAD \"MINE\" TAKES IT IN\r\nREADY\r\n");

    // The name was given as "mine", is reported as MINE and is found as "Mine": case does not
    // count in names.
    EXPECT_EQ(session.Enter("LOAD \"Mine\""),
              "LOADED MINE: " + std::to_string(c.lines) + " LINES. TYPE RUN TO START IT, LIST TO READ IT\r\nREADY\r\n");
    // The whole listing is compared, so a lost or doubled block, or padding taken for text, would
    // show here.
    EXPECT_EQ(session.Enter("LIST"), Listing(c.lines) + "READY\r\n");
    // 28 characters of the first line, CR LF and the next LINE make 34, enough to show that the
    // program runs past its first line.
    EXPECT_EQ(session.Enter("RUN").substr(0, 34), "LINE 1 OF A RECEIVED PROGRAM\r\nLINE");
    EXPECT_NE(session.Enter("DIR").find("MINE      RECEIVED BY XMODEM, "), std::string::npos);
}

// 40 lines are 1450 bytes: two 1K blocks or twelve short ones, the third's
// number being 3, Ctrl+C's byte, which is the transfer's and no break.
INSTANTIATE_TEST_SUITE_P(Modes, Receiving, ::testing::Values(
    ReceiveCase{"Crc128", true, kShortBlock, 40},
    ReceiveCase{"Crc1K", true, kLongBlock, 40},
    ReceiveCase{"Checksum128", false, kShortBlock, 40},
    ReceiveCase{"Checksum1K", false, kLongBlock, 40},
    ReceiveCase{"OneShortBlock", true, kShortBlock, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Xmodem, ReceivingMixedBlockSizesAndAnEmptyLineEndingStoresTheTextAsTyped)
{
    session.Enter("XMODEM RECEIVE \"MIX\"");
    // LF alone, CR alone, a TAB, blanks after the number, a number alone
    // deleting its line, lines out of order, and no line end at the end.
    const std::string file = "20 PRINT \"B\"\n10\tPRINT \"A\"\r30    REM X\n\n40 REM GONE\r\n40\r\n5 REM FIRST";
    ASSERT_EQ(Answer(Framed(1, file, kLongBlock, true)), Byte(ACK));
    ASSERT_EQ(Last(Byte(EOT)).substr(0, 22), Byte(ACK) + "RECEIVED MIX: 4 LINES");
    session.Enter("LOAD \"MIX\"");
    // The TAB after 10 and the four blanks after 30 both come out as a single blank, and the lines
    // are in order of number.
    EXPECT_EQ(session.Enter("LIST"), "5 REM FIRST\r\n10 PRINT \"A\"\r\n20 PRINT \"B\"\r\n30 REM X\r\nREADY\r\n");
}

TEST_F(Xmodem, ASpoiledBlockIsAskedForAgainOnceTheLineIsQuiet)
{
    session.Enter("XMODEM RECEIVE \"NOISY\"");
    const std::string file = ProgramFile(10);
    ASSERT_EQ(Answer(Framed(1, file, kShortBlock, true)), Byte(ACK));
    std::string spoiled = Framed(2, file.substr(128), kShortBlock, true);
    // Index 40 lies behind the three header bytes, so one data bit is flipped: the block has its
    // right start, number and length, and only the CRC can tell that it is bad.
    spoiled[40] ^= 0x20;
    EXPECT_EQ(Answer(spoiled), "") << "no answer while the rest of the line may still come";
    // These bytes start the second of quiet anew, which is why the full 999 + 1 ms are counted
    // from here.
    EXPECT_EQ(Answer("noise after the block"), "");
    EXPECT_EQ(session.Settle(999), "");
    EXPECT_EQ(session.Settle(1), Byte(NAK)) << "a second of quiet, then NAK";
    EXPECT_EQ(Answer(Framed(2, file.substr(128), kShortBlock, true)), Byte(ACK));
    // Our ACK lost: the sender sends block 2 again, which is answered and not kept twice.
    EXPECT_EQ(Answer(Framed(2, file.substr(128), kShortBlock, true)), Byte(ACK));
    // SendFile would begin again at number 1, so the rest is sent by hand. With 412 bytes, blocks
    // 3 and 4 start at 256 and 384, and a fifth would start at 512, past the end.
    for (uint8_t n = 3; size_t(n - 1) * 128 < file.size(); ++n)
        ASSERT_EQ(Answer(Framed(n, file.substr((n - 1) * 128), kShortBlock, true)), Byte(ACK));
    // Sent through Answer and not Last: no time may pass here, or the report would be out before
    // the second EOT comes.
    EXPECT_EQ(Answer(Byte(EOT)), Byte(ACK));
    EXPECT_EQ(Answer(Byte(EOT)), Byte(ACK)) << "our ACK of the EOT lost: it came again";
    EXPECT_EQ(session.Settle(kQuiet).substr(0, 24), "RECEIVED NOISY: 10 LINES");
    session.Enter("LOAD \"NOISY\"");
    // Block 2 was acknowledged twice, and the listing shows that its text was stored once.
    EXPECT_EQ(session.Enter("LIST"), Listing(10) + "READY\r\n");
}

TEST_F(Xmodem, ABlockCutShortIsAskedForAgainAfterASecond)
{
    session.Enter("XMODEM RECEIVE \"CUT\"");
    const std::string file = ProgramFile(2);
    const std::string block = Framed(1, file, kShortBlock, true);
    // 60 bytes are less than a short block, so the machine is left waiting in the middle of it,
    // one millisecond before it gives up on the rest.
    EXPECT_EQ(Answer(block.substr(0, 60), 999), "");
    EXPECT_EQ(session.Settle(1), "C") << "before the first block is taken, asked again with C";
    // The 60 bytes must have been dropped by now. Were they kept, this whole block would be read
    // as their continuation and fail its check.
    EXPECT_EQ(Answer(block), Byte(ACK));
}

TEST_F(Xmodem, TenRetriesOfABlockEndTheTransferAndSayWhy)
{
    session.Enter("XMODEM RECEIVE \"BAD\"");
    const std::string file = ProgramFile(10);
    ASSERT_EQ(Answer(Framed(1, file, kShortBlock, true)), Byte(ACK));
    std::string spoiled = Framed(2, file.substr(128), kShortBlock, true);
    // The last byte belongs to the CRC, so the data and the header are right and the check alone
    // fails.
    spoiled.back() ^= 1;
    // Each round is one bad block and one NAK. The first bad block uses the first retry, so the
    // ten retries allow eleven bad blocks, and the eleventh, sent after the loop, ends the
    // transfer.
    for (int retry = 1; retry <= XmodemSession::kMostRetries; ++retry) {
        Answer(spoiled);
        ASSERT_EQ(session.Settle(1000), Byte(NAK)) << "retry " << retry;
    }
    Answer(spoiled);
    EXPECT_EQ(session.Settle(1000), std::string(CancelSequence()));
    // What the sender still sends is passed over until the line is quiet.
    EXPECT_EQ(Answer(spoiled), "");
    EXPECT_EQ(session.Settle(kQuiet),
              "BLOCK 2 FAILED 10 RETRIES: THE LINE IS NOISY OR THE RATES DIFFER\r\n?TRANSFER FAILED ERROR\r\nREADY\r\n");
    // Block 1 had been acknowledged, yet none of it may be left on the shelf after a failed
    // transfer.
    EXPECT_EQ(session.Enter("LOAD \"BAD\""), "?FILE NOT FOUND ERROR\r\nREADY\r\n") << "nothing stored";
}

TEST_F(Xmodem, ABlockNumberOutOfStepEndsIt)
{
    session.Enter("XMODEM RECEIVE \"STEP\"");
    const std::string file = ProgramFile(10);
    ASSERT_EQ(Answer(Framed(1, file, kShortBlock, true)), Byte(ACK));
    // The block is intact, so asking for it again would not help: block 2 is lost for good. The
    // cancel therefore comes at once, without the second of quiet that a spoiled block gets.
    EXPECT_EQ(Answer(Framed(3, file, kShortBlock, true)), std::string(CancelSequence()));
    EXPECT_EQ(session.Settle(kQuiet),
              "THE BLOCK NUMBERS WENT OUT OF STEP AT BLOCK 2\r\n?TRANSFER FAILED ERROR\r\nREADY\r\n");
}

TEST_F(Xmodem, CanCanFromTheSenderCancelsAndStoresNothing)
{
    session.Enter("XMODEM RECEIVE \"GONE\"");
    const std::string file = ProgramFile(10);
    ASSERT_EQ(Answer(Framed(1, file, kShortBlock, true)), Byte(ACK));
    EXPECT_EQ(Answer(Byte(CAN)), "") << "one CAN may be noise";
    // The cancel sequence holds several CANs in a row, which are taken as meant. The machine sends
    // no cancel of its own in answer, only its report.
    EXPECT_EQ(Last(std::string(CancelSequence())), "?TRANSFER CANCELLED ERROR\r\nREADY\r\n");
    EXPECT_EQ(session.Enter("LOAD \"GONE\""), "?FILE NOT FOUND ERROR\r\nREADY\r\n");
    EXPECT_EQ(session.Enter("?1"), " 1 \r\nREADY\r\n") << "the line editor has the link again";
}

TEST_F(Xmodem, CanCanWhileASpoiledBlockIsPurgedCancelsToo)
{
    session.Enter("XMODEM RECEIVE \"GONE\"");
    std::string spoiled = Framed(1, ProgramFile(2), kShortBlock, true);
    spoiled[5] ^= 1;
    // No time passes after the spoiled block, so the machine is still waiting for quiet when the
    // CANs arrive. Bytes thrown away in that state must still be looked at for a cancel.
    Answer(spoiled);
    EXPECT_EQ(Last(std::string(CancelSequence())), "?TRANSFER CANCELLED ERROR\r\nREADY\r\n");
}

TEST_F(Xmodem, NoSenderWithinAMinuteEndsTheReceive)
{
    session.Enter("XMODEM RECEIVE \"LATE\"");
    // The C at 0 s came with the prompt, so it is not in this string. The NAKs fall at 9, 12 and
    // so on up to 57 s, which makes 17.
    EXPECT_EQ(session.Settle(59999), "CC" + std::string(17, char(NAK))) << "C at 0, 3 and 6 s, NAK every 3 s after";
    EXPECT_EQ(session.Settle(1), std::string(CancelSequence()));
    EXPECT_EQ(session.Settle(kQuiet), "NO SENDER STARTED WITHIN 60 SECONDS\r\n?TRANSFER FAILED ERROR\r\nREADY\r\n");
}

struct RefusedText {
    const char* name;
    std::string file;
    std::string said; // after the ACK of the EOT
};
void PrintTo(const RefusedText& c, std::ostream* os) { *os << c.name; }

class RefusedTexts : public Xmodem, public ::testing::WithParamInterface<RefusedText> {};

TEST_P(RefusedTexts, AFileThatIsNoProgramStoresNothingAndSaysWhy)
{
    session.Enter("XMODEM RECEIVE \"X\"");
    // The blocks are all acknowledged, whatever they hold: these texts are judged only once the
    // EOT has come.
    SendFile(GetParam().file, kShortBlock, true);
    EXPECT_EQ(Last(Byte(EOT)), Byte(ACK) + GetParam().said + "\r\nREADY\r\n");
    EXPECT_EQ(session.Enter("LOAD \"X\""), "?FILE NOT FOUND ERROR\r\nREADY\r\n");
}

// A SUB with text after it is refused, though SUBs that fill up the last block are not. Its
// literal is split before the B, which would otherwise be read as another hex digit. The line that
// is too long has 7 + 250 = 257 characters, so the number counts as well.
INSTANTIATE_TEST_SUITE_P(Texts, RefusedTexts, ::testing::Values(
    RefusedText{"NoLineNumber", "10 PRINT 1\r\nPRINT 2\r\n",
                "NOTHING STORED: LINE 2 OF THE FILE HAS NO LINE NUMBER\r\n?BAD PROGRAM ERROR"},
    RefusedText{"Binary", "10 REM \x01\x02\xff\r\n",
                "NOTHING STORED: LINE 1 OF THE FILE HOLDS BYTES THAT ARE NOT TEXT\r\n?BAD PROGRAM ERROR"},
    RefusedText{"SubInsideTheText", "10 REM A\x1a" "B\r\n",
                "NOTHING STORED: LINE 1 OF THE FILE HOLDS BYTES THAT ARE NOT TEXT\r\n?BAD PROGRAM ERROR"},
    RefusedText{"NumberTooLarge", "64000 REM\r\n",
                "NOTHING STORED: LINE 1 OF THE FILE IS NUMBERED ABOVE 63999\r\n?BAD PROGRAM ERROR"},
    RefusedText{"LineTooLong", "10 REM " + std::string(250, 'A') + "\r\n",
                "NOTHING STORED: LINE 1 OF THE FILE IS LONGER THAN 250 CHARACTERS\r\n?BAD PROGRAM ERROR"},
    RefusedText{"OnlyPadding", "\r\n\r\n",
                "NOTHING STORED: THE FILE HOLDS NO PROGRAM LINES\r\n?BAD PROGRAM ERROR"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Xmodem, MoreThanAProgramCanHoldIsRefusedWhileItComes)
{
    MachineOptions options = BasicSession::Instant();
    // Small enough that both limits are met with a few blocks: the one on bytes received and the
    // one on the program stored.
    options.limits.programBytes = 512;
    BasicSession small(options);
    small.Enter("XMODEM RECEIVE \"BIG\"");
    const std::string file = ProgramFile(80);
    // Guards the third block below: substr throws when its start lies past the end of the string.
    ASSERT_GT(file.size(), 2048u);
    // Two blocks of 1024 bytes reach the limit of 2048 exactly and are still taken; the next one
    // goes over it.
    for (uint8_t n = 1; n <= 2; ++n)
        ASSERT_EQ(small.Type(Framed(n, file.substr((n - 1) * 1024), kLongBlock, true)), Byte(ACK));
    EXPECT_EQ(small.Type(Framed(3, file.substr(2048), kLongBlock, true)), std::string(CancelSequence()))
        << "2 x 512 + 1024 bytes is the most a 512-byte program's text takes";
    EXPECT_EQ(small.Settle(kQuiet), "MORE CAME THAN A PROGRAM CAN HOLD\r\n?OUT OF MEMORY ERROR\r\nREADY\r\n");

    // Now the other limit: 1024 bytes are within what may be received, but the program they hold
    // is over 512 bytes, so the refusal comes after the EOT. It also shows that the machine takes
    // a new transfer after a failed one.
    small.Enter("XMODEM RECEIVE \"BIG\"");
    small.Type(Framed(1, file, kLongBlock, true));
    EXPECT_EQ(small.Type(Byte(EOT), kQuiet), Byte(ACK) + "NOTHING STORED: THE PROGRAM DOES NOT FIT IN MEMORY\r\n?OUT OF MEMORY ERROR\r\nREADY\r\n");
}

TEST_F(Xmodem, AReceivedProgramReplacesOneOfItsNameAndTheShelfHasItsSize)
{
    MachineOptions options = BasicSession::Instant();
    options.limits.storedPrograms = 1;
    BasicSession one(options);
    // Receives a whole file in a single block, so `file` must fit in 128 bytes. Returns the ACK of
    // the EOT and the report.
    auto receive = [&one](const std::string& name, const std::string& file) {
        one.Enter("XMODEM RECEIVE \"" + name + "\"");
        one.Type(Framed(1, file, kShortBlock, true));
        return one.Type(Byte(EOT), kQuiet);
    };
    EXPECT_EQ(receive("A", "10 REM FIRST\n").substr(0, 14), Byte(ACK) + "RECEIVED A: 1");
    // The only place on the shelf is taken, but "a" is the same name as "A", so the program is
    // replaced and no second place is needed.
    EXPECT_EQ(receive("a", "10 REM SECOND\n20 END\n").substr(0, 14), Byte(ACK) + "RECEIVED A: 2");
    EXPECT_EQ(one.Enter("XMODEM RECEIVE \"B\""), "?OUT OF MEMORY ERROR\r\nREADY\r\n") << "refused before it starts";
    one.Enter("LOAD \"A\"");
    EXPECT_EQ(one.Enter("LIST"), "10 REM SECOND\r\n20 END\r\nREADY\r\n");
}

// ------------------------------------------------------------ sending

// What the machine sent, cut into blocks as a receiver reads them.
struct Sent {
    std::vector<size_t> payloads;
    // The data of the blocks joined, with the padding still in it.
    std::string data;
    // Turns false at the first bad check, wrong number or broken frame, and stays so.
    bool intact = true;
};

Sent ReadBlocks(std::string_view wire, bool crc)
{
    Sent sent;
    while (!wire.empty()) {
        // The first byte alone tells the block's size: STX for 1024 bytes. Other bytes get the
        // short size here and are sorted out by the next test.
        const size_t payload = uint8_t(wire[0]) == STX ? kLongBlock : kShortBlock;
        const size_t size = FramedSize(payload, crc);
        // A wrong first byte or a block cut short leaves no way to find where the next one starts,
        // so reading stops with what was gathered.
        if ((uint8_t(wire[0]) != SOH && uint8_t(wire[0]) != STX) || wire.size() < size) {
            sent.intact = false;
            break;
        }
        sent.intact &= BlockIntact(wire.substr(0, size), crc);
        // Blocks count from 1 and the number is one byte, so both sides are cut to eight bits:
        // block 256 carries 0.
        sent.intact &= uint8_t(wire[1]) == uint8_t(sent.payloads.size() + 1);
        sent.payloads.push_back(payload);
        // The data starts after three bytes: the start byte, the number and its complement.
        sent.data += wire.substr(3, payload);
        wire.remove_prefix(size);
    }
    return sent;
}

struct SendCase {
    const char* name;
    const char* program;
    // Settles both the check used and the sizes allowed: 1K blocks are sent only to a receiver
    // that asks with C.
    uint8_t request; // C or NAK
    std::vector<size_t> payloads;
};
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class Sending : public Xmodem, public ::testing::WithParamInterface<SendCase> {};

TEST_P(Sending, TheProgramGoesInTheBlocksTheReceiverAskedFor)
{
    const SendCase& c = GetParam();
    const std::string text = FindBuiltinProgram(c.program)->text;
    EXPECT_EQ(session.Enter("XMODEM SEND \"" + std::string(c.program) + "\""),
              "SENDING " + std::string(c.program) + ", " + std::to_string(text.size())
                  + " BYTES: START THE XMODEM RECEIVE NOW\r\n");
    const bool crc = c.request == CRC_REQUEST;
    std::string wire = Answer(Byte(c.request));
    // The request brings the first block and each ACK the next, so one ACK fewer than there are
    // blocks is sent. The last block's ACK is held back, as its answer is the EOT checked below.
    for (size_t block = 1; block < c.payloads.size(); ++block)
        wire += Answer(Byte(ACK));
    const Sent sent = ReadBlocks(wire, crc);
    EXPECT_TRUE(sent.intact);
    EXPECT_EQ(sent.payloads, c.payloads);
    std::string padded = text;
    // Rounds up to whole short blocks: 300 bytes become (300 + 127) / 128 * 128 = 384. This holds
    // with 1K blocks too, as they are sent only when full.
    padded.resize((text.size() + 127) / 128 * 128, char(SUB));
    EXPECT_EQ(sent.data, padded) << "the text, then SUB up to the end of a 128-byte block";
    // A receiver that makes sure of the end answers the first EOT with NAK.
    EXPECT_EQ(Answer(Byte(ACK)), Byte(EOT));
    EXPECT_EQ(Answer(Byte(NAK)), Byte(EOT));
    EXPECT_EQ(Last(Byte(ACK)), "SENT " + std::string(c.program) + ", " + std::to_string(text.size())
                                     + " BYTES\r\nREADY\r\n");
}

// The long blocks come first, in the order the sender uses them.
std::vector<size_t> Blocks(size_t longOnes, size_t shortOnes)
{
    std::vector<size_t> payloads(longOnes, kLongBlock);
    payloads.insert(payloads.end(), shortOnes, kShortBlock);
    return payloads;
}

// Read from the program itself, so the expected blocks follow when its text is edited.
const size_t kLongText = FindBuiltinProgram("LONG")->text.size();

// A text of 2500 bytes, for example, would go to a CRC receiver as 2 long blocks and, for the 452
// bytes left, 4 short ones; a checksum receiver would get 20 short ones.
INSTANTIATE_TEST_SUITE_P(Modes, Sending, ::testing::Values(
    // CRC: 1K blocks while a full one is left, the rest in 128-byte blocks.
    SendCase{"Crc", "LONG", CRC_REQUEST, Blocks(kLongText / 1024, (kLongText % 1024 + 127) / 128)},
    SendCase{"Checksum", "LONG", NAK, Blocks(0, (kLongText + 127) / 128)},
    SendCase{"CrcShortProgram", "COLORS", CRC_REQUEST,
             Blocks(FindBuiltinProgram("COLORS")->text.size() / 1024,
                    (FindBuiltinProgram("COLORS")->text.size() % 1024 + 127) / 128)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Xmodem, SendingAReceivedProgramSendsItsTextAndANakedBlockGoesAgain)
{
    session.Enter("XMODEM RECEIVE \"BACK\"");
    const std::string file = ProgramFile(10);
    SendFile(file, kShortBlock, true);
    Last(Byte(EOT));
    session.Enter("XMODEM SEND \"back\"");
    const std::string first = Answer(Byte(NAK));
    EXPECT_EQ(first.size(), FramedSize(kShortBlock, false));
    EXPECT_EQ(Answer("noise"), "") << "what is neither ACK nor NAK is passed over";
    EXPECT_EQ(Answer(Byte(NAK)), first) << "NAK: the same block again";
    // The first request was NAK and settled on checksums; a later C repeats the same bytes and
    // does not change the check in mid-transfer.
    EXPECT_EQ(Answer(Byte(CRC_REQUEST)), first) << "a receiver still asking with C gets it too";
    std::string wire = first;
    while (true) {
        const std::string next = Answer(Byte(ACK));
        if (next == Byte(EOT))
            break;
        // Also ends the loop when the machine falls silent or cancels, as neither answer has a
        // block's size.
        ASSERT_EQ(next.size(), FramedSize(kShortBlock, false));
        wire += next;
    }
    const std::string kept = WithoutCr(file);
    // Only the start is compared, since the last block is filled up: 402 bytes of text travel in
    // 512 bytes of data.
    EXPECT_EQ(ReadBlocks(wire, false).data.substr(0, kept.size()), kept)
        << "the program's text as kept: a line feed after each line";
    // The count is that of the text as kept, without padding: 412 bytes came in, less ten CRs.
    EXPECT_EQ(Last(Byte(ACK)), "SENT BACK, " + std::to_string(kept.size()) + " BYTES\r\nREADY\r\n");
}

TEST_F(Xmodem, TheSenderGivesUpAfterTenNaksOfABlock)
{
    session.Enter("XMODEM SEND \"COLORS\"");
    Answer(Byte(CRC_REQUEST));
    // A NAK is answered at once, so the clock need not move. The block goes out once for the C and
    // ten times more here; the eleventh NAK brings the cancel.
    for (int retry = 1; retry <= XmodemSession::kMostRetries; ++retry)
        ASSERT_EQ(Answer(Byte(NAK)).size(), FramedSize(kShortBlock, true)) << retry;
    EXPECT_EQ(Answer(Byte(NAK)), std::string(CancelSequence()));
    EXPECT_EQ(session.Settle(kQuiet),
              "BLOCK 1 FAILED 10 RETRIES: THE LINE IS NOISY OR THE RATES DIFFER\r\n?TRANSFER FAILED ERROR\r\nREADY\r\n");
}

// A receiver that exits at once can lose its ACK of the EOT: every block
// was taken, so a few unanswered EOTs end the send as done, not as a
// receiver that stopped answering a minute later.
TEST_F(Xmodem, AnUnansweredEotIsSaidAgainAndThenTheSendCountsAsDone)
{
    const std::string text = FindBuiltinProgram("COLORS")->text;
    session.Enter("XMODEM SEND \"COLORS\"");
    std::string next = Answer(Byte(CRC_REQUEST));
    while (next != Byte(EOT)) {
        // An empty answer would never become an EOT, so without this check the loop would not end.
        ASSERT_FALSE(next.empty());
        next = Answer(Byte(ACK));
    }
    EXPECT_EQ(session.Settle(XmodemSession::kEotRepeatMs - 1), "");
    EXPECT_EQ(session.Settle(1), Byte(EOT));
    // Starts at 2 because the repeat just before the loop was the first.
    for (int repeat = 2; repeat <= XmodemSession::kEotRepeats; ++repeat)
        ASSERT_EQ(session.Settle(XmodemSession::kEotRepeatMs), Byte(EOT)) << "repeat " << repeat;
    // After the last repeat one more interval passes without an answer; then the send counts as
    // done, and the quiet time before the report follows.
    EXPECT_EQ(session.Settle(XmodemSession::kEotRepeatMs + kQuiet),
              "SENT COLORS, " + std::to_string(text.size()) + " BYTES\r\nREADY\r\n");
}

TEST_F(Xmodem, CanCanFromTheReceiverCancelsTheSend)
{
    session.Enter("XMODEM SEND \"COLORS\"");
    Answer(Byte(NAK));
    EXPECT_EQ(Last(std::string(CancelSequence())), "?TRANSFER CANCELLED ERROR\r\nREADY\r\n");
}

TEST_F(Xmodem, NoReceiverWithinAMinuteEndsTheSend)
{
    session.Enter("XMODEM SEND \"COLORS\"");
    // The text holds no capital C, the byte that asks for CRC, so nothing in it starts the send.
    EXPECT_EQ(session.Type("typed keys are not a receiver", 59999), "");
    EXPECT_EQ(session.Settle(1), std::string(CancelSequence()));
    EXPECT_EQ(session.Settle(kQuiet),
              "THE RECEIVER DID NOT ANSWER FOR 60 SECONDS\r\n?TRANSFER FAILED ERROR\r\nREADY\r\n");
}

TEST_F(Xmodem, CtrlCWhileATransferRunsIsTheTransfersByte)
{
    session.Enter("XMODEM RECEIVE \"KEEP\"");
    // Outside a transfer this byte is Ctrl+C. Here it is neither the start of a block nor a CAN,
    // so it gets no answer.
    EXPECT_EQ(Answer("\x03\x03"), "");
    EXPECT_TRUE(session.machine.Interpreter().Busy()) << "no BREAK: the far side cancels with CAN CAN";
    EXPECT_EQ(Last("\x18\x18"), "?TRANSFER CANCELLED ERROR\r\nREADY\r\n");
}

// ------------------------------------------------------------ refused at once

struct RefusedLine {
    const char* name;
    const char* line;
    const char* said;
};
void PrintTo(const RefusedLine& c, std::ostream* os) { *os << c.name; }

class RefusedLines : public Xmodem, public ::testing::WithParamInterface<RefusedLine> {};

TEST_P(RefusedLines, TheUsualErrorAndNoTransfer)
{
    // The whole answer is compared: no prompt and no C may come before the error, as the far side
    // would take them for a transfer starting.
    EXPECT_EQ(session.Enter(GetParam().line), std::string(GetParam().said) + "\r\nREADY\r\n");
    EXPECT_FALSE(session.machine.Interpreter().Busy());
}

// The long name has thirteen letters. The built-in program is named in small letters, so the check
// for a taken name must ignore case too.
INSTANTIATE_TEST_SUITE_P(Lines, RefusedLines, ::testing::Values(
    RefusedLine{"SendOfNoSuchProgram", "XMODEM SEND \"NOSUCH\"", "?FILE NOT FOUND ERROR"},
    RefusedLine{"SendWithoutAName", "XMODEM SEND", "?SYNTAX ERROR"},
    RefusedLine{"ANumberForAName", "XMODEM SEND 12", "?TYPE MISMATCH ERROR"},
    RefusedLine{"NeitherWay", "XMODEM \"COLORS\"", "?SYNTAX ERROR"},
    RefusedLine{"ReceiveUnderAnEmptyName", "XMODEM RECEIVE \"\"", "?BAD FILE NAME ERROR"},
    RefusedLine{"ReceiveUnderAPath", "XMODEM RECEIVE \"../X\"", "?BAD FILE NAME ERROR"},
    RefusedLine{"ReceiveUnderALongName", "XMODEM RECEIVE \"ABCDEFGHIJKLM\"", "?BAD FILE NAME ERROR"},
    RefusedLine{"ReceiveOverABuiltIn", "XMODEM RECEIVE \"graphics\"", "?BAD FILE NAME ERROR"},
    RefusedLine{"SomethingAfterTheName", "XMODEM RECEIVE \"A\" 1", "?SYNTAX ERROR"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Xmodem, InAProgramTheNextStatementRunsOnceTheTransferIsDone)
{
    session.Program({"10 XMODEM RECEIVE \"P\"", "20 PRINT \"AFTER\"", "30 XMODEM SEND \"NOSUCH\""});
    EXPECT_EQ(session.Enter("RUN"), "RECEIVING P: START THE XMODEM SEND NOW\r\nC");
    Answer(Framed(1, "10 REM FROM THE PROGRAM\r\n", kShortBlock, true));
    EXPECT_EQ(Last(Byte(EOT)), Byte(ACK)
                                     + "RECEIVED P: 1 LINES. LOAD \"P\" TAKES IT IN\r\nAFTER\r\n"
                                       "?FILE NOT FOUND ERROR IN 30\r\nREADY\r\n");
}

} // namespace
