// The demo BASIC's runtime: the program store, the variables, the FOR and
// GOSUB stacks and the statements. It runs a bounded number of statements at
// a time, so that a runaway program never holds up the machine around it,
// which keeps reading Ctrl+C; and it waits, without blocking, for what only
// the terminal can give: a typed line for INPUT, the size answer for GSIZE,
// a mouse press for MOUSE, the end of a PAUSE.
#pragma once

#include "demo/basic_errors.h"
#include "demo/basic_output.h"
#include "demo/basic_tokens.h"
#include "demo/program_store.h"
#include "demo/stored_programs.h"
#include "demo/xmodem_session.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// INKEY$'s source: the next key the operator typed, or -1 when none waits.
class KeySource {
public:
    virtual ~KeySource() = default;
    virtual int TakeKey() = 0;
};

// Everything the machine may hold, so that no program can make it grow
// beyond a known size. Going past one is an ?OUT OF MEMORY ERROR.
struct BasicLimits {
    size_t programBytes = 32768;
    size_t variables = 200;
    size_t stringBytes = 16384; // the contents of every string variable together
    size_t gosubDepth = 64;
    size_t forDepth = 32;
    int expressionDepth = 32; // parentheses and unary operators inside each other
    uint32_t sizeAnswerMs = 2000;
    uint32_t longestPauseMs = 60000;
    size_t storedPrograms = 8; // received by XMODEM, each at most programBytes
};

class BasicInterpreter {
public:
    enum class State {
        Ready,     // at the READY prompt: lines go to EnterLine
        Running,   // statements to run
        Listing,   // LIST, a line at a time
        Input,     // INPUT waits for InputLine
        SizeWait,  // GSIZE waits for SizeAnswer or its time limit
        MouseWait, // MOUSE waits for Click
        Paused,    // PAUSE waits for its time
        Transfer,  // XMODEM: the terminal's bytes go to TransferInput
    };

    BasicInterpreter(BasicOutput& out, KeySource& keys, BasicLimits limits = {});

    State Now() const { return state_; }
    bool Busy() const { return state_ != State::Ready; }

    // A line typed at READY: a numbered one is stored, replaced or (with
    // nothing after its number) deleted; any other runs at once.
    void EnterLine(std::string_view text);
    // The operator's answer to INPUT.
    void InputLine(std::string_view text);
    // The terminal's answer to GSIZE's size query.
    void SizeAnswer(int width, int height);
    // A left-button press in cell (column, row), for MOUSE.
    void Click(int column, int row);
    // Ctrl+C: stops whatever runs, with BREAK (IN line), back to READY.
    void Break();
    // A fault the machine found in a typed line, reported as a statement's is.
    void Report(BasicError error);
    // Bytes from the terminal while an XMODEM transfer runs.
    void TransferInput(std::string_view bytes, uint32_t now);

    // Runs up to `steps` statements or listed lines at time `now` (ms), and
    // ends the waits whose time has come; stops early once the output holds
    // `outputLimit` bytes. Returns the steps taken.
    int Run(uint32_t now, int steps, size_t outputLimit = SIZE_MAX);
    // When Run next has something to do without new input, if ever.
    std::optional<uint32_t> WakeAt() const;

    const ProgramStore& Program() const { return program_; }
    const StoredPrograms& Stored() const { return stored_; }
    size_t VariableCount() const { return numbers_.size() + strings_.size(); }
    size_t StringBytes() const { return stringBytes_; }
    size_t GosubDepth() const { return gosubs_.size(); }
    size_t ForDepth() const { return fors_.size(); }
    const BasicLimits& Limits() const { return limits_; }

private:
    struct Value {
        bool isString = false;
        double number = 0;
        std::string text;
    };
    static Value NumberValue(double number) { return Value{false, number, {}}; }
    static Value StringValue(std::string text) { return Value{true, 0, std::move(text)}; }
    // A place in the program, or in the line typed at READY.
    struct Position {
        bool direct = true;
        uint16_t line = 0;
        uint32_t token = 0;
    };
    struct ForFrame {
        std::string name;
        double limit = 0;
        double step = 0;
        Position body;
    };
    struct StatementRow;
    struct FunctionRow;

