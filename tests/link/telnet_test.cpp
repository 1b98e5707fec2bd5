// The telnet codec on its own: data bytes out of a stream with commands in
// it, the terminal's bytes into telnet form, and the option negotiation's
// answers, each as a table of byte strings.
#include "link/telnet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace telnet;

namespace {

// Takes ints so that command constants, characters and values such as 0xFF can stand in one list.
// Zero bytes are kept, where a string built from a literal would end at the first one.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (const int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// A codec that has opened the connection, with what it sent then dropped.
TelnetCodec Started(bool comPort = false)
{
    // Start leaves the codec's own requests open, so a WILL or DO for one of them counts as an
    // answer and draws no reply. Tests that need a fresh request must pick another option.
    TelnetCodec codec(comPort);
    std::string opening;
    codec.Start(opening);
    return codec;
}

// The server agreed to BINARY both ways.
void AgreeBinary(TelnetCodec& codec)
{
    // Both commands answer requests made by Start, so the codec must have been started and not yet
    // answered. A reply here would mean that it took them for new requests.
    std::string data, reply;
    codec.Decode(B({IAC, WILL, Binary, IAC, DO, Binary}), data, reply);
    ASSERT_TRUE(data.empty() && reply.empty());
}

TEST(TelnetStart, AsksForBinaryAndSuppressGoAheadBothWaysAndComPortWhenOffered)
{
    TelnetCodec plain;
    std::string out;
    plain.Start(out);
    // The four requests take three bytes each, twelve in all, which is why the check below looks
    // for the port option from offset 12.
    EXPECT_EQ(out, B({IAC, WILL, Binary, IAC, WILL, SuppressGoAhead, IAC, DO, Binary, IAC, DO, SuppressGoAhead}));
    EXPECT_TRUE(plain.Negotiating());

    TelnetCodec comPort(true);
    out.clear();
    comPort.Start(out);
    EXPECT_EQ(out.substr(12), B({IAC, WILL, ComPortOption}));
}

struct DecodeCase {
    // The name becomes part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    bool binary; // the server agreed to send binary
    std::string in;
    std::string data;
};

class TelnetDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TelnetDecode, GivesTheDataBytesWhateverTheSplit)
{
    const DecodeCase& c = GetParam();
    // Whole, and one byte a call: the state carries across calls.
    for (const size_t step : {c.in.size() + 1, size_t{1}}) {
        // Each split gets a new codec, because a state left by the first pass would change the
        // second.
        TelnetCodec codec = Started();
        if (c.binary)
            AgreeBinary(codec);
        // Both strings live across the calls: Decode appends to them, so the pieces of a split
        // stream add up.
        std::string data, reply;
        for (size_t i = 0; i < c.in.size(); i += step)
            codec.Decode(std::string_view(c.in).substr(i, step), data, reply);
        EXPECT_EQ(data, c.data) << "step " << step;
        // No input in the table asks for an option, so a reply would be an error in itself.
        EXPECT_TRUE(reply.empty());
    }
}

