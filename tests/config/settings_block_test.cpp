// The settings block: which bytes the import takes from VARO.CFG, VARO.CFG files that are
// short, empty or unreadable, and the conversions between the block and the form's texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "support/import_skips.h"

namespace {

// The block as read from VARO.COM, and VARO.CFG contents differing from it in every byte.
SettingsBlock com_block() {
    SettingsBlock b;
    for (size_t i = 0; i < SETTINGS_SIZE; i++) {
        b.bytes[i] = static_cast<uint8_t>(i);
    }
    return b;
}

std::vector<uint8_t> cfg_bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = static_cast<uint8_t>(0x80 | (i & 0x7F));
    }
    return v;
}

// An open temporary file holding `contents`, its offset left at the end as after a write.
class TempFile {
   public:
    explicit TempFile(const std::vector<uint8_t>& contents) : file_(std::tmpfile()) {
        if (file_ != nullptr && !contents.empty()) {
            EXPECT_EQ(::write(fd(), contents.data(), contents.size()),
                      static_cast<ssize_t>(contents.size()));
        }
    }

    ~TempFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    TempFile(const TempFile&)            = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const {
        return ::fileno(file_);
    }

    std::vector<uint8_t> contents() const {
        std::vector<uint8_t> v(static_cast<size_t>(::lseek(fd(), 0, SEEK_END)));
        EXPECT_EQ(::pread(fd(), v.data(), v.size(), 0), static_cast<ssize_t>(v.size()));
        return v;
    }

   private:
    std::FILE* file_;
};

// Byte by byte: every offset below the file's length comes from VARO.CFG except the six
// skipped ones; every offset past it keeps the VARO.COM value. The file is not written.
TEST(SettingsImport, TakesKeptBytesThatTheFileHolds) {
    for (size_t length : {0u, 1u, 6u, 40u, 88u, 89u, 200u}) {
        SCOPED_TRACE("VARO.CFG of " + std::to_string(length) + " bytes");
        std::vector<uint8_t> cfg = cfg_bytes(length);
        TempFile file(cfg);
        SettingsBlock block = com_block();
        settings_import(file.fd(), block);
        for (size_t i = 0; i < SETTINGS_SIZE; i++) {
            bool from_cfg = i < length && !skipped_by_import(i);
            uint8_t want  = from_cfg ? cfg[i] : static_cast<uint8_t>(i);
            EXPECT_EQ(block.bytes[i], want) << "offset " << i;
        }
        EXPECT_EQ(file.contents(), cfg);
    }
}

// A VARO.CFG that cannot be read from its start changes nothing.
TEST(SettingsImport, UnreadableFileChangesNothing) {
    std::vector<uint8_t> cfg = cfg_bytes(89);
    TempFile file(cfg);
    int write_only = ::open("/dev/null", O_WRONLY);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ASSERT_EQ(::write(pipe_fds[1], cfg.data(), cfg.size()), 89);  // no start to seek to

    const struct {
        const char* name;
        int fd;
    } cases[] = {{"no file", -1}, {"write-only", write_only}, {"pipe", pipe_fds[0]}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBlock block = com_block();
        errno               = 0;
        settings_import(c.fd, block);
        EXPECT_EQ(std::memcmp(block.bytes, com_block().bytes, SETTINGS_SIZE), 0);
        EXPECT_EQ(errno, 0);
    }
    ::close(write_only);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST(SettingsBlockFields, ComPort) {
    const struct {
        uint8_t byte33;
        char shown;
    } to_char[] = {{3, '1'}, {2, '2'}, {0, '2'}, {0xFF, '2'}, {0x03 | 0x10, '2'}};

    for (const auto& c : to_char) {
        SettingsBlock b = com_block();
        b.bytes[33]     = c.byte33;
        EXPECT_EQ(com_port_to_char(b), c.shown) << "byte 33 = " << int(c.byte33);
    }

    const struct {
        const char* text;
        uint8_t stored;
    } from_text[] = {{"1", 3}, {"2", 2}, {"12", 3}, {"21", 2}, {" 1", 2}, {"x", 2}, {"", 2}};

    for (const auto& c : from_text) {
        SettingsBlock b = com_block();
        b.bytes[32]     = 0xF8;
        b.bytes[33]     = 0x77;
        com_port_from_text(b, c.text);
        EXPECT_EQ(b.bytes[33], c.stored) << "text \"" << c.text << "\"";
        EXPECT_EQ(b.bytes[32], 0xF8) << "byte 32 is never changed";
        EXPECT_EQ(b.bytes[34], 34);
    }
}

// Reading a field gives its bytes up to the first NUL; writing stores exactly the field's
// width, padding a short text with spaces, and touches no neighbouring byte.
TEST(SettingsBlockFields, CharacterFields) {
    const struct {
        size_t offset;
        size_t len;
    } fields[] = {{OFF_MODEM_INIT, LEN_MODEM_INIT},
                  {OFF_EDITOR_NAME, LEN_EDITOR_NAME},
                  {OFF_MODEM_DISCONNECT, LEN_MODEM_DISCONNECT},
                  {OFF_ENV_VAR_NAME, LEN_ENV_VAR_NAME}};

    for (const auto& f : fields) {
        SCOPED_TRACE("field at " + std::to_string(f.offset));
        SettingsBlock b = com_block();
        std::string full(f.len, 'A');
        settings_field_from_text(b, f.offset, f.len, full.c_str());
        EXPECT_EQ(b.bytes[f.offset - 1], f.offset - 1);
        if (f.offset + f.len < SETTINGS_SIZE) {
            EXPECT_EQ(b.bytes[f.offset + f.len], f.offset + f.len);
        }

        std::vector<char> text(f.len + 2, '#');  // one byte past the buffer as a guard
        settings_field_to_text(b, f.offset, f.len, text.data());
        EXPECT_EQ(std::string(text.data()), full);
        EXPECT_EQ(text[f.len + 1], '#');

        settings_field_from_text(b, f.offset, f.len, "ab");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.bytes + f.offset), f.len),
                  "ab" + std::string(f.len - 2, ' '));
    }

    SettingsBlock b = com_block();
    std::memcpy(b.bytes + OFF_EDITOR_NAME, "EDIT\0\0\0\0", 8);
    char text[LEN_EDITOR_NAME + 1];
    settings_field_to_text(b, OFF_EDITOR_NAME, LEN_EDITOR_NAME, text);
    EXPECT_STREQ(text, "EDIT");
    std::memcpy(b.bytes + OFF_EDITOR_NAME, "AB\0CDEFG", 8);
    settings_field_to_text(b, OFF_EDITOR_NAME, LEN_EDITOR_NAME, text);
    EXPECT_STREQ(text, "AB");
}

TEST(SettingsBlockFields, FindAttrReversed) {
    const struct {
        uint8_t in;
        uint8_t out;
    } cases[] = {{0x1E, 0x61}, {0x9F, 0x79}, {0x07, 0x70}, {0x00, 0x00},
                 {0xFF, 0x7F}, {0x80, 0x08}, {0x08, 0x00}, {0x70, 0x07}};

    for (const auto& c : cases) {
        EXPECT_EQ(find_attr_reversed(c.in), c.out) << std::hex << "0x" << int(c.in);
    }
}

}  // namespace