    // --- running
    void Step();
    void Execute(const Token& first);
    void Jump(Position to);
    void JumpToLine(uint32_t number);
    void NextLine();
    void Finish();
    void Fail(BasicError error);
    void ListStep();
    std::optional<uint16_t> CurrentLine() const;

    // --- the statements
    void Print();
    void Let();
    void If();
    void Goto();
    void Gosub();
    void Return();
    void For();
    void Next();
    void Rem();
    void End();
    void Stop();
    void Input();
    void List();
    void RunProgram();
    void New();
    void Load();
    void Dir();
    void Cls();
    void Locate();
    void Color();
    void Attr();
    void Gcls();
    void Ink();
    void Line();
    void Plot();
    void Arc();
    void Fill();
    void Move();
    void Draw();
    void Gscroll();
    void Gsize();
    void Mouse();
    void Pause();
    void Xmodem();

    // --- XMODEM's ends
    // The text of a received or built-in program, or null.
    const std::string* ProgramText(std::string_view name) const;
    void EndTransferIfOver();
    void Received(std::string_view bytes);
    // A line that says why, then the error.
    void FailWith(std::string_view why, BasicError error);

    // --- reading the line
    const Token& Peek() const { return (*tokens_)[pos_.token]; }
    const Token& Take();
    bool TakeIf(Symbol symbol);
    bool TakeIf(Keyword keyword);
    void Expect(Symbol symbol);
    bool AtStatementEnd() const;
    std::string_view TextOf(const Token& token) const;
    std::string NameOf(const Token& token) const;
    std::string TakeName(bool numeric);
    // A line number written as such, if one comes next.
    std::optional<uint32_t> TakeLineNumber();

    // --- expressions, lowest precedence first
    Value Expression();
    Value Disjunction();
    Value Conjunction();
    Value Negation();
    Value Comparison();
    Value Sum();
    Value Product();
    Value Unary();
    Value Power();
    Value Primary();
    Value CallFunction(const FunctionRow& row);
    double Number();
    std::string Text();
    int64_t Integer(int64_t lowest, int64_t highest);
    // A graphics argument list of `count` numbers, as the overlay takes them.
    std::string GraphicsArguments(int count);
    void SendGraphics(std::string_view command, std::string_view arguments);

    // GSIZE's and MOUSE's two numeric variables, and what fills them in.
    void TakeAnswerNames();
    void Answered(State waiting, int first, int second);

    // --- variables
    void Assign(const std::string& name, const Value& value);
    Value Variable(const std::string& name) const;
    void ClearVariables();
    double Random(double argument);

    BasicOutput& out_;
    KeySource& keys_;
    BasicLimits limits_;
    ProgramStore program_;
    StoredPrograms stored_;
    State state_ = State::Ready;
    uint32_t now_ = 0;

    ProgramLine direct_;
    const std::vector<Token>* tokens_ = &direct_.tokens;
    const std::string* text_ = &direct_.text;
    Position pos_;
    bool jumped_ = false; // the statement moved on by itself
    int depth_ = 0;

    std::map<std::string, double> numbers_;
    std::map<std::string, std::string> strings_;
    size_t stringBytes_ = 0;
    std::vector<Position> gosubs_;
    std::vector<ForFrame> fors_;

    // what a wait fills in when it ends
    std::vector<std::string> inputNames_;
    std::string inputPrompt_;
    std::array<std::string, 2> answerNames_;
    uint32_t waitUntil_ = 0;
    std::optional<XmodemSession> transfer_;
    std::string transferName_;
    bool mouseOn_ = false;

    uint32_t listNext_ = 0;
    uint32_t listLast_ = 0;
    uint64_t random_ = 0x2545F4914F6CDD1DULL;
    double lastRandom_ = 0;
};
