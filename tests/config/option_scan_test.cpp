// The option scanner: every edge of the DOS switch-character rules as one table of argument
// words -> the answers of successive calls, with option_index and option_arg after each,
// and the error lines on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "support/pc_fixture.h"

namespace {

// The tail is the C library's text for EINVAL, the errno value a bad option is expected to set.
// Captured output is compared whole, so the wording and the final newline both count.
const char* const ERROR_LINE = "get command line option: Invalid argument\n";

// Argument words as a mutable vector, word 0 the program name, ended by a null pointer.
class Argv {
   public:
    // Word 0 is always the program name, so the words passed in start at index 1, where a fresh
    // scan begins.
    explicit Argv(const std::vector<std::string>& words) : store_{"VAROCFG"} {
        store_.insert(store_.end(), words.begin(), words.end());
        // Pointers are taken only once store_ has its final size. A later insertion could move the
        // strings, and short strings may hold their characters inside the object, so earlier
        // pointers would dangle. A copied Argv would likewise point into the original's strings.
        for (auto& w : store_) {
            ptrs_.push_back(w.data());
        }
        ptrs_.push_back(nullptr);
    }

    // Counted from store_, so the closing null is left out: {"/b"} gives 2 although ptrs_ holds 3
    // entries.
    int argc() const {
        return static_cast<int>(store_.size());
    }

    char* const* argv() const {
        return ptrs_.data();
    }

   private:
    std::vector<std::string> store_;
    std::vector<char*> ptrs_;
};

struct Step {
    // The letter accepted, '?' for a refused option, or -1 at the end. High bytes are expected as
    // positive values, 0xE9 as 233, so that 0xFF cannot be confused with -1.
    int16_t ret;
    int16_t index;    // option_index after the call
    const char* arg;  // option_arg after the call, or null
};

struct ScanCase {
    const char* name;
    std::vector<std::string> words;
    uint8_t switch_ch;
    const char* options;
    std::vector<Step> steps;
    // Total for the whole row, not for one call, because standard error is captured across all its
    // steps.
    int error_lines;
    // Goes into option_report; rows that leave it out run with reporting on.
    int16_t report = 1;
};

std::string show(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) {
        s += " [";
        for (char raw : w) {
            // Where char is signed, byte 0xE9 would be negative and reach %02X as FFFFFFE9; going
            // through unsigned char keeps it at two digits.
            const auto c = static_cast<unsigned char>(raw);
            if (c >= 0x20 && c < 0x7F) {
                s += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                s += hex;
            }
        }
        s += "]";
    }
    return s;
}

class OptionScanTest : public PcTest {
   protected:
    // The scanner keeps its state in globals between calls, so each test has to start from a reset
    // or it would continue the previous test's scan.
    void SetUp() override {
        PcTest::SetUp();
        option_scan_reset();
    }
};

