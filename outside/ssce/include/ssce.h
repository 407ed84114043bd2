// SSCEWD: the spelling engine the text edit control calls by name, on Hunspell. A session holds
// lexicons (change lists of word pairs, word lists in memory or in a file, and Hunspell
// dictionaries named by small ".li" files) and blocks of text whose words it walks and checks.
// Ids are 0 and up; every failure answers a negative value. No call writes past the sizes given.
#pragma once

#include <win/types.h>

#include <cstdint>

// ---- CHECKBLOCK result bits ----
#define SSCE_MISSPELLED_WORD 0x1L
#define SSCE_AUTO_CHANGE_WORD 0x2L        // a change-list hit: the replacement is in the other word
#define SSCE_MIXED_CASE_WORD 0x10L        // a capital after the first letter
#define SSCE_MIXED_DIGITS_WORD 0x20L      // letters and digits together
#define SSCE_END_OF_BLOCK 0x40L
#define SSCE_DOUBLED_WORD 0x80L

// ---- CHECKBLOCK options ----
#define SSCE_IGNORE_CAPPED_WORD_OPT 0x1L        // words that begin with a capital
#define SSCE_IGNORE_MIXED_CASE_OPT 0x2L
#define SSCE_IGNORE_NUMERIC_WORD_OPT 0x4L
#define SSCE_REPORT_MIXED_CASE_OPT 0x20000L
#define SSCE_REPORT_MIXED_DIGITS_OPT 0x40000L
#define SSCE_SUGGEST_PHONETIC_OPT 0x80000L
#define SSCE_REPORT_DOUBLED_WORD_OPT 0x100000L

// ---- CREATELEX kinds ----
#define SSCE_CHANGE_LEX 0  // pairs: word and replacement
#define SSCE_WORD_LEX 1    // words; with a file name written through by ADDTOLEX

// ---- failures ----
#define SSCE_BAD_SESSION_ERR (-2)
#define SSCE_BAD_ID_ERR (-3)
#define SSCE_FILE_OPEN_ERR (-4)
#define SSCE_BAD_ARG_ERR (-5)
#define SSCE_TOO_MANY_ERR (-6)
#define SSCE_FILE_WRITE_ERR (-7)
#define SSCE_BUFFER_TOO_SMALL_ERR (-8)

QV_CAPI int16_t SSCE_OPENSESSION(void);
QV_CAPI int16_t SSCE_CLOSESESSION(int16_t session);
// A new lexicon of the kind; a word list with a file name creates the file (kept when present).
QV_CAPI int16_t SSCE_CREATELEX(int16_t session, LPCSTR file_name, int16_t kind);
// A word list file (one word a line, CR LF or LF) or a ".li" file naming a Hunspell dictionary.
// The two numbers are the caller's lexicon format and language (-1 for any); they are not read.
QV_CAPI int16_t SSCE_OPENLEX(int16_t session, LPCSTR file_name, int16_t format, int16_t language);
QV_CAPI int16_t SSCE_CLOSELEX(int16_t session, int16_t lexicon);
// Adds a word (with its replacement for a change list; other may be null for a word list).
QV_CAPI int16_t SSCE_ADDTOLEX(int16_t session, int16_t lexicon, LPCSTR word, LPCSTR other);
// A block over a copy of length characters of text; size is the room the caller would give
// it (at least length), copy is not read (the engine always copies).
QV_CAPI int16_t SSCE_OPENBLOCK(int16_t session, LPCSTR text, int32_t length, int32_t size, int16_t copy);
QV_CAPI int16_t SSCE_CLOSEBLOCK(int16_t session, int16_t block);
// Checks from the current word on; good words are passed over. Answers the result bits of the
// word it stops on (the word in word, the replacement of an automatic change in other), or
// SSCE_END_OF_BLOCK.
QV_CAPI int32_t SSCE_CHECKBLOCK(int16_t session, int16_t block, uint32_t options, LPSTR word, int16_t word_size,
                                LPSTR other, int16_t other_size);
QV_CAPI int16_t SSCE_NEXTBLOCKWORD(int16_t session, int16_t block);
// The current word's offset in the block and its length.
QV_CAPI int16_t SSCE_GETBLOCKINFO(int16_t session, int16_t block, int32_t* offset, int32_t* length);
QV_CAPI int16_t SSCE_REPLACEBLOCKWORD(int16_t session, int16_t block, LPCSTR word);
// Deletes the current word and the character after it.
QV_CAPI int16_t SSCE_DELBLOCKWORD(int16_t session, int16_t block);
// Up to max(count, 10) suggestions, NUL-separated into buffer (an empty one ends them), scores
// from 100 down by 5; answers how many.
QV_CAPI int16_t SSCE_SUGGEST(int16_t session, LPCSTR word, int16_t depth, LPSTR buffer, int16_t size,
                             int16_t* scores, int16_t count);

namespace ssce::testing {
// Reads a word list as OPENLEX does; answers the words it took.
QV_EXPORT int parse_word_list(const char* data, size_t size);
// Walks a block's words as CHECKBLOCK does (no lexicon); answers the words found.
QV_EXPORT int walk_block(const char* data, size_t size);
}  // namespace ssce::testing
