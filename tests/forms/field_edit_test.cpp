// Field editing operations, driven through form_edit with key scripts: the cursor walk over
// literal text and sets, End, word moves, word deletes in both modes, Del and insert,
// Backspace across fields, clearing and restoring; and the two string shifts.
//
// Fields stand at column 10 of rows 1, 3 and 5, so without literal text a field's position p
// is on column 10 + p. Every row ends with Esc, which must give the buffers back untouched.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/edit_harness.h"

namespace {

using namespace edit_harness;

// The class adds nothing to FormEditTest. It gives these tests their own suite name, while the
// window, the key script and the snapshot before the last key come from the base fixture.
class FieldEdit : public FormEditTest {};

// The remaining FieldSpec members keep their defaults: type ' ', MODE_KEEP, no validator and no
// prefix. The text may be longer than the template has positions, because define sizes the buffer
// for the longer of the two.
FieldSpec f0(const std::string& tmpl, const std::string& text) {
    return {1, 10, tmpl, text};
}

// Same column as f0 but two rows lower, so a position has the same column in both fields unless
// literal text shifts it. Defined after f0, it has index 1 in the expected field number.
FieldSpec f1(const std::string& tmpl, const std::string& text) {
    return {3, 10, tmpl, text};
}

// End goes just behind the last nonblank character, but not beyond the last input position: "abc"
// in five positions gives column 13, "abcde" gives 14. When the cursor already stands on the text
// end, End goes to the last position instead. That fits the empty field too, where the text end is
// column 10, the starting place, and one End gives 14.
TEST_F(FieldEdit, TextEnd) {
    // clang-format off
    const std::vector<EditCase> cases = {
        {"after the text", {f0("*****", "abc")}, {KEY_END}, {"abc  "}, 0, 13},
        {"second End to the last position", {f0("*****", "abc")}, {KEY_END, KEY_END},
         {"abc  "}, 0, 14},
        {"full field", {f0("*****", "abcde")}, {KEY_END}, {"abcde"}, 0, 14},
        {"empty field", {f0("*****", "")}, {KEY_END}, {"     "}, 0, 14},
        {"inner blanks count as text", {f0("*******", "a b")}, {KEY_END}, {"a b    "}, 0, 13},
        {"trailing literal", {f0("###'kg'", "123")}, {KEY_END}, {"123"}, 0, 12},
        {"Home after End", {f0("*****", "abc")}, {KEY_END, KEY_HOME}, {"abc  "}, 0, 10},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        // Each row starts from an emptied window and a new form, so neither a changed text nor
        // insert mode carries over from the row before.
        check(c);
    }
}

// Words start at positions 0, 3 and 6, which are columns 10, 13 and 16. With no further word in
// the field, Ctrl-Right goes to the start of the next field. In "ab     x" the x is at position 7,
// the last one, and does not count as a stop, so a single Ctrl-Right already leaves the field.
TEST_F(FieldEdit, WordMoves) {
    const FieldSpec a = f0("********", "ab cd ef");
    // The blanks are where a has them, so column 16 alone does not tell which field the cursor is
    // in; the expected field index does. Tab and six Rights put the cursor on the k.
    const FieldSpec b = f1("********", "gh ij kl");
    // clang-format off
    const std::vector<EditCase> cases = {
        {"to the next word", {a, b}, {KEY_CTRL_RIGHT}, {"ab cd ef", "gh ij kl"}, 0, 13},
        {"and the next", {a, b}, times(2, KEY_CTRL_RIGHT), {"ab cd ef", "gh ij kl"}, 0, 16},
        {"from the last word into the next field", {a, b}, times(3, KEY_CTRL_RIGHT),
         {"ab cd ef", "gh ij kl"}, 1, 10},
        {"a word on the last position is passed over",
         {f0("********", "ab     x"), b}, {KEY_CTRL_RIGHT}, {"ab     x", "gh ij kl"}, 1, 10},
        {"left to the word start", {a, b}, Keys{KEY_TAB} + times(6, KEY_RIGHT) + Keys{KEY_CTRL_LEFT},
         {"ab cd ef", "gh ij kl"}, 1, 13},
        {"left twice", {a, b}, Keys{KEY_TAB} + times(6, KEY_RIGHT) + times(2, KEY_CTRL_LEFT),
         {"ab cd ef", "gh ij kl"}, 1, 10},
        {"left from the first position: the last word of the previous field", {a, b},
         Keys{KEY_TAB} + times(6, KEY_RIGHT) + times(3, KEY_CTRL_LEFT), {"ab cd ef", "gh ij kl"},
         0, 16},
        {"left inside a word goes to its start", {a, b}, times(4, KEY_RIGHT) + Keys{KEY_CTRL_LEFT},
         {"ab cd ef", "gh ij kl"}, 0, 13},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        check(c);
    }
}

// The deleted range ends before the cursor and starts at the blank in front of the word, or at
// position 0 for the first word. On the g (position 8) it is positions 3 to 7: overwrite mode
// blanks them in place, insert mode closes the gap, and both leave the cursor at column 13. From
// the first position of the first field, the key wraps to the last field and erases just one
// character there.
TEST_F(FieldEdit, DeleteWordLeft) {
    // The text fills all eleven positions, with words at 0, 4 and 8, so eight Rights reach the g
    // and five reach the e.
    const FieldSpec s = f0("***********", "abc def ghi");
    // clang-format off
    const std::vector<EditCase> cases = {
        {"overwrite, on the g", {s}, times(8, KEY_RIGHT) + Keys{KEY_CTRL_BACKSPACE},
         {"abc     ghi"}, 0, 13},
        {"insert, on the g", {s}, Keys{KEY_INS} + times(8, KEY_RIGHT) + Keys{KEY_CTRL_BACKSPACE},
         {"abcghi     "}, 0, 13, 1},
        {"overwrite, on the e", {s}, times(5, KEY_RIGHT) + Keys{KEY_CTRL_BACKSPACE},
         {"abc  ef ghi"}, 0, 13},
        {"insert, on the e", {s}, Keys{KEY_INS} + times(5, KEY_RIGHT) + Keys{KEY_CTRL_BACKSPACE},
         {"abcef ghi  "}, 0, 13, 1},
        {"first word, insert", {f0("*****", "ab cd")},
         Keys{KEY_INS} + times(2, KEY_RIGHT) + Keys{KEY_CTRL_BACKSPACE}, {" cd  "}, 0, 10, 1},
        {"first position of the first field wraps to the last field's text end",
         {f0("*****", "abc"), f1("*****", "vwxyz")}, {KEY_CTRL_BACKSPACE}, {"abc  ", "vwxy "},
         1, 14},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        // The closing 1 in some rows is the expected insert mode. Rows without it expect 0 through
        // EditCase's default, so a mode left on by mistake fails them.
        check(c);
    }
}

// Unlike the delete to the left, this one closes the gap in overwrite mode as well. It takes the
// rest of the word and the blanks behind it: from position 0, "abc " goes and four blanks come in
// at the end. On a blank it takes blanks only, which joins "abc" and "def". The cursor keeps its
// column.
TEST_F(FieldEdit, DeleteWordRight) {
    const FieldSpec s = f0("***********", "abc def ghi");
    // clang-format off
    const std::vector<EditCase> cases = {
        {"from the first position", {s}, {KEY_CTRL_T}, {"def ghi    "}, 0, 10},
        {"on a blank removes only the blanks", {s}, times(3, KEY_RIGHT) + Keys{KEY_CTRL_T},
         {"abcdef ghi "}, 0, 13},
        {"inside a word, insert mode", {s}, Keys{KEY_INS} + times(4, KEY_RIGHT) + Keys{KEY_CTRL_T},
         {"abc ghi    "}, 0, 14, 1},
        {"the last word", {s}, times(8, KEY_RIGHT) + Keys{KEY_CTRL_T}, {"abc def    "}, 0, 18},
        {"full field without blanks", {f0("*****", "abcde")}, {KEY_CTRL_T}, {"     "}, 0, 10},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        check(c);
    }
}

TEST_F(FieldEdit, DeleteAndInsert) {
    // With no blank in the text, each shift is visible: Del brings a blank in at the end, and an
    // inserted character drops the e.
    const FieldSpec full = f0("*****", "abcde");
    // clang-format off
    const std::vector<EditCase> cases = {
        {"Del pulls the rest left", {full}, {KEY_RIGHT, KEY_DEL}, {"acde "}, 0, 11},
        {"Del on the last position", {full}, {KEY_END, KEY_DEL}, {"abcd "}, 0, 14},
        {"typing in insert mode pushes the last character out", {full},
         Keys{KEY_INS, KEY_RIGHT} + typed("X"), {"aXbcd"}, 0, 12, 1},
        {"Ins twice is overwrite again", {full}, Keys{KEY_INS, KEY_INS, KEY_RIGHT} + typed("X"),
         {"aXcde"}, 0, 12},
        {"Del between literal text", {f0("##'-'##", "1234")}, {KEY_RIGHT, KEY_DEL}, {"134 "}, 0,
         11},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        // The work text holds input characters only. In "##'-'##" the 3 therefore moves from
        // behind the dash to in front of it when the 2 is deleted, and the dash stays where it is.
        check(c);
    }
}

// Inside a field, overwrite mode blanks the character to the left and insert mode pulls the rest
// over it. From a first position the key goes to the previous field's text end and blanks what is
// there: for "abc" that is already a blank at column 13, for "abcde" it is the e at column 14. The
// first field has no previous one and Backspace does not wrap, although Ctrl-Backspace does.
TEST_F(FieldEdit, Backspace) {
    // clang-format off
    const std::vector<EditCase> cases = {
        {"inside the field, overwrite", {f0("*****", "abcde")},
         times(2, KEY_RIGHT) + Keys{KEY_BACKSPACE}, {"a cde"}, 0, 11},
        {"inside the field, insert", {f0("*****", "abcde")},
         Keys{KEY_INS} + times(2, KEY_RIGHT) + Keys{KEY_BACKSPACE}, {"acde "}, 0, 11, 1},
        {"first position of the first field does nothing", {f0("*****", "abcde")},
         {KEY_BACKSPACE}, {"abcde"}, 0, 10},
        {"into the previous field's text end, which is a blank",
         {f0("*****", "abc"), f1("*****", "xyz")}, {KEY_TAB, KEY_BACKSPACE}, {"abc  ", "xyz  "},
         0, 13},
        {"into a full previous field erases its last character",
         {f0("*****", "abcde"), f1("*****", "xyz")}, {KEY_TAB, KEY_BACKSPACE},
         {"abcd ", "xyz  "}, 0, 14},
        {"leaving the field turns insert mode off first",
         {f0("*****", "abcde"), f1("*****", "xyz")}, {KEY_TAB, KEY_INS, KEY_BACKSPACE},
         {"abcd ", "xyz  "}, 0, 14},
        {"over literal text", {f0("##'-'##", "1234")}, times(2, KEY_RIGHT) + Keys{KEY_BACKSPACE},
         {"1 34"}, 0, 11},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        check(c);
    }
}

// Ctrl-U is limited to the current field, while Ctrl-Y goes on through the later ones and leaves
// earlier fields alone. Ctrl-R refills the field from its buffer but does not move the cursor,
// which stays at column 12 after the two typed characters.
TEST_F(FieldEdit, ClearAndRestore) {
    const FieldSpec a = f0("*****", "abcde");
    const FieldSpec b = f1("*****", "fghij");
    // A third field shows that Ctrl-Y from the middle one keeps "abcde" before it and blanks
    // "klmno" after it.
    const FieldSpec c = {5, 10, "*****", "klmno"};
    // clang-format off
    const std::vector<EditCase> cases = {
        {"Ctrl-U blanks from the cursor", {a, b}, times(2, KEY_RIGHT) + Keys{KEY_CTRL_U},
         {"ab   ", "fghij"}, 0, 12},
        {"Ctrl-Y blanks the rest and every later field", {a, b, c},
         Keys{KEY_TAB} + times(2, KEY_RIGHT) + Keys{KEY_CTRL_Y}, {"abcde", "fg   ", "     "}, 1,
         12},
        {"Ctrl-Y in the last field", {a, b}, Keys{KEY_TAB, KEY_CTRL_Y}, {"abcde", "     "}, 1, 10},
        {"Ctrl-R brings the buffer back", {a, b}, typed("xy") + Keys{KEY_CTRL_U, KEY_CTRL_R},
         {"abcde", "fghij"}, 0, 12},
    };
    // clang-format on
    for (const EditCase& x : cases) {
        check(x);
    }
}

// Literal text, decimal points and sets between input positions: the cursor's column counts
// every screen column before its item, and sets are read whole whatever they hold.
TEST_F(FieldEdit, TemplateWalk) {
    // clang-format off
    const std::vector<EditCase> cases = {
        {"Right over a literal", {f0("##'-'##", "1234")}, times(2, KEY_RIGHT), {"1234"}, 0, 13},
        {"Left back over it", {f0("##'-'##", "1234")}, times(2, KEY_RIGHT) + Keys{KEY_LEFT},
         {"1234"}, 0, 11},
        {"typing across it", {f0("##'-'##", "1234")}, typed("567"), {"5674"}, 0, 14},
        {"leading literal", {f0("'ab'###", "123")}, {}, {"123"}, 0, 12},
        {"leading literal, End", {f0("'ab'###", "123")}, {KEY_END}, {"123"}, 0, 14},
        {"decimal point of a plain field", {f0("##.##", "1234")}, times(2, KEY_RIGHT), {"1234"},
         0, 13},
        {"blanks in the template take no column", {f0("# # #", "123")}, times(2, KEY_RIGHT),
         {"123"}, 0, 12},
        {"set holding a quote", {f0("[\"]#", "a1")}, {KEY_RIGHT}, {"a1"}, 0, 11},
        {"a refused quote at that set", {f0("[\"]#", "a1")}, typed("\""), {"a1"}, 0, 10},
        {"choice with a quote, then a literal", {f0("<'1>'-'#", "15")}, {KEY_RIGHT}, {"15"}, 0,
         12},
        {"choice holding its own opener", {f0("<<=>#", "=5")},
         Keys{KEY_RIGHT, KEY_LEFT} + typed("<"), {"<5"}, 0, 11},
        {"exclusion holding its own opener", {f0("[x[]#", "a1")},
         Keys{KEY_RIGHT, KEY_LEFT} + typed("x["), {"a1"}, 0, 10},
        {"a '<' just before the template is not read",
         {{1, 10, "##", "12", ' ', MODE_KEEP, nullptr, "x<"}}, {KEY_RIGHT}, {"12"}, 0, 11},
        {"Right on the last position of the last field wraps",
         {f0("###", "123"), f1("##", "45")}, Keys{KEY_TAB, KEY_RIGHT, KEY_RIGHT}, {"123", "45"}, 0,
         10},
        {"Left on the first position of the first field wraps",
         {f0("###", "123"), f1("#'-'#", "45")}, {KEY_LEFT}, {"123", "45"}, 1, 12},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        // The "x<" prefix shares a heap block with its template, so reading back into it is no
        // out-of-bounds access. Only a wrong column or text in that row would reveal it.
        check(c);
    }
}

// Up lands on the nearest column of the field above through edit_goto_col, which never leaves
// the field even when the column lies past its last input position.
TEST_F(FieldEdit, GotoColumnStaysInTheField) {
    // clang-format off
    const std::vector<EditCase> cases = {
        {"past a trailing literal", {f0("##'xyz'", "12"), f1("#########", "123456789")},
         Keys{KEY_TAB} + times(4, KEY_RIGHT) + Keys{KEY_UP}, {"12", "123456789"}, 0, 11},
        {"within the field", {f0("#'-'###", "1234"), f1("#########", "123456789")},
         Keys{KEY_TAB} + times(3, KEY_RIGHT) + Keys{KEY_UP}, {"1234", "123456789"}, 0, 13},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        // Tab and four Rights give column 14, which in "##'xyz'" is literal text, so Up settles on
        // the last input position, column 11. In "#'-'###" the input columns are 10, 12, 13 and
        // 14, so column 13 is met exactly.
        check(c);
    }
}

// What the screen shows of the current field after edits that redraw part of it.
TEST_F(FieldEdit, EditsAreShown) {
    // EditCase compares the work text, which would miss a wrong redraw. These rows compare the
    // screen cells instead.
    struct ShownCase {
        const char* name;
        FieldSpec field;
        Keys keys;
        // Covers the field's full width, literal text included: after Del the work text is "bcd "
        // but the cells read "b-cd ".
        std::string shown;
    };

    // clang-format off
    const std::vector<ShownCase> cases = {
        {"format P shows blanks",        f0("PP*", ""),            typed("abc"),                            "  c"},
        {"type P shows blanks",          {1, 10, "***", "", 'P'},  typed("ab"),                             "   "},
        {"insert redraws the rest",      f0("*'-'***", "abcd"),    Keys{KEY_INS} + typed("X"),              "X-abc"},
        {"Del redraws the rest",         f0("*'-'***", "abcd"),    {KEY_DEL},                               "b-cd "},
        {"Ctrl-Backspace, insert",       f0("*******", "ab cd"),
                                         Keys{KEY_INS} + times(4, KEY_RIGHT) + Keys{KEY_CTRL_BACKSPACE},   "abd    "},
        {"Ctrl-T",                       f0("*******", "ab cd"),   {KEY_CTRL_T},                            "cd     "},
        {"Ctrl-U",                       f0("*****", "abcde"),     Keys{KEY_RIGHT, KEY_CTRL_U},             "a    "},
        {"Ctrl-R",                       f0("*****", "abcde"),     typed("xy") + Keys{KEY_CTRL_R},          "abcde"},
        {"Backspace, overwrite",         f0("*****", "abcde"),     Keys{KEY_END, KEY_BACKSPACE},            "abc e"},
    };
    // clang-format on
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This also clears before_last. The probe takes a snapshot only while taken is false, so
        // without it every later row would be compared with the first row's screen.
        fresh();
        define({c.field});
        EXPECT_EQ(run(c.keys, KEY_ESC), ERR_ESCAPE);
        // The cells were copied before Esc was read, while the form still existed. If no snapshot
        // was taken, shown is empty and differs from each expected string.
        EXPECT_EQ(before_last.shown, c.shown);
    }
}

