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
// at once. Past it that window's events are dropped and it is not read until it catches up. A
// reply larger than this may still wait when nothing else does (a log being opened).
inline constexpr size_t kMaxQueuedBytesPerWindow = size_t{8} << 20;

// Frames queued for all windows together, the ones being written included: two whole messages.
// Past it, events are dropped and a reply becomes a short error reply, so that windows that do
// not read cannot take the program to gigabytes.
inline constexpr size_t kMaxQueuedBytesTotal = 2 * kMaxMessageBytes;

// A reply this small always goes out, whatever waits: a window that reads gets its answers even
// while others do not read. Their number is bounded by kMaxRequestsInFlight (16 MiB per window).
inline constexpr size_t kSmallReplyBytes = size_t{64} << 10;

// Open connections to the bridge (page files and windows' sockets). Five windows share the
// browser's pool of six page connections per host, plus one socket each, plus old sockets that
// overlap a reconnection.
inline constexpr size_t kMaxConnections = 32;

// Arrays and objects nested in one message, the envelope included.
inline constexpr int kMaxMessageDepth = 128;

}  // namespace zuv::limits
