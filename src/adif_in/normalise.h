// ADIF files of any origin turned into the one text form the page's importer reads.
//
// Field lengths. In an ADIF file a field's length counts the bytes of its value as stored (UTF-8
// bytes for this program's files), as the ADIF standard and other loggers have it. Everything
// this program writes as ADIF, files and UDP datagrams alike, counts UTF-8 bytes too, so its own
// files read back whole. Only the normalised text below, which never leaves the program, counts
// UTF-16 code units: that is how the page measures text.
//
// Normalised text: "<EOH>" and a line feed; then for every field "<NAME:len>value " (name in ASCII
// upper case, len in UTF-16 code units, no type letter); for every end-of-record tag "<EOR>" and a
// line feed. The header, text between tags and tags that do not parse are dropped.
//
// Character set: a file is read as UTF-8 when it holds at least as many well-formed multi-byte
// characters as malformed sequences, else as Windows-1252; a single value that is not UTF-8 is
// taken as Windows-1252 either way.
#pragma once

#include <string>
#include <string_view>

namespace zuv::adif {

// Never fails: any bytes give a text. Pure; safe on any thread.
std::string adif_normalise(std::string_view bytes);

}  // namespace zuv::adif