// clang-format off
const ScanCase scan_cases[] = {
    {"no words",                {},              '/', "Bb", {{-1, 1, nullptr}}, 0},
    {"one letter",              {"/b"},          '/', "Bb", {{'b', 2, nullptr}, {-1, 2, nullptr}}, 0},
    {"two words",               {"/B", "/b"},    '/', "Bb", {{'B', 2, nullptr}, {'b', 3, nullptr}, {-1, 3, nullptr}}, 0},
    {"two letters in one word", {"/Bb"},         '/', "Bb", {{'B', 1, nullptr}, {'b', 2, nullptr}, {-1, 2, nullptr}}, 0},
    {"bad letter",              {"/x"},          '/', "Bb", {{'?', 1, nullptr}, {-1, 2, nullptr}}, 1},
    {"bad letter ends the scan",{"/x", "/b"},    '/', "Bb", {{'?', 1, nullptr}, {-1, 2, nullptr}}, 1},
    {"bad letter then good",    {"/xb"},         '/', "Bb", {{'?', 1, nullptr}, {'b', 2, nullptr}, {-1, 2, nullptr}}, 1},
    {"each bad letter reported",{"/xy"},         '/', "Bb", {{'?', 1, nullptr}, {'?', 1, nullptr}, {-1, 2, nullptr}}, 2},
    {"dash is no switch",       {"-b"},          '/', "Bb", {{-1, 1, nullptr}}, 0},
    {"switch alone consumed",   {"/"},           '/', "Bb", {{-1, 2, nullptr}}, 0},
    {"double switch",           {"//b"},         '/', "Bb", {{-1, 2, nullptr}}, 0},
    {"first non-option stops",  {"file", "/b"},  '/', "Bb", {{-1, 1, nullptr}}, 0},
    {"option then non-option",  {"/b", "file"},  '/', "Bb", {{'b', 2, nullptr}, {-1, 2, nullptr}}, 0},
    {"switch dash accepts -b",  {"-b"},          '-', "Bb", {{'b', 2, nullptr}, {-1, 2, nullptr}}, 0},
    {"switch dash stops at /b", {"/b"},          '-', "Bb", {{-1, 1, nullptr}}, 0},
    {"argument in the word",    {"/fname"},      '/', "f:", {{'f', 2, "name"}, {-1, 2, nullptr}}, 0},
    {"argument as next word",   {"/f", "name"},  '/', "f:", {{'f', 3, "name"}, {-1, 3, nullptr}}, 0},
    {"argument missing",        {"/f"},          '/', "f:", {{'?', 2, nullptr}, {-1, 2, nullptr}}, 1},
    {"empty argument word",     {"/f", ""},      '/', "f:", {{'f', 3, ""}, {-1, 3, nullptr}}, 0},
    {"argument then option",    {"/fx", "/b"},   '/', "f:b",{{'f', 2, "x"}, {'b', 3, nullptr}, {-1, 3, nullptr}}, 0},
    {"colon is never an option",{"/:"},          '/', "Bb", {{'?', 1, nullptr}, {-1, 2, nullptr}}, 1},
    {"colon refused when listed",{"/:"},         '/', "b:", {{'?', 1, nullptr}, {-1, 2, nullptr}}, 1},
    {"question mark accepted",  {"/?"},          '/', "?",  {{'?', 2, nullptr}, {-1, 2, nullptr}}, 0},
    {"empty word",              {""},            '/', "Bb", {{-1, 1, nullptr}}, 0},
    {"empty word, switch 0",    {""},            0,   "Bb", {{-1, 1, nullptr}}, 0},
    {"switch 0 takes no word",  {"/b"},          0,   "Bb", {{-1, 1, nullptr}}, 0},
    {"high option bytes",       {"/\xE9\xFF"},   '/', "\xE9\xFF", {{0xE9, 1, nullptr}, {0xFF, 2, nullptr}, {-1, 2, nullptr}}, 0},
    {"high switch byte",        {"\xFA" "b"},    0xFA, "Bb", {{'b', 2, nullptr}, {-1, 2, nullptr}}, 0},
    {"no report when off",      {"/x"},          '/', "Bb", {{'?', 1, nullptr}, {-1, 2, nullptr}}, 0, 0},
};

// clang-format on

TEST_F(OptionScanTest, EdgeCases) {
    for (const ScanCase& c : scan_cases) {
        SCOPED_TRACE(std::string(c.name) + ":" + show(c.words) + " switch " +
                     std::to_string(c.switch_ch) + " options \"" + c.options + "\"");
        pc_reset();
        pc.switch_char = c.switch_ch;
        // Makes the scanner forget the switch character learned in the previous row, so that the
        // first call asks for the one just set. The report flag is set after this, so the row's
        // value is the one in force.
        option_scan_reset();
        option_report = c.report;
        Argv args(c.words);

        testing::internal::CaptureStderr();
        // The calls share one scan, so order matters. For "/Bb" the first call gives 'B' with the
        // index still 1, as a letter remains in that word; the second gives 'b' and moves to 2;
        // the third gives -1.
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Step& want = c.steps[i];
            int16_t got      = option_scan(args.argc(), args.argv(), c.options);
            SCOPED_TRACE("call " + std::to_string(i + 1));
            EXPECT_EQ(got, want.ret);
            EXPECT_EQ(option_index, want.index);
            // Null and "" are different answers: "/f" followed by an empty word must yield a real
            // empty string, while no argument yields null.
            if (want.arg == nullptr) {
                EXPECT_EQ(option_arg, nullptr);
            } else {
                ASSERT_NE(option_arg, nullptr);
                EXPECT_STREQ(option_arg, want.arg);
            }
        }
        std::string expected;
        // "/xy" expects the line twice; a count of 0 demands that nothing at all was printed.
        for (int i = 0; i < c.error_lines; i++) {
            expected += ERROR_LINE;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    }
}

