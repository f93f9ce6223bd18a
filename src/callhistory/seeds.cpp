// The carried call-history files, compiled in from seeds/ byte for byte (their CR LF line ends
// included: seeds/.gitattributes keeps git from touching them).
#include "callhistory/seeds.h"

#include <cstddef>

// The assembler copies the file's bytes into read-only data between two labels. ZUV_SOURCE_DIR
// must expand to a string literal, since it is joined with its neighbours into one path. The
// labels are global so that the C++ declarations can link to them, and hidden so that they stay
// inside the linked module. The closing .previous returns to the section in use before; without
// it, whatever follows could land in .rodata.
__asm__(".section .rodata\n.balign 16\n.globl zuv_chseed_0_begin\n.hidden zuv_chseed_0_begin\n"
        "zuv_chseed_0_begin:\n.incbin \"" ZUV_SOURCE_DIR "/src/callhistory/seeds/ARIDXRTTY-QB9TLM-2026-11-20.txt\"\n"
        ".globl zuv_chseed_0_end\n.hidden zuv_chseed_0_end\nzuv_chseed_0_end:\n.previous\n");
// C linkage keeps the name unmangled, so it matches the label. It is declared as an array because
// the label's address is the data; a pointer declaration would read the file's first bytes as an
// address.
extern "C" const char zuv_chseed_0_begin[];
// Marks one past the last byte, so only its address may be used. No NUL terminator follows the
// data.
extern "C" const char zuv_chseed_0_end[];
// The number has to be unique, as a repeated label stops the assembler. Alignment padding comes
// before the begin label and so stays out of the lengths: if the first file starts at offset 0 and
// has 100 bytes, this one starts at 112 and the first still measures 100.
__asm__(".section .rodata\n.balign 16\n.globl zuv_chseed_1_begin\n.hidden zuv_chseed_1_begin\n"
        "zuv_chseed_1_begin:\n.incbin \"" ZUV_SOURCE_DIR "/src/callhistory/seeds/CQWWRTTY-QB9TLM-2026-11-20.txt\"\n"
        ".globl zuv_chseed_1_end\n.hidden zuv_chseed_1_end\nzuv_chseed_1_end:\n.previous\n");
extern "C" const char zuv_chseed_1_begin[];
extern "C" const char zuv_chseed_1_end[];
__asm__(".section .rodata\n.balign 16\n.globl zuv_chseed_2_begin\n.hidden zuv_chseed_2_begin\n"
        "zuv_chseed_2_begin:\n.incbin \"" ZUV_SOURCE_DIR "/src/callhistory/seeds/EARTTY-QB9TLM-2026-11-20.txt\"\n"
        ".globl zuv_chseed_2_end\n.hidden zuv_chseed_2_end\nzuv_chseed_2_end:\n.previous\n");
extern "C" const char zuv_chseed_2_begin[];
extern "C" const char zuv_chseed_2_end[];
__asm__(".section .rodata\n.balign 16\n.globl zuv_chseed_3_begin\n.hidden zuv_chseed_3_begin\n"
        "zuv_chseed_3_begin:\n.incbin \"" ZUV_SOURCE_DIR "/src/callhistory/seeds/JARLWWRTTY-QB9TLM-2026-11-20.txt\"\n"
        ".globl zuv_chseed_3_end\n.hidden zuv_chseed_3_end\nzuv_chseed_3_end:\n.previous\n");
extern "C" const char zuv_chseed_3_begin[];
extern "C" const char zuv_chseed_3_end[];
__asm__(".section .rodata\n.balign 16\n.globl zuv_chseed_4_begin\n.hidden zuv_chseed_4_begin\n"
        "zuv_chseed_4_begin:\n.incbin \"" ZUV_SOURCE_DIR "/src/callhistory/seeds/MAKRORTTY-QB9TLM-2026-11-20.txt\"\n"
        ".globl zuv_chseed_4_end\n.hidden zuv_chseed_4_end\nzuv_chseed_4_end:\n.previous\n");
extern "C" const char zuv_chseed_4_begin[];
extern "C" const char zuv_chseed_4_end[];
__asm__(".section .rodata\n.balign 16\n.globl zuv_chseed_5_begin\n.hidden zuv_chseed_5_begin\n"
        "zuv_chseed_5_begin:\n.incbin \"" ZUV_SOURCE_DIR "/src/callhistory/seeds/NAMES-QB9TLM-2026-11-20.txt\"\n"
        ".globl zuv_chseed_5_end\n.hidden zuv_chseed_5_end\nzuv_chseed_5_end:\n.previous\n");
