// The Outbox library's own pieces: the database paths and queues, the record files, the
// parameter-file text and the record operations behind the exports. Everything works on the
// calling task; the only state kept between calls is the pair of paths built at start.
#pragma once

#include <outboxwrap.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace outboxwrap {

// ---- paths and the start check (database.cpp) ----
struct Paths {
  std::string dir;  // DOS name of the outbox directory, no trailing backslash
  std::string db;   // DOS name of outbox.odb
};
const Paths& paths();
HINSTANCE library_instance();
// Builds the paths, creates the directory and checks the database (rebuilding a damaged one
// from the record files present). False when the database cannot be made usable.
bool library_start(HINSTANCE instance);
// The text of string 7 and the check's message box when the start fails.
extern const char kInitErrorText[];

// Crash injection for tests: called before every write and rename of a rewrite with the name
// of the step ("create.param.write", "saverecipients.rename" ...).
using FaultHook = void (*)(const char* step);
void set_fault_hook(FaultHook hook);
void fault_point(const char* step);

// Profile access to outbox.odb.
std::string db_read(const char* section, const std::string& key);
bool db_write(const char* section, const std::string& key, const char* value);
bool db_remove(const char* section, const std::string& key);
std::vector<std::string> db_keys(const char* section);  // key names in file order
bool db_exists();  // the database file exists and is not empty

extern const char kSendQueue[];    // "SEND QUE"
extern const char kNotifyQueue[];  // "NOTIFY QUE"

// The record's message file path: "SEND QUE" first, then "NOTIFY QUE", cut at the first ';'.
std::string record_message_path(DWORD id);
// The parameter file's path: the message path cut at its last '.' (in the file name part);
// "" when there is none.
std::string parameter_path(const std::string& message_path);
std::string id_text(DWORD id);
// Ids of a queue whose record files both exist; records with a missing file are dropped from
// both queues (their parameter file deleted). nullopt when the database is missing or empty.
std::optional<std::vector<DWORD>> list_queue(const char* section);
// Removes the record from both queues, deletes its parameter file and, when asked, its
// message file.
void remove_record(DWORD id, bool delete_message_file);

// ---- files (record_files.cpp) ----
// Host path of a DOS name ("" when it cannot be mapped).
std::string host_of(const std::string& dos_name);
bool file_exists(const std::string& dos_name);
bool read_file(const std::string& dos_name, std::string& bytes);
// Creates the file exclusively and writes bytes (fsync'd); false when it exists or on error.
bool create_exclusive(const std::string& dos_name, const std::string& bytes);
// Replaces target by a complete temporary written beside it (without a name until it is
// renamed over the target, fsync'd first); the old file stays as it was on failure, and a
// failed or killed write leaves no temporary. step names the fault points.
bool replace_file(const std::string& dos_target, const std::string& bytes, const char* step);
bool delete_file(const std::string& dos_name);
bool rename_file(const std::string& from, const std::string& to);

// ---- parameter file text (parameter_file.cpp) ----
// Lines of a file, whole, without their line ends (CR LF or LF).
std::vector<std::string> split_lines(const std::string& bytes);
// The value of the first line that begins with key ("KEY="), or nullopt.
std::optional<std::string> find_key(const std::vector<std::string>& lines, const char* key);
// True for a state that begins with "Not sent" in any letter case.
bool state_pending(const char* state);
// Whether a filter (0 pending, 1 done, 2 any state, other: all) chooses a state (null: none).
bool filter_chooses(int filter, const char* state);
// A value made safe for one line: CR and LF become blanks.
std::string one_line(const char* text);

enum class RecipientKind { kTo, kCc, kBcc };
struct RecipientLine {
  RecipientKind kind;
  std::string address;
  std::optional<std::string> state;
};
// Parses "TO:", "CC:" and "BCC:" lines: the address ends where its angle form ends (outside
// quotes), else at the first ';' outside quotes. nullopt for any other line.
std::optional<RecipientLine> parse_recipient_line(const std::string& line);
std::string format_recipient_line(RecipientKind kind, const std::string& address,
                                  const char* state);
// The recipient lines of "[RECIPIENT]" (up to the line that ends it) or of
// "[ORIGINAL RECIPIENT LIST]" (to the end of the file).
std::vector<RecipientLine> read_recipients(const std::vector<std::string>& lines, bool original);

// Writes the recipient lines of an envelope: with a common state every node, else the nodes
// the filter chooses by their own error text. False when an address cannot be put in text.
bool append_recipient_section(std::string& out, const EnvelopeRecord* env, const char* state,
                              int filter);

// The new "[RECIPIENT]" rewrite of OBXSAVERCPT: the old text with a new recipient section
// from env (filter 2), then the old lines whose state is not pending, then the original list.
bool rewrite_recipients(const std::string& old_text, const EnvelopeRecord* env,
                        std::string& new_text);
// The "GATEWAY=" rewrite of OBXSAVEGATEWAY.
std::string rewrite_gateway(const std::string& old_text, const char* gateway);

// Fills an envelope from parameter-file text (date, From, subject, recipients with filter 0
// or the original list). nullptr when no recipient was chosen or memory is short.
EnvelopeRecord* envelope_from_text(const std::string& text, bool original);

// Stores the states of the done recipient lines of "[RECIPIENT]" into the nodes of a
// message's envelope that name the same address (the merge of QVOBGETMAILMSG).
void merge_states(EnvelopeRecord* env, const std::vector<std::string>& lines);

// A queue value of outbox.odb: the message file path (cut at the first ';') and, in the
// notify queue, the send result after it (0 when there is none or it is no number).
struct QueueValue {
  std::string path;
  int result = 0;
};
QueueValue parse_queue_value(const std::string& value);
// A queue key: a decimal number that fits in 32 bits and is not 0, or 0.
DWORD parse_record_id(const std::string& key);

// Notification type from queue flags.
int notify_type_from_flags(DWORD flags);

// ---- records (records.cpp) ----
WORD create_record(const OutboxQueueRequest& request, DWORD* id);
MessageRecord* read_message(DWORD id, bool header_only, WORD* error);
bool read_message_file(MessageRecord* msg, const std::string& path, bool header_only);
WORD save_recipients(DWORD id, const EnvelopeRecord* env);
WORD save_gateway(DWORD id, const char* gateway);
bool reset_recipients(DWORD id, EnvelopeRecord* target, EnvelopeRecord* source, bool with_errors);
void make_notify(DWORD id, int result);
WORD flush_notify_queue(const char* owner_app, const char* user_name);
int fill_orphan_list(HWND list_box, char* buffer, int size);
bool record_value(DWORD id, const char* key, char* buffer, int size);

// ---- the Outbox program (queue.cpp) ----
WORD queue_request(OutboxQueueRequest& request);
HWND show_outbox(WORD show);

}  // namespace outboxwrap
