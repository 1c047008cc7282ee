// The steps of the run that the form and --set share, so that both open, check and save the
// files in the very same way (config_main.cpp); the save's report is run_hints' report_save.
#pragma once

#include "config/config.h"
#include "config/run_files.h"

// Opens, locks and reads VARO.COM and VARO.CFG as the run does, with the same error lines and
// hints: 0 with both open and `block` read from VARO.COM, else the exit status (the line is
// printed; what was opened stays open until the program ends, as after an abort).
int run_open_files(OpenedFile& com, OpenedFile& cfg, SettingsBlock& block);