// One text and one count serve both directions. The expected strings are as long as the text,
// because a shift fills the vacated places with blanks and does not shorten it.
struct ShiftCase {
    std::string text;
    int n;
    std::string left;
    std::string right;
};

// By 2, "abcde" becomes "cde  " to the left and "  abc" to the right. A count at or above the
// length blanks everything, and zero or a negative count changes nothing.
TEST(TextShift, WithinTheLength) {
    // clang-format off
    const std::vector<ShiftCase> cases = {
        {"abcde", 1, "bcde ", " abcd"},
        {"abcde", 2, "cde  ", "  abc"},
        {"abcde", 5, "     ", "     "},
        {"abcde", 9, "     ", "     "},
        {"abcde", 0, "abcde", "abcde"},
        {"abcde", -3, "abcde", "abcde"},
        {"", 3, "", ""},
        {"a", 1, " ", " "},
    };
    // clang-format on
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" by " + std::to_string(c.n));
        std::vector<char> left(c.text.begin(), c.text.end());
        // The shifts get no length, so the terminator must mark the end. For the empty text it is
        // the only element.
        left.push_back('\0');
        // Copied before either shift runs, so both directions start from the original text.
        std::vector<char> right = left;
        text_shift_left(left.data(), c.n);
        text_shift_right(right.data(), c.n);
        EXPECT_EQ(std::string(left.data()), c.left);
        EXPECT_EQ(std::string(right.data()), c.right);
        // The last element is the terminator's original place, which a shift must not overwrite
        // with a character or a blank.
        EXPECT_EQ(left.back(), '\0');
        EXPECT_EQ(right.back(), '\0');
    }
}

}  // namespace
