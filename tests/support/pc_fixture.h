// Test fixture base: a fresh emulated PC with a script console in place and no armed heap
// failure. Layer fixtures derive from it and reset their own globals.
#pragma once

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/script_console.h"

class PcTest : public ::testing::Test {
   protected:
    ScriptConsole script;

    void SetUp() override {
        pc_reset();
        heap_fail_at(0);
        pc_set_console(&script.console);
    }

    void TearDown() override {
        heap_fail_at(0);
        pc_set_console(nullptr);
    }
};