// In NVT mode only the one NUL right after a CR is dropped: CR NUL NUL gives CR NUL, and a NUL
// elsewhere is data. In binary mode CR NUL stays as it is. A subnegotiation cut short by another
// command, here IAC NOP, ends there, so the q after it is data again.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetDecode,
    ::testing::Values(
        DecodeCase{"plain_text", false, "hello", "hello"},
        DecodeCase{"doubled_ff_is_one_data_byte", true, B({'a', IAC, IAC, 'b'}), B({'a', 0xFF, 'b'})},
        DecodeCase{"doubled_ff_in_nvt", false, B({IAC, IAC, IAC, IAC}), B({0xFF, 0xFF})},
        DecodeCase{"nvt_cr_nul_is_cr", false, B({'a', '\r', 0, 'b'}), "a\rb"},
        DecodeCase{"nvt_cr_lf_stays", false, "a\r\nb", "a\r\nb"},
        DecodeCase{"nvt_nul_not_after_cr_is_data", false, B({'a', 0, 0}), B({'a', 0, 0})},
        DecodeCase{"nvt_only_one_nul_after_cr", false, B({'\r', 0, 0}), B({'\r', 0})},
        DecodeCase{"binary_cr_nul_is_data", true, B({'\r', 0}), B({'\r', 0})},
        DecodeCase{"commands_without_option_are_dropped", true,
                   B({'x', IAC, NOP, IAC, GA, IAC, DM, IAC, AYT, 'y'}), "xy"},
        DecodeCase{"subnegotiation_is_not_data", true, B({'x', IAC, SB, 24, 1, IAC, SE, 'y'}), "xy"},
        DecodeCase{"ff_in_subnegotiation", true, B({IAC, SB, 44, 101, IAC, IAC, IAC, SE, 'z'}), "z"},
        DecodeCase{"unterminated_subnegotiation_swallows_nothing_after_a_command", true,
                   B({IAC, SB, 44, 1, 2, IAC, NOP, 'q'}), "q"},
        DecodeCase{"long_subnegotiation_is_dropped_and_data_goes_on", true,
                   B({IAC, SB, 44}) + std::string(1000, 'x') + B({IAC, SE, 'k'}), "k"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetSubnegotiation, ReachesTheHandlerUndoubledAndBoundedInLength)
{
    TelnetCodec codec = Started(true);
    std::vector<std::pair<int, std::string>> got;
    codec.events.subnegotiation = [&](uint8_t option, std::string_view payload) {
        got.emplace_back(option, std::string(payload));
    };
    std::string data, reply;
    // The doubled 0xFF inside the payload reaches the handler as one byte, and the option number
    // is passed apart from the payload.
    codec.Decode(B({IAC, SB, 44, 101, 0, 0, IAC, IAC, 0, IAC, SE}), data, reply);
    // One byte over the limit drops the whole subnegotiation instead of passing on a shortened
    // one.
    codec.Decode(B({IAC, SB, 44}) + std::string(TelnetCodec::kSubnegotiationLimit + 1, 'x') + B({IAC, SE}), data,
                 reply);
    // Exactly the limit is still delivered, and coming second it also shows that the drop before
    // it left nothing behind. The limit counts the payload without the option byte.
    codec.Decode(B({IAC, SB, 44}) + std::string(TelnetCodec::kSubnegotiationLimit, 'y') + B({IAC, SE}), data,
                 reply);
    ASSERT_EQ(got.size(), 2u) << "the over-long one is dropped";
    EXPECT_EQ(got[0], std::pair(44, B({101, 0, 0, 0xFF, 0})));
    EXPECT_EQ(got[1].second, std::string(TelnetCodec::kSubnegotiationLimit, 'y'));
}

struct EncodeCase {
    const char* name;
    bool binary; // the server agreed to receive binary
    std::string data;
    std::string out;
};

class TelnetEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(TelnetEncode, PutsTheBytesIntoTelnetForm)
{
    const EncodeCase& c = GetParam();
    TelnetCodec codec = Started();
    if (c.binary)
        AgreeBinary(codec);
    std::string out;
    // The codec holds nothing back: with its requests still open it encodes at once, in NVT form.
    // Waiting for the server is the link's task.
    codec.Encode(c.data, out);
    EXPECT_EQ(out, c.out);
}

// NVT form works on bytes, not on line ends, so CR LF goes out as CR NUL LF and both bytes
// survive. Doubling 0xFF applies in both modes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetEncode,
    ::testing::Values(EncodeCase{"binary_ff_doubled", true, B({1, 0xFF, 2}), B({1, 0xFF, 0xFF, 2})},
                      EncodeCase{"binary_cr_as_is", true, "a\rb\r\n", "a\rb\r\n"},
                      EncodeCase{"nvt_cr_nul", false, "a\r", B({'a', '\r', 0})},
                      EncodeCase{"nvt_cr_lf_keeps_both_bytes", false, "\r\n", B({'\r', 0, '\n'})},
                      EncodeCase{"nvt_ff_doubled", false, B({0xFF, '\r'}), B({0xFF, 0xFF, '\r', 0})}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the bytes, what one codec encodes another decodes to the same
// bytes, in NVT and in binary.
TEST(TelnetRoundTrip, EveryByteValueArrivesAsSent)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(27);
    for (const bool binary : {false, true}) {
        TelnetCodec client = Started();
        TelnetCodec server = Started();
        if (binary) {
            AgreeBinary(client);
            AgreeBinary(server);
        }
        std::string sent;
        // Every seventh byte is forced to one that needs care, 0xFF when i is even and CR when it
        // is odd: 0xFF at 0, CR at 7, 0xFF at 14. Purely random bytes would hit them far less
        // often.
        for (int i = 0; i < 20000; ++i)
            sent.push_back(static_cast<char>(i % 7 == 0 ? (i % 2 ? '\r' : 0xFF) : random() & 0xFF));
        std::string wire, data, reply;
        client.Encode(sent, wire);
        // Pieces of 97 bytes can cut a doubled 0xFF or a CR NUL in two, so the decoder must carry
        // its state from one call to the next.
        for (size_t i = 0; i < wire.size(); i += 97)
            server.Decode(std::string_view(wire).substr(i, 97), data, reply);
        EXPECT_EQ(data, sent) << (binary ? "binary" : "nvt");
    }
}

struct NegotiationCase {
    const char* name;
    bool comPort;
    std::string in;
    std::string reply;
};

class TelnetNegotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(TelnetNegotiation, AnswersAsTheQMethodSays)
{
    const NegotiationCase& c = GetParam();
    // The codec starts with its requests open, so each case depends on whether its commands answer
    // one of them or ask for something new.
    TelnetCodec codec = Started(c.comPort);
    std::string data, reply;
    codec.Decode(c.in, data, reply);
    EXPECT_EQ(reply, c.reply);
    EXPECT_TRUE(data.empty());
}

std::string Times(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A reply is due only when the server asks for a change. WILL Echo a hundred times gets one DO,
// and fifty WONT Echo after an agreement get one DONT. A refused option never changes state, so
// its answers are capped instead: 1000 requests for option 34 get four refusals.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetNegotiation,
    ::testing::Values(
        NegotiationCase{"answers_to_our_requests_are_not_answered", false,
                        B({IAC, WILL, Binary, IAC, DO, Binary, IAC, WILL, SuppressGoAhead, IAC, DO, SuppressGoAhead}),
                        ""},
        NegotiationCase{"server_echo_accepted", false, B({IAC, WILL, Echo}), B({IAC, DO, Echo})},
        NegotiationCase{"we_do_not_echo", false, B({IAC, DO, Echo}), B({IAC, WONT, Echo})},
        NegotiationCase{"unknown_options_refused", false, B({IAC, WILL, 34, IAC, DO, 24, IAC, DO, 31}),
                        B({IAC, DONT, 34, IAC, WONT, 24, IAC, WONT, 31})},
        NegotiationCase{"com_port_refused_unless_offered", false, B({IAC, DO, ComPortOption}),
                        B({IAC, WONT, ComPortOption})},
        NegotiationCase{"com_port_agreed_without_a_reply_when_asked", true, B({IAC, DO, ComPortOption}), ""},
        NegotiationCase{"server_com_port_refused", true, B({IAC, WILL, ComPortOption}),
                        B({IAC, DONT, ComPortOption})},
        NegotiationCase{"refusals_of_our_requests_are_not_answered", false,
                        B({IAC, DONT, Binary, IAC, WONT, Binary, IAC, DONT, SuppressGoAhead}), ""},
        NegotiationCase{"storm_of_one_request_answered_once", false,
                        Times(B({IAC, WILL, Echo}), 100) + Times(B({IAC, DO, Binary}), 100), B({IAC, DO, Echo})},
        NegotiationCase{"an_option_turned_off_is_acknowledged_once", false,
                        B({IAC, WILL, Echo}) + Times(B({IAC, WONT, Echo}), 50), B({IAC, DO, Echo, IAC, DONT, Echo})},
        NegotiationCase{"a_refused_request_repeated_without_end_gets_few_answers", false,
                        Times(B({IAC, WILL, 34}), 1000), Times(B({IAC, DONT, 34}), 4)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetNegotiationState, FollowsTheAnswersAndTellsOfEachChange)
{
    TelnetCodec codec = Started();
    std::vector<std::tuple<Side, int, bool>> changes;
    codec.events.changed = [&](Side side, uint8_t option, bool on) { changes.emplace_back(side, option, on); };
    std::string data, reply;
    // These are the answers to all four open requests, three agreeing and one refusing. The
    // refusal reports no change because that option was never on.
    codec.Decode(B({IAC, WILL, Binary, IAC, DONT, Binary, IAC, WILL, SuppressGoAhead, IAC, DO, SuppressGoAhead}),
                 data, reply);
    EXPECT_TRUE(codec.Enabled(Side::Him, Binary));
    EXPECT_FALSE(codec.Enabled(Side::Us, Binary));
    EXPECT_FALSE(codec.Negotiating());
    const std::vector<std::tuple<Side, int, bool>> expected = {
        {Side::Him, Binary, true}, {Side::Him, SuppressGoAhead, true}, {Side::Us, SuppressGoAhead, true}};
    EXPECT_EQ(changes, expected);

    // The server takes binary back: acknowledged, and NVT from then on.
    codec.Decode(B({IAC, WONT, Binary}), data, reply);
    // The reply string was still empty up to here, since answers to the codec's own requests draw
    // none; it now holds just the acknowledgement.
    EXPECT_EQ(reply, B({IAC, DONT, Binary}));
    EXPECT_FALSE(codec.Enabled(Side::Him, Binary));
    data.clear();
    // With binary off in this direction the NUL after CR is padding again; in binary mode both
    // bytes would have come through.
    codec.Decode(B({'\r', 0}), data, reply);
    EXPECT_EQ(data, "\r");
}

TEST(TelnetNegotiationState, GivingUpTakesTheUnansweredRequestsAsRefused)
{
    TelnetCodec codec = Started(true);
    std::string data, reply;
    // Only one of the five open requests is answered, so giving up must keep this agreement and
    // refuse the other four.
    codec.Decode(B({IAC, WILL, Binary}), data, reply);
    codec.GiveUpWaiting();
    EXPECT_FALSE(codec.Negotiating());
    EXPECT_TRUE(codec.Enabled(Side::Him, Binary));
    EXPECT_FALSE(codec.Enabled(Side::Us, ComPortOption));
    // A late agreement is then a request like any other, and answered.
    codec.Decode(B({IAC, DO, ComPortOption}), data, reply);
    // While the request was open this DO would have needed no reply. After giving up it is a new
    // request, so WILL is sent and the option turns on.
    EXPECT_EQ(reply, B({IAC, WILL, ComPortOption}));
    EXPECT_TRUE(codec.Enabled(Side::Us, ComPortOption));
}

TEST(TelnetMonitor, SeesEveryCommandBothWaysAsItStoodInTheStream)
{
    // Started is not used here: the handler has to be in place before Start, or the opening
    // commands would not be recorded.
    TelnetCodec codec;
    std::vector<std::pair<std::string, bool>> seen;
    codec.events.command = [&](std::string_view bytes, bool received) { seen.emplace_back(bytes, received); };
    std::string out;
    codec.Start(out);
    std::string data, reply;
    codec.Decode(B({'a', IAC, WILL, Echo, IAC, SB, 44, 1, IAC, IAC, IAC, SE, IAC, NOP}), data, reply);
    // The eight are the four opening requests, the server's WILL Echo, the DO Echo sent in reply,
    // the subnegotiation and the NOP. The data byte a is not among them.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[0], std::pair(B({IAC, WILL, Binary}), false));
    EXPECT_EQ(seen[4], std::pair(B({IAC, WILL, Echo}), true));
    EXPECT_EQ(seen[5], std::pair(B({IAC, DO, Echo}), false));
    // The monitor gets the subnegotiation as it was on the wire, with its frame and the 0xFF still
    // doubled, whereas the subnegotiation handler gets the bare payload.
    EXPECT_EQ(seen[6], std::pair(B({IAC, SB, 44, 1, IAC, IAC, IAC, SE}), true));
    EXPECT_EQ(seen[7], std::pair(B({IAC, NOP}), true));
    EXPECT_EQ(data, "a");
}

} // namespace
