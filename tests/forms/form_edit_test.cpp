// The form editing loop, driven with key scripts: typed characters (case, acceptance, the
// advance rule, the MODE_REPLACE auto-clear), numeric fields, moves between fields,
// validation, Finish and Abort, and the mouse through the key wait.
//
// Fields stand at column 10 of rows 1, 3 and 5 unless a case needs other places, so without
// literal text a field's position p is on column 10 + p.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "forms/edit_harness.h"
#include "support/screen_dump.h"

namespace {

using namespace edit_harness;

class FormEdit : public FormEditTest {};

FieldSpec at(int row, const std::string& tmpl, const std::string& text, char type = ' ',
             int mode = MODE_KEEP, FieldValidator validate = nullptr) {
    return {row, 10, tmpl, text, type, mode, validate};
}

// Validation routines.
int16_t refuse_at_3(char*) {
    // Positions are counted from 1 and 0 means accepted, so 3 is index 2 of the work text, column
    // 12 for a field at column 10.
    return 3;
}

int16_t refuse_above_length(char*) {
    return 99;
}

int16_t refuse_negative(char*) {
    return -1;
}

// Equal to the length of the five-position field it is used on, the largest result still taken as
// a position; refuse_above_length and refuse_negative lie outside that range.
int16_t refuse_at_length(char*) {
    return 5;
}

// Refuses a number below 20 at its first position.
int16_t at_least_20(char* work) {
    // atoi skips leading blanks, so the right-aligned " 15" reads as 15 and is refused, while 20
    // and above give 0.
    return std::atoi(work) < 20 ? 1 : 0;
}

// Each case holds a label, the fields, the keys, the expected texts, the index of the field that
// ends up current (from 0), the cursor column and, in some tables, the insert flag. With
// "<12>[xyz]" the keys 32xw store only 2 and w, as the 3 and the x are refused. In "###" the 4 of
// 1234 overwrites the 3, because the cursor has stayed on the last position.
TEST_F(FormEdit, TypedCharacters) {
    // clang-format off
    const std::vector<EditCase> cases = {
        {"format U", {at(1, "UUUUU", "")}, typed("abc"), {"ABC  "}, 0, 13},
        {"format L", {at(1, "LLLLL", "")}, typed("ABC"), {"abc  "}, 0, 13},
        {"type U", {at(1, "*****", "", 'U')}, typed("ab1"), {"AB1  "}, 0, 13},
        {"format M", {at(1, "MMMMMMMM", "")}, typed("jo smith"), {"Jo Smith"}, 0, 17},
        {"type M after separators", {at(1, "**********", "", 'M')}, typed("ann-marie"),
         {"Ann-Marie "}, 0, 19},
        {"type L, letters only", {at(1, "AAAAA", "", 'L')}, typed("Ab1C"), {"abc  "}, 0, 13},
        {"refused characters do not move the cursor", {at(1, "#####", "")}, typed("a1 2x"),
         {"1 2  "}, 0, 13},
        {"choice and exclusion sets", {at(1, "<12>[xyz]", "")}, typed("32xw"), {"2w"}, 0, 11},
        {"codes outside printable ASCII are ignored at ?", {at(1, "???", "")},
         Keys{0x00E9, 0x0081, 0x2207} + typed("a"), {"a  "}, 0, 11},
        {"a period in a plain field is a character", {at(1, "*****", "")}, typed("."),
         {".    "}, 0, 11},
        {"typing past the end moves into the next field", {at(1, "###", ""), at(3, "###", "")},
         typed("12345"), {"123", "45 "}, 1, 12},
        {"the last position of the last field keeps the cursor", {at(1, "###", "")},
         typed("1234"), {"124"}, 0, 12},
        {"a numeric last field goes home instead", {at(1, "###", "", '9')}, typed("123"),
         {"123"}, 0, 10},
        {"format P stores the text", {at(1, "PPP", "")}, typed("ab"), {"ab "}, 0, 12},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        check(c);
    }
}

TEST_F(FormEdit, ReplaceModeAutoClear) {
    // Three characters in five positions: the cursor starts on column 13 and the auto-clear is
    // armed. A printable key, or one the form ignores such as F1, then blanks the text first. A
    // cursor key disarms it, so Left followed by Z overwrites the c and gives "abZ  ". Down enters
    // a replace field without arming it, which is why W changes only the first letter of hello.
    // The plain 2 in some specs is MODE_REPLACE.
    const FieldSpec repl  = at(1, "*****", "abc", ' ', MODE_REPLACE);
    const FieldSpec other = at(3, "*****", "xy");
    // clang-format off
    const std::vector<EditCase> cases = {
        {"the cursor starts after the text", {repl, other}, {}, {"abc  ", "xy   "}, 0, 13},
        {"on the last position when the text is full",
         {at(1, "*****", "abcde", ' ', MODE_REPLACE), other}, {}, {"abcde", "xy   "}, 0, 14},
        {"on the first position when the field is blank",
         {at(1, "*****", "", ' ', MODE_REPLACE), other}, {}, {"     ", "xy   "}, 0, 10},
        {"the first printable key replaces the text", {repl, other}, typed("Zq"),
         {"Zq   ", "xy   "}, 0, 12},
        {"a cursor key disarms it", {repl, other}, Keys{KEY_LEFT} + typed("Z"),
         {"abZ  ", "xy   "}, 0, 13},
        {"F1 blanks the field and is ignored", {repl, other}, {KEY_F1}, {"     ", "xy   "}, 0, 10},
        {"so does an Alt combination", {repl, other}, {0x2D00}, {"     ", "xy   "}, 0, 10},
        {"Tab arms it", {other, repl}, Keys{KEY_TAB} + typed("W"), {"xy   ", "W    "}, 1, 11},
        {"Shift-Tab arms it", {other, repl}, Keys{KEY_SHIFT_TAB} + typed("W"),
         {"xy   ", "W    "}, 1, 11},
        {"Enter as Tab arms it", {other, repl}, Keys{KEY_ENTER} + typed("W"),
         {"xy   ", "W    "}, 1, 11},
        {"Down does not arm it", {at(1, "*****", "xy"), at(3, "*****", "hello", ' ', MODE_REPLACE)},
         Keys{KEY_DOWN} + typed("W"), {"xy   ", "Wello"}, 1, 11},
        {"typing into the field arms it", {at(1, "##", ""), at(3, "*****", "hello", ' ', 2)},
         typed("12Z"), {"12", "Z    "}, 1, 11},
        {"typing into the field puts the cursor after its text",
         {at(1, "##", ""), at(3, "*****", "hi", ' ', 2)}, typed("12"), {"12", "hi   "}, 1, 12},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        check(c);
    }
}

// In "###.##" the integer positions are on columns 10 to 12, the point on 13 and the fraction on
// 14 and 15. Typing 12 and a period right-aligns the 12, fills the fraction with zeros and puts
// the cursor on 14. Enter after a cursor move cuts from the cursor on: 123 with the cursor on the
// 2 becomes "  1". On the first position Enter keeps the text, whereas a period there clears it,
// so 7 becomes "  0".
TEST_F(FormEdit, NumericFields) {
    // clang-format off
    const std::vector<EditCase> cases = {
        {"defined normalised", {at(1, "###.##", "", '9')}, {}, {"  000"}, 0, 10},
        {"a period right-aligns and walks past the point", {at(1, "###.##", "", '9')},
         typed("12."), {" 1200"}, 0, 14},
        {"typing past the point right-aligns", {at(1, "##.#", "", '9')}, typed("5 "), {" 50"}, 0,
         13},
        {"a stale passed-decimal flag stops the walk", {at(1, "##.#", "", '9')},
         typed("5 ") + Keys{KEY_LEFT} + typed("."), {" 00"}, 0, 11},
        {"a period in a one-field form without a point ends", {at(1, "###", "", '9')},
         typed("."), {"  0"}, 0, 10},
        {"a period in a one-field form with the point last ends", {at(1, "##.", "", '9')},
         typed("."), {" 0"}, 0, 10},
        {"the keypad period too", {at(1, "###", "7", '9')}, {KEY_PAD_PERIOD}, {"  0"}, 0, 10},
        {"a period walks into the next field without a point",
         {at(1, "###", "", '9'), at(3, "###", "")}, typed("4."), {"  4", "   "}, 1, 10},
        {"Enter from the cursor cuts what follows", {at(1, "###", "123", '9'), at(3, "###", "")},
         {KEY_RIGHT, KEY_ENTER}, {"  1", "   "}, 1, 10},
        {"Enter on the first position keeps the text", {at(1, "###", "123", '9'), at(3, "###", "")},
         {KEY_ENTER}, {"123", "   "}, 1, 10},
        {"Enter right after an arming arrival keeps the last digit",
         {at(1, "###", "123", '9', MODE_REPLACE), at(3, "###", "")}, {KEY_ENTER}, {"123", "   "},
         1, 10},
        {"the same with a fraction",
         {at(1, "###.##", "  125", '9', MODE_REPLACE), at(3, "###", "")}, {KEY_ENTER},
         {"  125", "   "}, 1, 10},
        {"Enter after typing in a replace field", {at(1, "###", "123", '9', 2), at(3, "###", "")},
         typed("5") + Keys{KEY_ENTER}, {"  5", "   "}, 1, 10},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        check(c);
    }
}

TEST_F(FormEdit, MovesBetweenFields) {
    // a, b and c stand on rows 1, 3 and 5. Tab follows the order of definition, the arrow keys
    // follow the rows: with {a, c, b}, Down from a passes over c on row 5 and lands on b, which
    // has index 2.
    const FieldSpec a                    = at(1, "***", "1");
    const FieldSpec b                    = at(3, "***", "2");
    const FieldSpec c                    = at(5, "***", "3");
    const std::vector<std::string> texts = {"1  ", "2  ", "3  "};
    // clang-format off
    const std::vector<EditCase> cases = {
        {"Tab", {a, b, c}, {KEY_TAB}, texts, 1, 10},
        {"Tab wraps", {a, b, c}, times(3, KEY_TAB), texts, 0, 10},
        {"Shift-Tab wraps", {a, b, c}, {KEY_SHIFT_TAB}, texts, 2, 10},
        {"Enter acts as Tab", {a, b, c}, times(2, KEY_ENTER), texts, 2, 10},
        {"Ctrl-End to the last position of the last field", {a, b, c}, {KEY_CTRL_END}, texts, 2,
         12},
        {"Ctrl-Home to the first field", {a, b, c}, {KEY_CTRL_END, KEY_CTRL_HOME}, texts, 0, 10},
        {"a move turns insert mode off", {a, b, c}, {KEY_INS, KEY_TAB}, texts, 1, 10, 0},
        {"Down to the nearest row below", {a, c, b}, {KEY_DOWN}, {"1  ", "3  ", "2  "}, 2, 10},
        {"Up to the nearest row above", {c, a, b}, {KEY_UP}, {"3  ", "1  ", "2  "}, 2, 10},
        {"Up on the topmost field stays, insert mode off", {a, b}, {KEY_INS, KEY_RIGHT, KEY_UP},
         {"1  ", "2  "}, 0, 11, 0},
        {"fields on the cursor's row are never candidates",
         {at(1, "***", "1"), {1, 30, "***", "2"}}, {KEY_DOWN, KEY_UP}, {"1  ", "2  "}, 0, 10},
    };
    // clang-format on
    for (const EditCase& x : cases) {
        check(x);
    }
}

// Up and Down choose by row first and by column distance second; on a tie the field defined
// later wins. The cursor starts on column 10 of a field on row 5.
TEST_F(FormEdit, UpAndDownChooseByRowThenColumn) {
    // Covers columns 5 to 14, so five times Right brings the cursor to 10. A field on columns 2 to
    // 5 is then 5 away and one starting at 14 only 4, so the latter wins. Fields on 6 to 7 and 13
    // to 14 are both 3 away, which makes the tie. The cursor enters at the nearest column, 7 or
    // 13.
    const FieldSpec from = {5, 5, "##########", ""};
    const Keys to10      = times(5, KEY_RIGHT);
    // clang-format off
    const std::vector<EditCase> cases = {
        {"nearer column wins", {from, {3, 2, "####", ""}, {3, 14, "#######", ""}},
         to10 + Keys{KEY_UP}, {"          ", "    ", "       "}, 2, 14},
        {"a tie goes to the field defined later", {from, {3, 6, "##", ""}, {3, 13, "##", ""}},
         to10 + Keys{KEY_UP}, {"          ", "  ", "  "}, 2, 13},
        {"the same tie, defined the other way", {from, {3, 13, "##", ""}, {3, 6, "##", ""}},
         to10 + Keys{KEY_UP}, {"          ", "  ", "  "}, 2, 7},
        {"the nearer row wins over the nearer column",
         {from, {1, 10, "##", ""}, {3, 40, "##", ""}}, to10 + Keys{KEY_UP},
         {"          ", "  ", "  "}, 2, 40},
        {"Down the same way", {from, {9, 10, "##", ""}, {7, 40, "####", ""}},
         to10 + Keys{KEY_DOWN}, {"          ", "  ", "    "}, 2, 40},
        {"inside the field the cursor keeps its column",
         {from, {3, 0, "####################", ""}}, to10 + Keys{KEY_UP},
         {"          ", "                    "}, 1, 10},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        check(c);
    }
}

// A field whose text validation refuses cannot be left by any move; the cursor goes to the
// refused position (here 3, column 12) and Esc still aborts.
TEST_F(FormEdit, RefusedValidationBlocksEveryWayOut) {
    // The validator refuses whatever the text is, so the first field must stay current. Left is
    // among the keys below, and Right after End, because at an edge of the field they step into a
    // neighbouring one.
    const FieldSpec guarded = at(1, "#####", "12345", ' ', MODE_KEEP, refuse_at_3);
    const FieldSpec other   = at(3, "#####", "");
    // clang-format off
    const std::vector<Keys> ways = {
        {KEY_TAB},       {KEY_SHIFT_TAB},  {KEY_UP},   {KEY_DOWN},
        {KEY_CTRL_HOME}, {KEY_CTRL_END},   {KEY_ENTER}, {KEY_LEFT},
        {KEY_END, KEY_RIGHT}, {KEY_CTRL_ENTER},
    };
    // clang-format on
    for (const Keys& keys : ways) {
        check({"refused", {guarded, other}, keys, {"12345", "     "}, 0, 12});
    }
    // End puts the cursor on the last position, where 9 replaces the 5. The character is stored
    // before the cursor moves on to the next field, and only that move is refused, so the 9 stays.
    check({"typing past the end",
           {guarded, other},
           Keys{KEY_END} + typed("9"),
           {"12349", "     "},
           0,
           12});
    // A word move refused at its first step goes on from the error position.
    check({"Ctrl-Left", {guarded, other}, {KEY_CTRL_LEFT}, {"12345", "     "}, 0, 10});
    // Backspace erases the character at the error position when its move is refused.
    const FieldSpec guarded_second = {3, 10, "#####", "12345", ' ', MODE_KEEP, refuse_at_3};
    // Tab leaves the blank first field freely and lands on column 10 of the second. Backspace then
    // tries to step back over the edge, is refused, and with the cursor now on column 12 erases
    // the 3.
    check({"Backspace",
           {at(1, "#####", ""), guarded_second},
           {KEY_TAB, KEY_BACKSPACE},
           {"     ", "12 45"},
           1,
           12});
}

// For results that fall back to the first position End is pressed first: the cursor would
// otherwise be on column 10 already and the test could not see it move. In "1a3" the a is at
// position 2, hence column 11. In the last case the first Right is refused and puts the cursor on
// 12, and the second is an ordinary step to 13.
TEST_F(FormEdit, ValidationResults) {
    const FieldSpec other = at(3, "#####", "");
    // clang-format off
    const std::vector<EditCase> cases = {
        {"the template refuses a character", {at(1, "#####", "1a3"), other}, {KEY_TAB},
         {"1a3  ", "     "}, 0, 11},
        {"a result above the length gives the first position",
         {at(1, "#####", "12345", ' ', MODE_KEEP, refuse_above_length), other},
         {KEY_END, KEY_TAB}, {"12345", "     "}, 0, 10},
        {"so does a negative result",
         {at(1, "#####", "12345", ' ', MODE_KEEP, refuse_negative), other}, {KEY_END, KEY_TAB},
         {"12345", "     "}, 0, 10},
        {"a result of the length is the last position",
         {at(1, "#####", "12345", ' ', MODE_KEEP, refuse_at_length), other}, {KEY_TAB},
         {"12345", "     "}, 0, 14},
        {"an all-blank field skips the template check", {at(1, "<12>", ""), other}, {KEY_TAB},
         {" ", "     "}, 1, 10},
        {"a numeric blank passes at a set", {at(1, "<+->##", " 12", '9'), other}, {KEY_TAB},
         {" 12", "     "}, 1, 10},
        {"a refused move leaves the cursor on the error, not past it",
         {at(1, "#####", "12345", ' ', MODE_KEEP, refuse_at_3), other},
         Keys{KEY_END, KEY_RIGHT, KEY_RIGHT}, {"12345", "     "}, 0, 13},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        check(c);
    }
}

// A numeric field normalised by a refused move shows the normalised text at once, in the
// active attribute.
TEST_F(FormEdit, RefusedNumericFieldScreen) {
    define({at(1, "###", "1 5", '9', MODE_KEEP, at_least_20), at(3, "###", "")});
    script.key(KEY_TAB);
    // Look at the screen while the field is still current.
    std::string row, attrs;
    // Throwing when the keys run out leaves form_edit in the middle of its loop. The form is then
    // still linked and the screen still shows the field as current, so both can be read, but the
    // test has to call form_free itself.
    script.on_exhausted = [](ScriptConsole&, const char*) { throw ScriptExhausted{"done"}; };
    EXPECT_THROW(form_edit(), ScriptExhausted);
    row   = screen_row(1, 10, 12);
    attrs = screen_attrs(1, 10, 1, 12);
    EXPECT_EQ(row, " 15");
    EXPECT_EQ(attrs, "0E 0E 0E\n");
    EXPECT_STREQ(form()->current->work, " 15");
    EXPECT_EQ(form()->edit_col, 10);
    form_free(form());
}

TEST_F(FormEdit, FieldNeverEnteredDoesNotStopFinish) {
    // The letters ab do not fit "#####", but no move leaves the second field and Finish tests the
    // field that is current, so the text is copied out as it is.
    define({at(1, "*****", "123"), at(3, "#####", "ab")});
    EXPECT_EQ(run({}, KEY_CTRL_ENTER), ERR_NONE);
    EXPECT_EQ(buffer(0), "123  ");
    EXPECT_EQ(buffer(1), "ab   ");
}

TEST_F(FormEdit, FinishCopiesEveryField) {
    define({at(1, "*****", "abc"), at(3, "###.##", "", '9'), at(5, "<12>", "2")});
    // Typing overwrites: xy over abc gives "xyc  ". In the second field 7 and the period give "
    // 700" with the cursor behind the point, and 5 then makes it "  750". The 1 replaces the 2 in
    // the third field, where the cursor stays because it is the last.
    const Keys keys = typed("xy") + Keys{KEY_TAB} + typed("7.5") + Keys{KEY_TAB} + typed("1");
    EXPECT_EQ(run(keys, KEY_CTRL_ENTER), ERR_NONE);
    EXPECT_EQ(buffer(0), "xyc  ");
    EXPECT_EQ(buffer(1), "  750");
    EXPECT_EQ(buffer(2), "1");
    EXPECT_EQ(window_state.last_error, ERR_NONE);
    EXPECT_EQ(form(), nullptr);
}

TEST_F(FormEdit, EnterOnTheLastFieldFinishes) {
    define({at(1, "***", "a"), at(3, "***", "b")});
    EXPECT_EQ(run(Keys{KEY_ENTER} + typed("c") + Keys{KEY_ENTER}, 0), ERR_NONE);
    EXPECT_EQ(buffer(0), "a  ");
    EXPECT_EQ(buffer(1), "c  ");
}

TEST_F(FormEdit, FinishIsRefusedByTheCurrentField) {
    define({at(1, "#####", "12345", ' ', MODE_KEEP, refuse_at_3)});
    // The refused Ctrl-Enter leaves the form running with the cursor on position 3, so the 9
    // replaces the 3. Esc then gives back the text as it was before editing.
    EXPECT_EQ(run(Keys{KEY_CTRL_ENTER} + typed("9"), KEY_ESC), ERR_ESCAPE);
    EXPECT_EQ(before_last.work[0], "12945") << "typed at the refused position";
    EXPECT_EQ(buffer(0), "12345");
}

// Esc gives the buffers back as field_define left them and shows them again, numeric ones
// normalised, in the inactive attribute.
TEST_F(FormEdit, AbortRestoresBuffersAndScreen) {
    // MODE_BLANK clears the third buffer at definition, so Esc brings back three blanks and not
    // xyz.
    define({at(1, "*****", "abc"), at(3, "###", "7", '9'), at(5, "***", "xyz", ' ', MODE_BLANK)});
    const Keys keys = typed("qq") + Keys{KEY_TAB} + typed("12") + Keys{KEY_TAB} + typed("k");
    EXPECT_EQ(run(keys, KEY_ESC), ERR_ESCAPE);
    EXPECT_EQ(window_state.last_error, ERR_ESCAPE);
    EXPECT_EQ(buffer(0), "abc  ");
    // The buffer keeps its text left-aligned, as field_define padded it; only the work text, and
    // with it the screen, is right-aligned to "  7".
    EXPECT_EQ(buffer(1), "7  ");
    EXPECT_EQ(buffer(2), "   ");
    EXPECT_EQ(screen_text(1, 10, 5, 14),
              "abc  |\n"
              "     |\n"
              "  7  |\n"
              "     |\n"
              "     |\n");
    EXPECT_EQ(screen_attrs(1, 10, 5, 14),
              "03 03 03 03 03\n"
              "07 07 07 07 07\n"
              "03 03 03 07 07\n"
              "07 07 07 07 07\n"
              "03 03 03 07 07\n");
    EXPECT_EQ(form(), nullptr);
}

// One buffer shared by a 4-position field and a later 10-position one: the second definition
// pads it to 10 characters, and restoring the first field must still fill only its own 4.
TEST_F(FormEdit, RestoreIntoAShorterFieldThanItsBuffer) {
    ASSERT_EQ(form_begin(INACTIVE, ACTIVE), ERR_NONE);
    auto shared = std::make_unique<char[]>(11);
    std::strcpy(shared.get(), "12");
    ASSERT_EQ(field_define(1, 10, shared.get(), "####", ' ', MODE_KEEP, nullptr), ERR_NONE);
    ASSERT_EQ(field_define(3, 10, shared.get(), "##########", ' ', MODE_KEEP, nullptr), ERR_NONE);
    ASSERT_STREQ(shared.get(), "12        ");

    // Ctrl-R in the first field, then look at its work text while the form still runs.
    script.key(KEY_CTRL_R);
    script.on_exhausted = [](ScriptConsole&, const char*) { throw ScriptExhausted{"done"}; };
    EXPECT_THROW(form_edit(), ScriptExhausted);
    const Field* first = form_first_field(form());
    // Copying the whole buffer would put ten characters into a work text meant for four; a length
    // of 4 shows that the terminator is still in its place.
    EXPECT_EQ(std::strlen(first->work), 4u);
    EXPECT_STREQ(first->work, "12  ");
    form_free(form());

    // Esc restores every field from the same buffer.
    fresh();
    ASSERT_EQ(form_begin(INACTIVE, ACTIVE), ERR_NONE);
    ASSERT_EQ(field_define(1, 10, shared.get(), "####", ' ', MODE_KEEP, nullptr), ERR_NONE);
    ASSERT_EQ(field_define(3, 10, shared.get(), "##########", ' ', MODE_KEEP, nullptr), ERR_NONE);
    script.on_exhausted = nullptr;
    EXPECT_EQ(run({}, KEY_ESC), ERR_ESCAPE);
    EXPECT_STREQ(shared.get(), "12        ");
    EXPECT_EQ(screen_text(1, 10, 3, 20),
              "12         |\n"
              "           |\n"
              "12         |\n");
}

TEST_F(FormEdit, CursorShapeIsNormalAfterwards) {
    cursor_normal();
    int16_t normal_start = 0, normal_end = 0;
    cursor_shape_get(&normal_start, &normal_end);
    for (uint16_t last : {KEY_ESC, KEY_CTRL_ENTER}) {
        fresh();
        define({at(1, "***", "")});
        run({KEY_INS}, last);
        int16_t start = 0, end = 0;
        cursor_shape_get(&start, &end);
        EXPECT_EQ(start, normal_start);
        EXPECT_EQ(end, normal_end);
        // Shows that insert mode really was on before the last key; without it a cursor that had
        // never changed would satisfy the shape tests too.
        EXPECT_EQ(before_last.insert, 1);
    }
}

TEST_F(FormEdit, InsertModeShowsABlockCursor) {
    define({at(1, "***", "")});
    script.key(KEY_INS);
    int16_t shape[2]     = {0, 0};
    // The handler captures nothing, so it reaches the local array through this static pointer,
    // which is set anew on each run of the test. The shape has to be read inside the handler,
    // while insert mode is still on.
    static int16_t* seen = nullptr;
    seen                 = shape;
    script.on_exhausted  = [](ScriptConsole&, const char*) {
        cursor_shape_get(&seen[0], &seen[1]);
        throw ScriptExhausted{"done"};
    };
    EXPECT_THROW(form_edit(), ScriptExhausted);
    cursor_block();
    int16_t block_start = 0, block_end = 0;
    cursor_shape_get(&block_start, &block_end);
    form_free(form());
    EXPECT_EQ(shape[0], block_start);
    EXPECT_EQ(shape[1], block_end);
}

TEST_F(FormEdit, StatusWithoutWindowFormOrFields) {
    window_state_reset();
    EXPECT_EQ(form_edit(), ERR_NO_WINDOW);
    EXPECT_EQ(window_state.last_error, ERR_NO_WINDOW);
    ASSERT_GT(window_open(0, 0, 24, 79, 5, 0x07, 0x07), 0);
    EXPECT_EQ(form_edit(), ERR_NO_FORM);
    EXPECT_EQ(window_state.last_error, ERR_NO_FORM);
    ASSERT_EQ(form_begin(INACTIVE, ACTIVE), ERR_NONE);
    EXPECT_EQ(form_edit(), ERR_NO_FIELDS);
    EXPECT_EQ(window_state.last_error, ERR_NO_FIELDS);
    EXPECT_NE(form(), nullptr) << "a form without fields is not freed";
    EXPECT_EQ(pc.waits, 0u) << "no key was waited for";
    form_free(form());
}

TEST_F(FormEdit, FormIsFreedInBothOutcomes) {
    const unsigned before = heap_live_blocks();
    define({at(1, "***", "a"), at(3, "***", "b")});
    EXPECT_EQ(run({}, KEY_ESC), ERR_ESCAPE);
    EXPECT_EQ(heap_live_blocks(), before);
    define({at(1, "***", "a"), at(3, "***", "b")});
    EXPECT_EQ(run({}, KEY_CTRL_ENTER), ERR_NONE);
    EXPECT_EQ(heap_live_blocks(), before);
}

// form_move and field_validate answer with input positions and leave last_error alone.
TEST_F(FormEdit, MovesAndValidationLeaveLastErrorAlone) {
    define({at(1, "%%%%%", "1a"), at(3, "#####", "")});
    Form* f    = form();
    // field_define makes the newest field current, and form_edit is not called here to start from
    // the first one, so the test sets the current field and the cursor by hand.
    f->current = form_first_field(f);
    edit_home(f);
    // A value that none of the calls below has reason to store, so a write to last_error would
    // show.
    window_state.last_error = ERR_TOO_LONG;
    EXPECT_EQ(field_validate(f), 2);
    // The move validates first and, when the field is refused, answers with the same position: the
    // a of "1a" is the second character. With a digit in its place the result is 0 and the current
    // field changes.
    EXPECT_EQ(form_move(f, MOVE_NEXT), 2);
    EXPECT_EQ(window_state.last_error, ERR_TOO_LONG);
    f->current->work[1] = '2';
    EXPECT_EQ(form_move(f, MOVE_NEXT), 0);
    EXPECT_EQ(f->current, f->last_field);
    EXPECT_EQ(window_state.last_error, ERR_TOO_LONG);
    form_free(f);
}

TEST_F(FormEdit, FieldSelectorsAndNearestColumn) {
    define({at(1, "###", ""), at(3, "###", ""), {5, 20, "#####", ""}});
    Form* f      = form();
    Field* first = form_first_field(f);
    Field* last  = f->last_field;
    // The selectors are called through a table indexed by the MOVE_ constants. They answer with a
    // field and do not change current, so the test sets it before the questions that depend on it.
    EXPECT_EQ(field_selectors[MOVE_FIRST](f), first);
    EXPECT_EQ(field_selectors[MOVE_LAST](f), last);
    f->current = first;
    EXPECT_EQ(field_selectors[MOVE_PREV](f), last);
    EXPECT_EQ(field_selectors[MOVE_NEXT](f), first->later);
    f->current = last;
    EXPECT_EQ(field_selectors[MOVE_NEXT](f), first);
    EXPECT_EQ(field_selectors[MOVE_PREV](f), first->later);
    // The third field covers columns 20 to 24. A cursor column outside it is moved to the nearer
    // end, 3 to 20 and 60 to 24, and one inside is returned as it is.
    const std::pair<int, int> columns[] = {{3, 20}, {20, 20}, {22, 22}, {24, 24}, {60, 24}};
    for (auto [col, nearest] : columns) {
        f->edit_col = static_cast<uint8_t>(col);
        EXPECT_EQ(field_nearest_col(f, last), nearest) << "cursor column " << col;
    }
    form_free(f);
}

// The mouse reaches the form only through the key wait: a left release is Enter, a right
// release Esc.
class FormEditMouse : public FormEditTest {
   protected:
    void SetUp() override {
        FormEditTest::SetUp();
        pc.mouse_present = true;
        ASSERT_NE(mouse_reset(), 0);
        mouse_mode_set(3);
    }
};

TEST_F(FormEditMouse, LeftButtonIsEnter) {
    define({at(1, "***", "a"), at(3, "***", "b")});
    // The first click, as Enter, leaves the first field; the second, on the last field, finishes
    // the form. form_edit is called directly because the script already holds everything that ends
    // it.
    script.mouse_click(0);
    script.text("c");
    script.mouse_click(0);
    EXPECT_EQ(form_edit(), ERR_NONE);
    EXPECT_EQ(buffer(0), "a  ");
    EXPECT_EQ(buffer(1), "c  ");
}

TEST_F(FormEditMouse, RightButtonIsEsc) {
    define({at(1, "***", "a")});
    script.text("x");
    script.mouse_click(1);
    EXPECT_EQ(form_edit(), ERR_ESCAPE);
    EXPECT_EQ(buffer(0), "a  ");
}

}  // namespace
