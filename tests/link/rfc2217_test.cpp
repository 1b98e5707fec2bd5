// The RFC 2217 client's reading of the server's answers: which answers say
// that the port does not run as asked, and what the port is taken to run.
#include "link/rfc2217.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Plays a server's answers to a ComPortClient and checks what it makes of them. Configure sets
// what is asked, each Answer may change what the port is taken to run, and then TakeRefusal tells
// of a difference and Remote gives the resulting line. Answers are strings of a code byte and its
// value, built from numbers because they may hold zero bytes. The table cases alter one answer of
// a fully agreeing set; two more tests cover a rate left to the server and answers that must be
// ignored.
std::string P(std::initializer_list<int> bytes)
{
    std::string s;
    for (const int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

struct AnswerCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> answers; // to a Configure of 19200 7E1
    bool refused;
    const char* remote; // rate, then the frame and flow as SerialLineText gives them
};

class ComPortAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ComPortAnswers, SayWhetherThePortRunsAsAsked)
{
    const AnswerCase& c = GetParam();
    ComPortClient client;
    client.Configure(19200, *ParseSerialLine(QStringLiteral("7E1")));
    for (const std::string& answer : c.answers)
        client.Answer(answer);
    // An unusable value still counts as an answer: 102 with 9 ends the waiting although the size
    // stays at 7.
    EXPECT_FALSE(client.AwaitingAnswers());
    const std::optional<RemoteRefusal> refusal = client.TakeRefusal();
    EXPECT_EQ(refusal.has_value(), c.refused);
    EXPECT_FALSE(client.TakeRefusal()) << "told once";
    const RemoteLine remote = client.Remote();
    EXPECT_EQ(std::to_string(remote.rate) + " " + SerialLineText(remote.line).toStdString(), c.remote);
}

// The order fixes the indexes given to With: rate, data size, parity, stop bits, flow. The rate is
// four bytes, highest first: 0x4B00 is 19200.
const std::vector<std::string> kAsAsked = {P({101, 0, 0, 0x4B, 0}), P({102, 7}), P({103, 3}), P({104, 1}),
                                           P({105, 1})};

// `index` must be below 5; it is not checked.
std::vector<std::string> With(size_t index, const std::string& answer)
{
    std::vector<std::string> answers = kAsAsked;
    answers[index] = answer;
    return answers;
}

// A value the client can express replaces the asked one, so size 8 gives 8E1; one it cannot is
// refused and the asked value stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortAnswers,
    ::testing::Values(AnswerCase{"as_asked", kAsAsked, false, "19200 7E1"},
                      AnswerCase{"another_rate", With(0, P({101, 0, 0, 0x25, 0x80})), true, "9600 7E1"},
                      AnswerCase{"eight_bits", With(1, P({102, 8})), true, "19200 8E1"},
                      AnswerCase{"a_data_size_no_port_has", With(1, P({102, 9})), true, "19200 7E1"},
                      AnswerCase{"no_parity", With(2, P({103, 1})), true, "19200 7N1"},
                      AnswerCase{"a_parity_code_unknown", With(2, P({103, 77})), true, "19200 7E1"},
                      AnswerCase{"one_and_a_half_stop_bits", With(3, P({104, 3})), true, "19200 7E1"},
                      AnswerCase{"hardware_flow", With(4, P({105, 3})), true, "19200 7E1:rtscts"},
                      AnswerCase{"a_dtr_answer_is_no_flow_answer",
                                 [] {
                                     std::vector<std::string> answers = kAsAsked;
                                     // Placed before the real flow answer, which shares its code
                                     // 105, so it would be met first if mistaken for it.
                                     answers.insert(answers.begin() + 4, P({105, 8}));
                                     return answers;
                                 }(),
                                 false, "19200 7E1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComPortClient, WithoutARateAsksTheServersAndTakesAnyAnswer)
{
    ComPortClient client;
    const std::vector<std::string> requests = client.Configure({}, SerialLine{});
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0], P({1, 0, 0, 0, 0}));
    for (const std::string& answer : {P({101, 0, 1, 0xC2, 0}), P({102, 8}), P({103, 1}), P({104, 1}), P({105, 1})})
        client.Answer(answer);
    // 0x0001C200 is 115200, and no rate was asked for that it could differ from.
    EXPECT_FALSE(client.TakeRefusal());
    EXPECT_EQ(client.Remote().rate, 115200u);
    // The masks go with the first setting only.
    EXPECT_EQ(client.Configure({}, SerialLine{}).size(), requests.size() - 2);
}

TEST(ComPortClient, ShortAndUnknownAnswersChangeNothing)
{
    ComPortClient client;
    client.Configure(9600, SerialLine{});
    // Nothing at all, a rate cut to two of its four bytes, an unknown code, and a code without a
    // value.
    for (const std::string& answer : {std::string(), P({101, 0, 0}), P({99, 1}), P({200})})
        client.Answer(answer);
    EXPECT_TRUE(client.AwaitingAnswers());
    EXPECT_FALSE(client.Suspended());
    // With no valid answer yet, the asked rate stands.
    EXPECT_EQ(client.Remote().rate, 9600u);
}

} // namespace
