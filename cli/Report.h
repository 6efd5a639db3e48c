#pragma once

#include "batch/BatchFile.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trelvane::cli {

struct RunSummary {
    RunCounters counters;
    bool interrupted = false;
    double wallSeconds = 0;
    bool lookGuard = false; // the look guard was on: the report says what it did
    std::uint32_t picturesRaised = 0; // pictures it stored at a higher quality than the level's
    std::uint32_t picturesKept = 0;   // pictures it kept as they were
};

// The look guard's counts over the files' results.
void countLooks(const std::vector<FileResult>& results, RunSummary& summary);

// Why a file failed or was cancelled, as the command line says it: on one line, with the path and
// the system's reason when known, and without the desktop's "click OK" for a locked file.
std::string failureText(const FileResult& result);

// One file's line: "name: compressed, 1.2 MB -> 300.0 KB, 75.0% -> output", "name: not reduced, ...",
// "name: failed: message" or "name: cancelled: message". In place, the output is the input itself:
// the line ends "(replaced)" or "(kept)". An output written without some part of the input adds
// "; left out of the output: <stream> (<reason>), ...", a signed package that changed "; its
// digital signature no longer holds (the signed package changed)". The name is the input's file name, after
// below (the folder of a file found below a folder given, "" for none) when there is one. Names
// are written by quotedName.
std::string fileLine(const std::string& input, const std::string& output, const FileResult& result,
                     bool inPlace = false, const std::string& below = "");

// A file name for a line of text. A name of printable UTF-8 is left as it is; one with a control
// character or bytes that are not UTF-8 is quoted the way a POSIX shell reads it back: printable
// runs in '...', a ' as \', everything else in $'...' with C escapes (\n, \t, ...) or octal
// bytes (\303), so 'a'$'\n''b.ppt' names "a", a line break and "b.ppt". No line is split.
std::string quotedName(const std::string& name);

// The bytes in base64 (RFC 4648, with "=" padding).
std::string base64(const std::string& bytes);

// The counters of the run, one per line (with the look guard's counts when it was on).
std::string summaryText(const RunSummary& summary);

// The counters of a command-line run: every file that failed counts as failed, whether it was
// turned away before its job or not.
RunCounters commandLineCounters(const std::vector<FileResult>& results);

// True for a file whose line goes to the error stream: one that failed.
inline bool isFailure(const FileResult& result) { return result.state == FileState::Failed; }

// One JSON object: every file with its outcome and sizes (a file without an output, one that
// failed or was cancelled, has "output": null), then the summary. A path that is not UTF-8 is
// written with U+FFFD for its stray bytes and, so that it can be recovered, also in base64 as
// "inputBytes" or "outputBytes" (left out for paths that are UTF-8). With the look guard on, each
// file's "pictures" lists the pictures it judged ("looks": quality, similarity, outcome) and the
// summary counts the pictures it raised and kept. A file whose output was written without some part
// of the input adds "dropped": [{"stream": path, "reason": text}, ...]. A presentation package adds
// "media": each media part of the package with its "part" name and "uses", and either "replaced":
// true with its "newPart" name, "bytesBefore" and "bytesAfter", or "replaced": false with the
// "reason" it stayed and its "bytes"; a signed package it changed adds "signatureInvalidated": true.
std::string jsonReport(const std::vector<std::pair<std::string, std::string>>& paths,
                       const std::vector<FileResult>& results, const RunSummary& summary);

// The text on one line: line breaks and other control characters become spaces.
std::string oneLine(std::string text);

// The text as a JSON string literal, quotes included.
std::string jsonString(const std::string& text);

} // namespace trelvane::cli
