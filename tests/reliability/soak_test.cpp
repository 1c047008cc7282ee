// Soak: one run of the whole program fed a long stream of random keys and mouse events, from
// the form's key map, printable characters and random key codes, with nothing that ends the
// form until the stream is over; then Ctrl-Enter (and Esc, should the finish be refused).
//
// The events are made as the program asks for them, a batch at a time, into the script
// console's queue, so the test's own memory stays flat and the peak resident size measures
// the program. Checked: the run ends with a status it documents, the saved block keeps the
// block rules, VARO.COM is unchanged outside the block, VARO.CFG got the same block, the
// screen is given back, nothing is left on the heap, and the peak resident size grew by less
// than a bound. Leaks beyond the emulated heap are LeakSanitizer's job in the asan build.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/pc_fixture.h"
#include "support/whole_run.h"
#include "support/whole_run_test.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

constexpr uint64_t SOAK_EVENTS = 1'000'000;

// The peak resident size may grow by at most this much over the run. Under the address
// sanitizer freed blocks sit in its quarantine instead of being reused, so the script
// queue's own churn (about 17 MiB for a million events) shows as growth there; leaks are
// LeakSanitizer's to find in that build.
#ifdef SOAK_UNDER_ASAN
constexpr long PEAK_GROWTH_LIMIT_KIB = 64 * 1024;
#else
constexpr long PEAK_GROWTH_LIMIT_KIB = 16 * 1024;
#endif

// The form's key map without the keys that end it (Esc, Enter, Ctrl-Enter), plus keys it
// does not map.
// clang-format off
const uint16_t MAPPED_KEYS[] = {
    KEY_TAB, KEY_SHIFT_TAB, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_HOME, KEY_END,
    KEY_CTRL_HOME, KEY_CTRL_END, KEY_CTRL_LEFT, KEY_CTRL_RIGHT, KEY_INS, KEY_DEL,
    KEY_BACKSPACE, KEY_CTRL_BACKSPACE, KEY_CTRL_T, KEY_CTRL_U, KEY_CTRL_Y, KEY_CTRL_R,
    KEY_F1, KEY_PERIOD, KEY_PAD_PERIOD,
};

// clang-format on

bool ends_form(uint16_t code) {
    return code == KEY_ESC || code == KEY_ENTER || code == KEY_CTRL_ENTER;
}

struct Counts {
    uint64_t keys         = 0;
    uint64_t mouse_events = 0;
};

// Feeds the script console with random events while the program waits, a batch at a time.
struct Soak {
    ScriptConsole& script;
    std::mt19937 rng{20240917};
    uint64_t left;
    bool end_queued = false;
    Counts counts{};
    Console console{};

    void add_event() {
        auto pick = static_cast<uint32_t>(rng() % 100);
        if (pick < 55) {
            script.key(bios_key_for_ascii(static_cast<uint8_t>(0x20 + rng() % 95)));
            counts.keys++;
        } else if (pick < 85) {
            script.key(MAPPED_KEYS[rng() % std::size(MAPPED_KEYS)]);
            counts.keys++;
        } else if (pick < 90) {
            uint16_t code;
            do {
                code = static_cast<uint16_t>(rng());
            } while (ends_form(code));
            script.key(code);
            counts.keys++;
        } else if (pick < 98) {
            // Motion: the pointer, re-centred at every key wait, turns it into arrow keys.
            script.mouse_move(static_cast<int>(rng() % 129) - 64,
                              static_cast<int>(rng() % 65) - 32);
            counts.mouse_events++;
        } else {
            // The middle button means nothing to the form; left and right would end it.
            script.mouse_button(2, (rng() & 1) != 0);
            counts.mouse_events++;
        }
    }

    static bool wait(void* user, int64_t deadline_ms, const char* what) {
        Soak& s = *static_cast<Soak*>(user);
        if (!s.end_queued && s.script.events.size() < 16) {
            for (int i = 0; i < 1024 && s.left > 0; i++, s.left--) {
                s.add_event();
            }
            if (s.left == 0) {
                s.script.key(KEY_CTRL_ENTER);
                s.script.key(KEY_ESC);
                s.end_queued = true;
            }
        }
        return s.script.console.wait_input(s.script.console.user, deadline_ms, what);
    }