extern "C" const char zuv_chseed_5_begin[];
extern "C" const char zuv_chseed_5_end[];
__asm__(".section .rodata\n.balign 16\n.globl zuv_chseed_6_begin\n.hidden zuv_chseed_6_begin\n"
        "zuv_chseed_6_begin:\n.incbin \"" ZUV_SOURCE_DIR "/src/callhistory/seeds/RUSDXRTTY-QB9TLM-2026-11-20.txt\"\n"
        ".globl zuv_chseed_6_end\n.hidden zuv_chseed_6_end\nzuv_chseed_6_end:\n.previous\n");
extern "C" const char zuv_chseed_6_begin[];
extern "C" const char zuv_chseed_6_end[];
__asm__(".section .rodata\n.balign 16\n.globl zuv_chseed_7_begin\n.hidden zuv_chseed_7_begin\n"
        "zuv_chseed_7_begin:\n.incbin \"" ZUV_SOURCE_DIR "/src/callhistory/seeds/SPDXRTTY-QB9TLM-2026-11-20.txt\"\n"
        ".globl zuv_chseed_7_end\n.hidden zuv_chseed_7_end\nzuv_chseed_7_end:\n.previous\n");
extern "C" const char zuv_chseed_7_begin[];
extern "C" const char zuv_chseed_7_end[];
// A further file needs its own block, its two declarations, a table row and a larger array size
// here and in the header.
__asm__(".section .rodata\n.balign 16\n.globl zuv_chseed_8_begin\n.hidden zuv_chseed_8_begin\n"
        "zuv_chseed_8_begin:\n.incbin \"" ZUV_SOURCE_DIR "/src/callhistory/seeds/WWDIGI-QB9TLM-2026-11-20.txt\"\n"
        ".globl zuv_chseed_8_end\n.hidden zuv_chseed_8_end\nzuv_chseed_8_end:\n.previous\n");
extern "C" const char zuv_chseed_8_begin[];
extern "C" const char zuv_chseed_8_end[];

namespace zuv {

// The table is built on the first call and lives until the program ends, as do the bytes its views
// point to, so callers may keep the views.
const std::array<CallHistorySeed, 9>& callhistory_seeds() {
  // The name is what callhistory_dir writes to disk, and it is separate from the path in the
  // assembler block, so a rename has to touch both. That function checks only whether the name
  // exists: new content under an old name does not reach a folder that already holds it.
  static const std::array<CallHistorySeed, 9> kSeeds = {{
      {"ARIDXRTTY-QB9TLM-2026-11-20.txt", {zuv_chseed_0_begin, size_t(zuv_chseed_0_end - zuv_chseed_0_begin)}},
      {"CQWWRTTY-QB9TLM-2026-11-20.txt", {zuv_chseed_1_begin, size_t(zuv_chseed_1_end - zuv_chseed_1_begin)}},
      {"EARTTY-QB9TLM-2026-11-20.txt", {zuv_chseed_2_begin, size_t(zuv_chseed_2_end - zuv_chseed_2_begin)}},
      {"JARLWWRTTY-QB9TLM-2026-11-20.txt", {zuv_chseed_3_begin, size_t(zuv_chseed_3_end - zuv_chseed_3_begin)}},
      {"MAKRORTTY-QB9TLM-2026-11-20.txt", {zuv_chseed_4_begin, size_t(zuv_chseed_4_end - zuv_chseed_4_begin)}},
      {"NAMES-QB9TLM-2026-11-20.txt", {zuv_chseed_5_begin, size_t(zuv_chseed_5_end - zuv_chseed_5_begin)}},
      {"RUSDXRTTY-QB9TLM-2026-11-20.txt", {zuv_chseed_6_begin, size_t(zuv_chseed_6_end - zuv_chseed_6_begin)}},
      {"SPDXRTTY-QB9TLM-2026-11-20.txt", {zuv_chseed_7_begin, size_t(zuv_chseed_7_end - zuv_chseed_7_begin)}},
      {"WWDIGI-QB9TLM-2026-11-20.txt", {zuv_chseed_8_begin, size_t(zuv_chseed_8_end - zuv_chseed_8_begin)}},
  }};
  return kSeeds;
}

}  // namespace zuv
