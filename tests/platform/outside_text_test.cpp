// Outside text is printed with every byte a terminal could act on escaped.
#include "platform/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string in;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. It
// prints the input escaped, which keeps raw control bytes out of the test output.
void PrintTo(const Case& c, std::ostream* os) {
    *os << '"' << outside_text_shown(c.in) << '"';
}

class OutsideText : public testing::TestWithParam<Case> {};

TEST_P(OutsideText, ShowsControlBytesEscaped) {
    EXPECT_EQ(outside_text_shown(GetParam().in), GetParam().shown);
}

// The literals are split after \x9b because a hex escape would otherwise take in the digit 2. The
// row with a zero byte passes its length, or the string would end at "a". A backslash is doubled,
// so literal text \x1b cannot be mistaken for an escaped byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideText,
    testing::Values(Case{"xterm-256color", "xterm-256color"}, Case{"", ""},
                    Case{"x\x1b]0;owned\x07y", "x\\x1b]0;owned\\x07y"},
                    Case{std::string("a\0b", 3), "a\\x00b"}, Case{"\x7f", "\\x7f"},
                    Case{"\x9b"
                         "2J",
                         "\\x9b2J"},  // 8-bit CSI
                    Case{"\xc2\x9b"
                         "2J",
                         "\\xc2\\x9b2J"},  // CSI as UTF-8
                    Case{"caf\xc3\xa9/\xe2\x94\x80", "caf\xc3\xa9/\xe2\x94\x80"},
                    Case{"\xc0\xaf", "\\xc0\\xaf"},           // overlong
                    Case{"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // surrogate
                    Case{"\xe2\x94", "\\xe2\\x94"},           // cut short
                    Case{"a\\x1b", "a\\\\x1b"}));

}  // namespace