    Soak(ScriptConsole& sc, uint64_t events) : script(sc), left(events) {
        console            = script.console;
        console.user       = this;
        console.wait_input = wait;
        // The other entries still reach the script console through its own user pointer.
        console.present = [](void* user, const ScreenView& view) {
            Soak& s = *static_cast<Soak*>(user);
            s.script.console.present(s.script.console.user, view);
        };
        console.clock_ms = [](void* user) {
            Soak& s = *static_cast<Soak*>(user);
            return s.script.console.clock_ms(s.script.console.user);
        };
        console.terminate = [](void* user, int status) {
            Soak& s = *static_cast<Soak*>(user);
            s.script.console.terminate(s.script.console.user, status);
        };
    }
};

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string sample_block() {
    return whole_run::sample_block(0x41, 7);
}

class SoakTest : public WholeRunTest {
   protected:
    void SetUp() override {
        start("soak", true);
    }
};

TEST_F(SoakTest, RandomKeysAndMouseThroughOneRunKeepTheBlockAndTheMemoryBounded) {
    const std::string block = sample_block();
    const std::string com   = std::string(50, '\x90') + block + "\xC3 the rest of the viewer";
    ASSERT_TRUE(whole_run::write_file("VARO.COM", com));

    std::vector<uint8_t> screen_before(80 * 25 * 2);
    for (size_t i = 0; i < screen_before.size(); i++) {
        screen_before[i] = static_cast<uint8_t>(i * 13);
    }
    video_write_block(screen_before.data(), 0xB800, 0, screen_before.size());

    Soak soak(script, SOAK_EVENTS);
    pc_set_console(&soak.console);
    const unsigned live_before = heap_live_blocks();
    const long rss_before      = peak_rss_kib();

    int status;
    {
        whole_run::FdSweeper sweeper;
        status = whole_run::run_program({});
    }
    const long rss_growth = peak_rss_kib() - rss_before;
    pc_set_console(&script.console);

    ASSERT_NE(status, whole_run::SCRIPT_USED_UP) << "the program waited for input after Esc";
    EXPECT_EQ(soak.counts.keys + soak.counts.mouse_events, SOAK_EVENTS);
    EXPECT_LE(script.events.size(), 1U) << "the form ended before the stream was over";
    std::vector<uint8_t> screen_after(screen_before.size());
    video_read_block(0xB800, 0, screen_after.data(), screen_after.size());
    EXPECT_TRUE(screen_after == screen_before) << "the screen was not given back";
    std::string com_after, cfg_after;
    ASSERT_TRUE(whole_run::read_file("VARO.COM", com_after));
    ASSERT_TRUE(whole_run::read_file("VARO.CFG", cfg_after));
    if (status == 0) {
        ASSERT_EQ(com_after.size(), com.size());
        EXPECT_EQ(com_after.substr(0, 50), com.substr(0, 50));
        EXPECT_EQ(com_after.substr(139), com.substr(139));
        const std::string saved = com_after.substr(50, SETTINGS_SIZE);
        EXPECT_EQ(cfg_after, saved);
        EXPECT_EQ(whole_run::block_rules_broken(block, saved, false), "");
        EXPECT_NE(saved, block) << "no key of the stream reached a field";
    } else {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(com_after, com);
        EXPECT_EQ(cfg_after, "");
    }

    window_state_reset();
    EXPECT_EQ(heap_live_blocks(), live_before);
    EXPECT_LT(rss_growth, PEAK_GROWTH_LIMIT_KIB)
        << "peak resident size grew by " << rss_growth << " KiB";
    std::printf("soak: %llu keys and %llu mouse events in one run, status %d, peak RSS +%ld KiB\n",
                static_cast<unsigned long long>(soak.counts.keys),
                static_cast<unsigned long long>(soak.counts.mouse_events), status, rss_growth);
}

}  // namespace
