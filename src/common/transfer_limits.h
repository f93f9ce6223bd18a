// What travels between the windows and the back end, and what the commands that move whole files
// accept: one consistent set, so that whatever a command accepts can also be carried to the page,
// and whatever cannot is refused up front with a clear error instead of being lost on the way.
#pragma once

#include <cstddef>

namespace zuv::limits {

// One WebSocket message, either way: a request (save_file_text content, log_create with an imported
// log) or a reply (read_file_text, log_open). 64 MiB carries a log of about 270 000 QSOs, far more
// than any contest log; a window holds a copy of the open log, so much larger would cost every
// window hundreds of megabytes.
inline constexpr size_t kMaxMessageBytes = size_t{64} << 20;

// What a message holds besides the document it carries: the reply frame, a log's metadata.
inline constexpr size_t kMessageEnvelopeBytes = size_t{1} << 20;

// A text file read or written whole for the page. Its text must also fit one message as a JSON
// string (quotes and line feeds take two bytes there, other control characters six); the file
// commands check that too before they reply.
inline constexpr size_t kMaxTextFileBytes = kMaxMessageBytes - kMessageEnvelopeBytes;

// A file the page writes in parts, each in a message of its own, because it is too long for one
// (the ADIF copy or export of a long log): the ADIF of the longest log a log file can hold, whose
// records carry the station's fields besides the QSO's own, with room to spare. A page can neither
// fill the disk with one such file nor keep one growing for ever.
inline constexpr size_t kMaxFileInPartsBytes = 4 * kMaxMessageBytes;

// A log file: log_open replies with the whole log, which is about as long as its file.
inline constexpr size_t kMaxLogFileBytes = kMaxMessageBytes - kMessageEnvelopeBytes;

// Requests of one window still waiting for their answers. The page keeps a few dozen at most (a
// burst of settings at start-up); beyond this a window is flooding and gets "too many requests",
// so that it cannot fill the queues that the other windows' commands wait in.
inline constexpr size_t kMaxRequestsInFlight = 256;

// Bytes of requests read but not yet answered, for all windows together. A window whose own
// requests already reach one whole message, or that has any request open while all of them
// together reach this, is not read further until answers go out.
inline constexpr size_t kMaxRequestBytesInFlight = 2 * kMaxMessageBytes;

// Frames waiting for one window behind the one being written. A window that keeps up has a few
// event frames waiting at most (the spectrum is about 1 MB/s); 8 MiB is seconds of every event
// at once. A window whose events would wait beyond it does not read what it is sent: it is cut
// off (its socket closed; the page connects again), so that it never holds up the windows that
// do read. An event larger than this on its own is not sent to anyone. A reply larger than this
// may still wait when nothing else does (a log being opened); a window this far behind is not
// read until it catches up.
inline constexpr size_t kMaxQueuedBytesPerWindow = size_t{8} << 20;

// Frames queued for all windows together, the ones being written included, each counted once
// however many windows it waits for: two whole messages. A reply that finds it full becomes a
// short error reply, so that windows that do not read cannot take the program to gigabytes.
inline constexpr size_t kMaxQueuedBytesTotal = 2 * kMaxMessageBytes;

// A reply this small always goes out, whatever waits: a window that reads gets its answers even
// while others do not read. Their number is bounded by kMaxRequestsInFlight (16 MiB per window).
inline constexpr size_t kSmallReplyBytes = size_t{64} << 10;

// Windows' sockets open at once: five windows, plus old sockets that overlap a reconnection. A
// window that connects beyond it waits for one to close.
inline constexpr size_t kMaxConnections = 32;

// Connections that are not a window's socket (yet): page files, upgrades being read. Five windows
// share the browser's pool of six page connections per host. Any local process may open them
// without the token, so they never hold a window out: beyond this many the one waiting longest
// for its request is closed, and each request must arrive within kRequestHeadSeconds.
inline constexpr size_t kMaxPendingConnections = 64;
inline constexpr int kRequestHeadSeconds = 10;

// Arrays and objects nested in one message, the envelope included.
inline constexpr int kMaxMessageDepth = 128;

// Values built from one message (its envelope and whatever its command reads of its arguments):
// each costs some 70 to 110 bytes as a value, 40 times "{}", so a limit of length alone would let
// a 64 MiB message take gigabytes. A page's messages hold a few hundred values; a whole log
// (log_create) is read QSO by QSO from its text and never built at once.
inline constexpr size_t kMaxMessageValues = size_t{1} << 18;

// A message's bytes beyond this are read by one window at a time (the other windows' large
// messages wait), so that several large messages never take their memory at once.
inline constexpr size_t kSmallMessageBytes = size_t{1} << 20;

// Event names one window listens to at once (the page listens to a few dozen).
inline constexpr size_t kMaxEventsPerWindow = 256;

}  // namespace zuv::limits
