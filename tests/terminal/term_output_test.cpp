// The output unit on one end of a socket pair whose other end the test reads, or does not:
// the buffer's bound while the terminal reads nothing, the frame kept for when it reads
// again, and the repaint that replaces what waits. Time and poll are the test's, so nothing
// sleeps.
#include "terminal/term_output.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/render_check.h"
#include "support/socket_pair.h"
#include "support/term_model.h"
#include "terminal/term_profile.h"

namespace {

int64_t fake_now = 0;

int64_t fake_clock() {
    return fake_now;
}

int fake_poll(pollfd* fds, nfds_t n, int ms) {
    int r = ::poll(fds, n, 0);
    if (r == 0 && ms > 0) {
        fake_now += ms;
    }
    return r;
}

bool always() {
    return true;
}

bool never() {
    return false;
}

[[noreturn]] void gone() {
    ADD_FAILURE() << "the terminal was taken for gone";
    std::abort();
}

class OutputTest : public ::testing::Test {
   protected:
    SocketPair pair;
    int* const ends = pair.ends;  // [0] ours, [1] the terminal's
    TermCaps caps   = term_profile_defaults(true).caps;
    Renderer renderer;
    std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2, 0);
    ScreenView view{};
    TermTime time;

    void SetUp() override {
        ASSERT_TRUE(pair.open(true));
        view          = ScreenView{cells.data(), 25, 80, 0, 0, 0x06, 0x07, false};
        time.clock_ms = fake_clock;
        time.poll     = fake_poll;
        render_resize(renderer, 25, 80);
        output_start(renderer, caps, ends[0], gone);
    }

    void TearDown() override {
        output_drop();
        pair.close();
    }

    // Every cell changed: character and colour vary with `n`.
    void paint(int n) {
        for (size_t i = 0; i < cells.size(); i += 2) {
            size_t k     = i / 2 + static_cast<size_t>(n);
            cells[i]     = static_cast<uint8_t>('A' + k % 26);
            cells[i + 1] = static_cast<uint8_t>(0x10 * (k % 7 + 1) + k % 15 + 1);
        }
        view.cursor_row = static_cast<uint8_t>(n % 25);
        view.cursor_col = static_cast<uint8_t>(n % 80);
    }

    // The bytes of a full frame of the screen as it is, drawn by a fresh renderer.
    size_t full_frame() {
        Renderer fresh;
        render_resize(fresh, 25, 80);
        std::string bytes;
        render_flush(fresh, caps, view, bytes);
        return bytes.size();
    }

    std::string read_all() {
        return pair.taken();
    }

    WaitSources sources(bool (*may_draw)()) {
        WaitSources w;
        w.may_draw = may_draw;
        return w;
    }
};

// However many frames come while the terminal reads nothing, what waits stays within one
// full frame; once the terminal reads again, it is brought to the last screen pushed.
TEST_F(OutputTest, PendingStaysWithinOneFrameWhileNothingIsRead) {
    struct Row {
        const char* name;
        int frames;
        bool wait_between;  // the one wait runs between frames (time passes, nothing read)
    };

    const Row rows[] = {{"one frame", 1, false},
                        {"a hundred frames", 100, false},
                        {"a hundred frames with waits between", 100, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        size_t bound = 0;
        for (int n = 0; n < row.frames; n++) {
            paint(n);
            bound = std::max(bound, full_frame());
            output_frame(view);
            EXPECT_LE(output_pending(), bound) << "after frame " << n;
            if (row.wait_between) {
                EXPECT_EQ(output_wait(sources(always), time, 40), 0u);
                EXPECT_LE(output_pending(), bound) << "after the wait of frame " << n;
            }
        }
        EXPECT_GT(output_pending(), 0u) << "the socket took every frame: the test shows nothing";

        // The terminal reads again: the wait writes what waits, then the kept frame.
        TermModel model(25, 80, true, caps.bce);
        for (int round = 0; round < 1000 && (output_pending() > 0 || round == 0); round++) {
            model.feed(read_all());
            output_wait(sources(always), time, 0);
        }
        model.feed(read_all());
        EXPECT_EQ(output_pending(), 0u);
        EXPECT_EQ(model.error(), "");
        EXPECT_EQ(render_property(model, caps, view), "");
    }
}

// While the terminal is not ours (given back for a stop), the kept frame is not drawn.
TEST_F(OutputTest, KeptFrameWaitsForTheTerminal) {
    for (int n = 0; n < 20; n++) {
        paint(n);
        output_frame(view);
    }
    for (int round = 0; round < 1000 && output_pending() > 0; round++) {
        read_all();
        output_wait(sources(never), time, 0);
    }
    read_all();
    EXPECT_EQ(output_pending(), 0u);
    output_wait(sources(never), time, 0);
    EXPECT_EQ(read_all(), "") << "a frame went to a terminal that is not ours";
    output_wait(sources(always), time, 0);
    EXPECT_NE(read_all(), "") << "the kept frame was lost";
}

// A repaint replaces what waits: CAN first, then everything drawn from the renderer's copy.
TEST_F(OutputTest, RepaintReplacesWhatWaits) {
    for (int n = 0; n < 20; n++) {
        paint(n);
        output_frame(view);
    }
    output_repaint();
    EXPECT_LE(output_pending(), full_frame() + 1);
    std::string shown;
    for (int round = 0; round < 1000 && output_pending() > 0; round++) {
        shown += read_all();
        output_wait(sources(always), time, 0);
    }
    shown += read_all();
    ASSERT_NE(shown.find('\x18'), std::string::npos);
}

// The wait's time comes from its TermTime: a timeout passes on that clock, and a watched
// descriptor is read by its owner's function without ending the wait.
TEST_F(OutputTest, WaitTakesItsTimeAndDescriptorsFromItsCaller) {
    int64_t before = fake_now;
    EXPECT_EQ(output_wait(sources(always), time, 250), 0u);
    EXPECT_EQ(fake_now - before, 250);

    static int readings = 0;
    static int watched[2];
    readings = 0;
    ASSERT_EQ(pipe(watched), 0);
    ASSERT_EQ(write(watched[1], "x", 1), 1);
    WaitSources w = sources(always);
    w.watch[0]    = WaitWatch{watched[0], [] {
                               char c;
                               readings += static_cast<int>(read(watched[0], &c, 1));
                           }};
    EXPECT_EQ(output_wait(w, time, 100), 0u);
    EXPECT_EQ(readings, 1);

    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    ASSERT_EQ(write(wake[1], "w", 1), 1);
    w.wake = wake[0];
    EXPECT_EQ(output_wait(w, time, 100), unsigned{WAIT_SIGNAL});
    ASSERT_EQ(write(ends[1], "k", 1), 1);
    EXPECT_NE(output_wait(w, time, 100) & WAIT_INPUT, 0u);
    for (int fd : {watched[0], watched[1], wake[0], wake[1]}) {
        close(fd);
    }
}

}  // namespace
