// Saving and restoring the whole screen: rows * columns cells of display page 0, copied as
// one block in each direction. The buffer carries no header, so `video.rows` and
// `video.columns` must not change between the save and the restore.
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

size_t screen_bytes() {
    return static_cast<size_t>(video.rows) * video.columns * sizeof(Cell);
}

}  // namespace

Cell* screen_save() {
    size_t bytes = screen_bytes();
    auto* buffer = static_cast<Cell*>(heap_alloc(bytes));
    if (buffer == nullptr) {
        return nullptr;
    }
    video_read_block(video.video_segment, 0, buffer, bytes);
    return buffer;
}

void screen_restore(Cell* buffer) {
    if (buffer == nullptr) {
        return;
    }
    video_write_block(buffer, video.video_segment, 0, screen_bytes());
    heap_free(buffer);
}