TEST_F(OptionScanTest, BadOptionSetsInvalidArgumentEvenWhenSilent) {
    Argv args({"/x"});
    option_report = 0;
    // Cleared first so that EINVAL can only come from the scan below.
    errno         = 0;
    EXPECT_EQ(option_scan(args.argc(), args.argv(), "Bb"), '?');
    EXPECT_EQ(errno, EINVAL);
}

// The switch character is asked of DOS on the first call only; a stored 0 (no answer) is
// asked again on every call.
TEST_F(OptionScanTest, SwitchCharacterAskedOnce) {
    // Counts the recorded INT 21h calls with AX=3700h, the DOS request for the switch character.
    // Each matching comparison adds 1.
    auto asks = [] {
        int n = 0;
        for (const auto& call : pc.calls) {
            n += call.n == 0x21 && call.in.ax == 0x3700;
        }
        return n;
    };
    Argv args({"/B", "/b"});
    pc.record_calls = true;
    // Three calls are made here, giving 'B', 'b' and -1, yet only one request may be recorded.
    while (option_scan(args.argc(), args.argv(), "Bb") != -1) {
    }
    EXPECT_EQ(asks(), 1);
    EXPECT_EQ(switch_char, '/');

    option_scan_reset();
    // Recording stays on, so without this the request from the first half would make the final
    // count 4.
    pc.calls.clear();
    pc.switch_char = 0;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(option_scan(args.argc(), args.argv(), "Bb"), -1);
    }
    EXPECT_EQ(asks(), 3);
}

// option_index is 16-bit: words it cannot reach are not scanned, so it never wraps, and an
// index set negative never reaches the vector.
TEST_F(OptionScanTest, IndexStaysInItsRange) {
    // With the program name this makes 40001 words, more than a 16-bit index can reach. The
    // parentheses select the count-and-value constructor.
    Argv args(std::vector<std::string>(40000, "/b"));
    int accepted = 0;
    while (option_scan(args.argc(), args.argv(), "Bb") == 'b') {
        accepted++;
        // Stops at once if the index wraps to a negative value, before another call could use it.
        ASSERT_GT(option_index, 0);
    }
    // The index starts at 1 and each accepted word adds one, so it reaches 32767 after 32766
    // words; the word at 32767 is not scanned.
    EXPECT_EQ(accepted, INT16_MAX - 1);
    EXPECT_EQ(option_index, INT16_MAX);

    option_scan_reset();
    // Set after the reset, which would otherwise be free to overwrite it. Used unchecked, it would
    // read before the start of the pointer array.
    option_index = -5;
    EXPECT_EQ(option_scan(args.argc(), args.argv(), "Bb"), -1);
}

// A null word inside the count ends the scan, and a null word never becomes an argument.
TEST_F(OptionScanTest, NullWordsEndTheScan) {
    char prog[]   = "VAROCFG";
    char opt[]    = "/f";
    // The count passed is 3, so both nulls lie inside it and the count alone cannot end the scan.
    char* words[] = {prog, nullptr, nullptr};
    EXPECT_EQ(option_scan(3, words, "Bb"), -1);
    EXPECT_EQ(option_index, 1);

    option_scan_reset();
    // Only word 1 is replaced; word 2 stays null. The option "f:" needs an argument and finds that
    // null within the count, which must be treated as a missing argument.
    words[1] = opt;
    testing::internal::CaptureStderr();
    EXPECT_EQ(option_scan(3, words, "f:"), '?');
    EXPECT_EQ(option_arg, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ERROR_LINE);
}

}  // namespace
