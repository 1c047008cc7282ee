// The run table: {how the run is started or disturbed} -> {VARO.COM and VARO.CFG byte for
// byte, exit status, standard error, the terminal given back}, for the real program on a
// pseudo-terminal of its own (the driver is in run_table.h). Each row is one way a user, a
// service, a second copy or another program can start or disturb a run.
#include "reliability/run_table.h"

#include <cstdlib>

namespace {

using run_table::Bytes;
using run_table::Row;
using run_table::Run;

const Bytes BLOCK     = whole_run::sample_block(0x21, 5);
const Bytes CFG_BLOCK = whole_run::sample_block(0x62, 5);  // the block kept in VARO.CFG

Bytes com_file(const Bytes& block) {
    return Bytes(50, '\x90') + block + "\xC3 the rest of the viewer";
}

// The block after typing VI over the Editor field, the first one.
Bytes edited(Bytes b) {
    return b.replace(OFF_EDITOR_NAME, LEN_EDITOR_NAME, "VI      ");
}

const Bytes COM        = com_file(BLOCK);
const Bytes COM_EDITED = com_file(edited(BLOCK));

// Keys as the terminal sends them: Ctrl-Enter is LF, Esc a lone ESC.
const Bytes SAVE         = "\n";
const Bytes TYPE_VI_SAVE = "VI\n";
const Bytes ESC          = "\x1b";

const char* const NO_TERMINAL =
    "varocfg: no terminal to show the form on (/dev/tty: No such device or address)\n";

std::vector<Row> rows() {
    // clang-format off
    return {
        {.name = "SaveAtOnceWritesTheBlockIntoBoth",
         .com = COM, .keys = SAVE,
         .com_after = COM, .cfg_after = BLOCK},
        {.name = "EditAndSave",
         .com = COM, .cfg = CFG_BLOCK, .keys = TYPE_VI_SAVE,
         .com_after = COM_EDITED, .cfg_after = edited(BLOCK)},
        {.name = "EscWritesNothing",
         .com = COM, .cfg = CFG_BLOCK, .keys = "VI" + ESC,
         .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1},
        {.name = "NoTerminal",
         .com = COM, .terminal = false,
         .com_after = COM, .cfg_after = "", .status = 1, .err = NO_TERMINAL, .form = false},
    };
    // clang-format on
}

class RunTable : public ::testing::TestWithParam<Row> {
protected:
    std::filesystem::path dir_;

    void SetUp() override {
        std::string tmpl = "/tmp/varocfg-table-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }

    void TearDown() override {
        std::filesystem::remove_all(dir_);
    }
};

TEST_P(RunTable, Run) {
    const Row& row = GetParam();
    run_table::run_row(row, dir_, row.twin ? VAROCFG_TWIN : VAROCFG_PROGRAM);
}

INSTANTIATE_TEST_SUITE_P(Table, RunTable, ::testing::ValuesIn(rows()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
