// The hint each error gets: one table of {the refusal, the file as it was found, errno} ->
// {the error line and the hint, exactly}. The errors here are the ones no file can be made to
// give on demand (a system out of descriptors, a used-up quota, a read-only file system), so
// the reports are called with them directly; the whole runs show the others.
#include "config/run_hints.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "support/stderr_capture.h"

namespace {

enum class Report : uint8_t {
    ComOpen,     // the form's open of VARO.COM
    CfgOpen,     // the form's open (or creation) of VARO.CFG
    SaveCfg,     // the save's write into VARO.CFG, VARO.COM written
    SaveCom,     // the save's write into VARO.COM, VARO.CFG not written either
    LookCfgOpen  // --get's open of VARO.CFG for reading only
};

struct HintCase {
    const char* name;
    Report report;
    int error;
    bool existed;  // VARO.CFG was there before the run
    std::string err;
};

void PrintTo(const HintCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string SYSTEM_FULL =
    "the system has as many files open as it allows; once other programs have closed some, run "
    "varocfg again\n";

std::vector<HintCase> hint_cases() {
    // clang-format off
    return {
        // A system out of descriptors is a shortage, never a fault of the file.
        {"ComOpenWithTheSystemOutOfFiles", Report::ComOpen, ENFILE, true,
         "Error:: Too many open files in system\n"
         "varocfg: VARO.COM in <dir> was not opened: " + SYSTEM_FULL},
        {"CfgOpenWithTheSystemOutOfFiles", Report::CfgOpen, ENFILE, true,
         "Error:: Too many open files in system\n"
         "varocfg: VARO.CFG in <dir> was not opened: " + SYSTEM_FULL},
        {"CfgCreationWithTheSystemOutOfFiles", Report::CfgOpen, ENFILE, false,
         "Error:: Too many open files in system\n"
         "varocfg: no VARO.CFG was made in <dir>: " + SYSTEM_FULL},
        // A full device or a used-up quota can only refuse a creation.
        {"CfgCreationOnAFullDevice", Report::CfgOpen, ENOSPC, false,
         "Error:: No space left on device\n"
         "varocfg: no room for a new VARO.CFG in <dir>: free some space, then run varocfg again\n"},
        {"CfgCreationOverTheQuota", Report::CfgOpen, EDQUOT, false,
         "Error:: Disk quota exceeded\n"
         "varocfg: no room for a new VARO.CFG in <dir>: free some space, then run varocfg again\n"},
        {"CfgWriteOverTheQuota", Report::SaveCfg, EDQUOT, true,
         "Error: writing VARO.CFG: Disk quota exceeded\n"
         "varocfg: VARO.CFG in <dir> may not hold the whole block: your disk quota on its device "
         "is used up; free some of it, then run varocfg again and finish the form to save once "
         "more\n"},
        {"ComWriteOverTheQuotaWithCfgUnwritten", Report::SaveCom, EDQUOT, true,
         "Error: writing VARO.COM: Disk quota exceeded\n"
         "varocfg: VARO.COM in <dir> may not hold the whole block: your disk quota on its device "
         "is used up; free some of it, then run varocfg again and finish the form to save once "
         "more\n"
         "Error: writing VARO.CFG: Input/output error\n"
         "varocfg: VARO.CFG in <dir> may not hold the whole block: check the device, then run "
         "varocfg again and finish the form to save once more\n"},
        // A read-only file system: the copy has to move.
        {"ComOnAReadOnlyFileSystem", Report::ComOpen, EROFS, true,
         "Error:: Read-only file system\n"
         "varocfg: VARO.COM in <dir> is on a read-only file system: copy the viewer somewhere "
         "writable and run varocfg there\n"},
        {"CfgOnAReadOnlyFileSystem", Report::CfgOpen, EROFS, true,
         "Error:: Read-only file system\n"
         "varocfg: VARO.CFG cannot be written in <dir>: the file system is read-only; copy the "
         "viewer somewhere writable\n"},
        // A socket, or a device with nothing behind it.
        {"ComThatCannotBeOpenedAsAFile", Report::ComOpen, ENXIO, true,
         "Error:: No such device or address\n"
         "varocfg: VARO.COM in <dir> is a socket, or a device with nothing behind it, not the "
         "viewer's own file: run varocfg where the viewer's VARO.COM is\n"},
        // Reading only: the permissions are asked for reading alone.
        {"LookAtACfgThatMayNotBeRead", Report::LookCfgOpen, EACCES, true,
         "Error:: Permission denied\n"
         "varocfg: VARO.CFG in <dir> cannot be read: its permissions must let you read it (chmod "
         "u+r VARO.CFG)\n"},
        {"LookAtACfgWithTheSystemOutOfFiles", Report::LookCfgOpen, ENFILE, true,
         "Error:: Too many open files in system\n"
         "varocfg: VARO.CFG in <dir> was not opened: " + SYSTEM_FULL},
    };
    // clang-format on
}

class HintTable : public ::testing::TestWithParam<HintCase> {};

TEST_P(HintTable, LinesSayWhatTheErrorProves) {
    const HintCase& c = GetParam();
    OpenedFile com{.label = "VARO.COM", .name = "VARO.COM"};
    OpenedFile cfg{.label = "VARO.CFG", .name = "VARO.CFG"};
    cfg.existed = c.existed;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

    StderrCapture capture;
    switch (c.report) {
        case Report::ComOpen:
            report_com_open(com, c.error);
            break;
        case Report::CfgOpen:
            report_cfg_open(cfg, c.error);
            break;
        case Report::SaveCfg:
            report_save(SaveResults{.com = {}, .cfg = {.error = c.error}});
            break;
        case Report::SaveCom:
            report_save(SaveResults{.com = {.error = c.error}, .cfg = {.error = EIO}});
            break;
        case Report::LookCfgOpen:
            report_open_failed(cfg, false, c.error);
            break;
    }
    std::string err = capture.finish();
    for (size_t at = err.find(cwd); at != std::string::npos; at = err.find(cwd, at)) {
        err.replace(at, std::string(cwd).size(), "<dir>");
    }
    EXPECT_EQ(err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, HintTable, ::testing::ValuesIn(hint_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
