// Fixture for whole runs of the program in-process: the program reset, a script that throws
// when it is used up, and a scratch directory of its own (entered unless a test says not),
// removed again afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "config/config.h"
#include "support/pc_fixture.h"
#include "support/whole_run.h"
#include "windows/windows.h"

class WholeRunTest : public PcTest {
   protected:
    std::filesystem::path dir_;

    // `name` goes into the scratch directory's name; `enter` makes it the current directory.
    void start(const char* name, bool enter) {
        PcTest::SetUp();
        whole_run::reset_program();
        script.on_exhausted = script_throw_on_exhausted;
        std::string tmpl    = std::string("/tmp/varocfg-") + name + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        if (enter) {
            old_dir_ = std::filesystem::current_path();
            std::filesystem::current_path(dir_);
        }
    }

    void TearDown() override {
        if (!old_dir_.empty()) {
            std::filesystem::current_path(old_dir_);
        }
        std::filesystem::remove_all(dir_);
        window_state_reset();
        PcTest::TearDown();
    }

   private:
    std::filesystem::path old_dir_;
};
