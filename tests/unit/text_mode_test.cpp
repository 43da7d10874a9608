#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "forms.hpp"
#include "platform/text_mode_input.hpp"

namespace {

struct Translated {
    std::string text;
    bool ends_in_cr;
    bool ends_input;

    bool operator==(const Translated&) const = default;
};

// The text mode as its rules read, on the whole block at once: the block is
// cut at its first Ctrl-Z, a final CR is held back (unless a Ctrl-Z follows
// it), then every CR LF pair is read as LF.
Translated text_mode_oracle(const std::string& raw) {
    std::string kept = raw.substr(0, raw.find('\x1a'));
    const bool ends_input = kept.size() != raw.size();
    const bool ends_in_cr = !ends_input && !kept.empty() && kept.back() == '\r';
    if (ends_in_cr) {
        kept.pop_back();
    }
    std::string text;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!(kept[i] == '\r' && i + 1 < kept.size() && kept[i + 1] == '\n')) {
            text += kept[i];
        }
    }
    return {text, ends_in_cr, ends_input};
}

constexpr std::size_t GUARD = 32;

// Translates `raw` in `form` from `offset` bytes into a buffer of its own,
// failing the test where a byte past the block changed.
Translated translate_at(InstructionSet form, const std::string& raw, std::size_t offset) {
    std::vector<unsigned char> buffer(offset + raw.size() + GUARD, 0xA5);
    std::memcpy(buffer.data() + offset, raw.data(), raw.size());
    const TextBlock block = translate_text_block_in_form(form, buffer.data() + offset, raw.size());
    for (std::size_t i = offset + raw.size(); i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], 0xA5) << "a write past the block, at " << i - offset;
    }
    EXPECT_LE(block.length, raw.size());
    return {std::string(reinterpret_cast<const char*>(buffer.data()) + offset, block.length), block.ends_in_cr,
            block.ends_input};
}

std::vector<InstructionSet> forms_here() {
    return forms_run_here("text-mode", TEXT_MODE_FORMS);
}

TEST(TextMode, FormsAreListedWidestFirst) {
    EXPECT_TRUE(widest_first_down_to_plain(TEXT_MODE_FORMS));
}

// Every text of five bytes from CR, LF, Ctrl-Z and a letter, at every position
// relative to the 16-byte steps, to the 64-byte scan before the first CR or
// Ctrl-Z (also in its second step) and to the block's end.
TEST(TextMode, ShortPatternsAtEveryPositionMatchTheOracle) {
    const char alphabet[] = {'\r', '\n', '\x1a', 'x'};
    for (const InstructionSet form : forms_here()) {
        int failures = 0;
        for (unsigned code = 0; code < 4 * 4 * 4 * 4 * 4; ++code) {
            std::string pattern;
            for (unsigned c = code, i = 0; i < 5; ++i, c /= 4) {
                pattern += alphabet[c % 4];
            }
            for (std::size_t before = 0; before < 130; ++before) {
                for (const std::size_t after : {0u, 1u, 2u, 15u, 16u, 17u, 65u}) {
                    const std::string raw = std::string(before, 'a') + pattern + std::string(after, 'b');
                    if (translate_at(form, raw, before % 16) != text_mode_oracle(raw) && ++failures < 5) {
                        ADD_FAILURE() << instruction_set_name(form) << ": pattern " << code << " after " << before
                                      << " bytes, " << after << " after it";
                    }
                }
            }
        }
        EXPECT_EQ(failures, 0) << instruction_set_name(form);
    }
}

// Runs of line ends, where one 16-byte step drops up to eight CRs.
TEST(TextMode, RunsOfLineEndsMatchTheOracle) {
    for (const InstructionSet form : forms_here()) {
        for (const char* const line_end : {"\r\n", "\r\r\n", "x\r\n"}) {
            for (std::size_t count = 1; count <= 12; ++count) {
                for (std::size_t before = 0; before < 34; ++before) {
                    std::string raw(before, 'a');
                    for (std::size_t i = 0; i < count; ++i) {
                        raw += line_end;
                    }
                    raw += std::string(17, 'b');
                    ASSERT_EQ(translate_at(form, raw, before % 16), text_mode_oracle(raw))
                        << instruction_set_name(form) << ": " << count << " line ends after " << before << " bytes";
                }
            }
        }
    }
}

// Random blocks rich in CRs, LFs, NULs and bytes above 127, at every alignment,
// with and without a Ctrl-Z.
TEST(TextMode, RandomBlocksAtEveryAlignmentMatchTheOracle) {
    const std::string pieces[] = {"\r\n", "\r", "\n", "\r\r\n", "x", "12 ", "\xff", std::string(1, '\0'), "\x1a", " "};
    std::mt19937 random(19);
    for (const InstructionSet form : forms_here()) {
        for (int round = 0; round < 3000; ++round) {
            std::string raw;
            const auto length = static_cast<unsigned>(random() % 200);
            const bool with_ctrl_z = random() % 4 == 0;
            while (raw.size() < length) {
                const auto piece = static_cast<unsigned>(random() % 10);
                if (piece != 8 || with_ctrl_z) {
                    raw += pieces[piece];
                }
            }
            for (std::size_t offset = 0; offset < 16; ++offset) {
                ASSERT_EQ(translate_at(form, raw, offset), text_mode_oracle(raw))
                    << instruction_set_name(form) << ", round " << round << ", offset " << offset;
            }
        }
    }
}

// A whole stream buffer of numbers with line ends here and there, as a large file gives.
TEST(TextMode, AFullBufferMatchesTheOracle) {
    std::mt19937 random(7);
    std::string raw;
    while (raw.size() < (1u << 16)) {
        raw += std::to_string(static_cast<int>(random())) + (random() % 50 == 0 ? "\r\n" : " ");
    }
    raw.resize(1u << 16);
    raw.back() = '\r';
    for (const InstructionSet form : forms_here()) {
        EXPECT_EQ(translate_at(form, raw, 0), text_mode_oracle(raw)) << instruction_set_name(form);
    }
}

}  // namespace
