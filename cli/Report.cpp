/*
 * Turns the results of a run into what the user reads: a line per file and a closing summary as
 * plain text, or the whole run as one JSON document. commandLineCounters and countLooks work out
 * figures from the results, and summaryText and jsonReport then only format the summary they are
 * handed, so the counting has to come first. Names and messages from outside pass through quoting,
 * flattening or escaping on the way, so that a control character in them can't break a line or the
 * JSON.
 */
#include "cli/Report.h"

#include "batch/BatchRules.h"
#include "cli/CommandLine.h"
#include "cli/ProgressDisplay.h"
#include "engine/api/MessageIds.h"
#include "streams/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace trelvane::cli {

namespace {

std::string percentText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", value);
    return text;
}

std::string number(double value) {
    // JSON has no notation for infinity or NaN, so such a value is written as 0.
    if (!std::isfinite(value))
        return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string signedSizeText(std::int64_t bytes) {
    if (bytes >= 0)
        return sizeText(static_cast<unsigned long long>(bytes));
    // sizeText is handed an unsigned value, so the sign is written here and only the magnitude is
    // passed. Cast directly, -1 would turn into an enormous size.
    std::string text = "-";
    text += sizeText(static_cast<unsigned long long>(-bytes));
    return text;
}

// What an output was written without, at the end of its file's line; empty when nothing.
std::string droppedNote(const std::vector<DroppedStream>& dropped) {
    std::string text;
    // The empty text marks the first item, which brings the introduction; later ones bring a
    // comma. Two items give "; left out of the output: A (x), B (y)".
    for (const DroppedStream& item : dropped)
        text += (text.empty() ? "; left out of the output: " : ", ") + visibleName(item.stream) + " (" +
                item.reason + ")";
    return text;
}

} // namespace

std::string oneLine(std::string text) {
    // Works byte by byte and keeps the length. The cast matters where char is signed: bytes of a
    // multi-byte UTF-8 character would be negative there, compare below 0x20 and be blanked.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}

// The two lock cases replace the result's description with advice for the command line; otherwise
// the description is used, flattened to one line. A cause is appended in brackets in either case.
// jsonReport uses this text too, so a change of wording shows up in both forms.
std::string failureText(const FileResult& result) {
    std::string text;
    if (result.messageId == message::inputLocked)
        text = "The input file appears to be open in another application. Close it there and run the command "
               "again.";
    else if (result.messageId == message::outputLocked)
        text = "The output file appears to be open in another application. Close it there and run the command "
               "again.";
    else
        text = oneLine(result.description);
    if (!result.cause.empty())
        text += " (" + oneLine(result.cause) + ")";
    return text;
}

RunCounters commandLineCounters(const std::vector<FileResult>& results) {
    RunCounters counters;
    for (const FileResult& result : results)
        counters.add(result);
    // Replaces the failure count left by add with a count made by isFailure, so it must come after
    // the loop.
    counters.failed = static_cast<int>(std::count_if(results.begin(), results.end(), isFailure));
    return counters;
}

// Shows only the last component of the input path, with below joined in front when given. The
// output path is used only for a file written elsewhere; in place, the line says instead whether
// the file was replaced or kept.
std::string fileLine(const std::string& input, const std::string& output, const FileResult& result,
                     bool inPlace, const std::string& below) {
    std::string name = std::filesystem::path(input).filename().string();
    name = quotedName(below.empty() ? name : joinPath(below, name));
    switch (result.state) {
    case FileState::Compressed:
    case FileState::NotReduced: {
        bool smaller = result.state == FileState::Compressed;
        std::string line = name + ": " + (smaller ? "compressed, " : "not reduced, ") + sizeText(result.originalSize) +
                           " -> " + sizeText(result.compressedSize) + ", " + percentText(result.reduction);
        if (inPlace)
            line += smaller ? " (replaced)" : " (kept)";
        else
            line += " -> " + quotedName(output);
        line += droppedNote(result.dropped);
        if (result.signatureInvalidated)
            line += "; its digital signature no longer holds (the signed package changed)";
        return line;
    }
    case FileState::Cancelled:
        return name + ": cancelled: " + failureText(result);
    // A state not named above is reported as a failure, so a new FileState needs its own case if
    // it means something else.
    default:
        return name + ": failed: " + failureText(result);
    }
}

std::string summaryText(const RunSummary& summary) {
    const RunCounters& c = summary.counters;
    std::string text;
    if (summary.interrupted)
        text += "Interrupted: files not started were left as they are.\n";
    text += "Number of files processed: " + std::to_string(c.processed) + "\n";
    text += "Number of files that failed to compress: " + std::to_string(c.failed) + "\n";
    // The saving can be negative, hence the signed form.
    text += "Total reduction: " + signedSizeText(c.bytesSaved) + "\n";
    text += "Average reduction: " + percentText(c.averageReduction()) + "\n";
    if (summary.lookGuard) {
        text += "Pictures raised to a higher quality to keep their look: " + std::to_string(summary.picturesRaised) + "\n";
        text += "Pictures kept as they were to keep their look: " + std::to_string(summary.picturesKept) + "\n";
    }
    text += "Elapsed time: " + clockText(summary.wallSeconds) + "\n";
    return text;
}

// Adds to the counts already in the summary without resetting them, so running it twice over the
// same results doubles them. Accepted pictures are in neither count.
void countLooks(const std::vector<FileResult>& results, RunSummary& summary) {
    for (const FileResult& result : results)
        for (const LookCheck& look : result.pictures.looks) {
            if (look.outcome == LookCheck::Outcome::raised)
                ++summary.picturesRaised;
            else if (look.outcome == LookCheck::Outcome::kept)
                ++summary.picturesKept;
        }
}

// A valid UTF-8 name without control characters comes back unchanged, even with spaces or quotes
// in it. Any other is rebuilt as a word that a shell such as bash reads back to the same bytes,
// made of '...' pieces for ordinary text and $'...' pieces for escapes. The letters a and b with a
// line break between them become 'a'$'\n''b'.
std::string quotedName(const std::string& name) {
    auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    bool plain = isValidUtf8(name);
    for (std::size_t i = 0; plain && i < name.size(); ++i)
        plain = !isControl(static_cast<unsigned char>(name[i]));
    if (plain)
        return name;
    enum class Quote { none, single, dollar };
    Quote open = Quote::none;
    std::string out;
    // Changes the kind of quoting: closes the open piece, if there is one, then opens the wanted
    // one. Asking for none only closes, and asking for the kind already open does nothing, so
    // neighbouring characters share a piece.
    auto enter = [&](Quote wanted) {
        if (open == wanted)
            return;
        if (open != Quote::none)
            out += '\'';
        if (wanted == Quote::single)
            out += '\'';
        else if (wanted == Quote::dollar)
            out += "$'";
        open = wanted;
    };
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        // A length of 0 sends the byte to the escapes below. Only that one byte is then skipped,
        // so decoding resumes at the next.
        const std::size_t length = decodeUtf8At(name, i).length;
        if (length > 0 && !isControl(c)) {
            // Nothing can be escaped inside '...', so the piece is closed and the quote stands
            // outside it as \'. The name it's followed by a tab gives 'it'\''s'$'\t'.
            if (c == '\'') {
                enter(Quote::none);
                out += "\\'";
            } else {
                enter(Quote::single);
                out.append(name, i, length);
            }
            i += length;
            continue;
        }
        enter(Quote::dollar);
        static constexpr std::pair<char, char> named[] = {{'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
                                                          {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}};
        const auto letter = std::find_if(std::begin(named), std::end(named), [&](const auto& pair) {
            return pair.first == static_cast<char>(c);
        });
        if (letter != std::end(named)) {
            out += '\\';
            out += letter->second;
        } else {
            // Three digits are the most an octal escape takes, so the padding keeps a digit that
            // follows from being read as part of it. Byte 0x1B becomes \033 and 0xFF becomes \377.
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(c));
            out += octal;
        }
        ++i;
    }
    // Closes the last piece; without it the word would end inside an open quote.
    enter(Quote::none);
    return out;
}

std::string base64(const std::string& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes takes four characters: 2 bytes need 4, and 4 bytes need 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        // Missing bytes are filled with zeros, so the shifts below hold for a short last group
        // too.
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < left ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // left bytes need left + 1 digits, and the rest is padding. "Hi" makes the group 0x486900,
        // whose six-bit values 18, 6 and 36 give S, G and k, so the result is "SGk=".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= left ? digits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

// Bytes that are not UTF-8 (a file name may hold any) become U+FFFD, so the report stays valid.
std::string jsonString(const std::string& text) {
    const std::string valid = validUtf8Replacing(text);
    std::string out = "\"";
    for (unsigned char c : valid) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

namespace {

const char* lookOutcomeName(LookCheck::Outcome outcome) {
    switch (outcome) {
    case LookCheck::Outcome::accepted: return "accepted";
    case LookCheck::Outcome::raised: return "raised";
    case LookCheck::Outcome::kept: return "kept";
    }
    // Reached only by a value outside the enumerators above.
    return "accepted";
}

// The look guard's findings: the quality it settled on (the last tried for a kept picture, 0 when
// even the level's quality was not smaller) and the similarity reached there.
std::string jsonLooks(const std::vector<LookCheck>& looks) {
    std::string out = "[";
    for (std::size_t i = 0; i < looks.size(); ++i) {
        char similarity[32];
        std::snprintf(similarity, sizeof similarity, "%.4f", looks[i].similarity);
        out += (i ? ", " : "") + std::string("{\"quality\": ") + std::to_string(looks[i].quality) +
               ", \"similarity\": " + similarity + ", \"outcome\": \"" + lookOutcomeName(looks[i].outcome) + "\"}";
    }
    return out + "]";
}

// The parts of the input an output was written without, when there are any: ", "dropped": [...]".
std::string jsonDropped(const std::vector<DroppedStream>& dropped) {
    // The result is appended right after another field, so it brings its own leading comma. An
    // empty list yields nothing, and the key is then absent from the report.
    if (dropped.empty())
        return "";
    std::string out = ", \"dropped\": [";
    for (std::size_t i = 0; i < dropped.size(); ++i)
        out += (i ? ", " : "") + std::string("{\"stream\": ") + jsonString(dropped[i].stream) +
               ", \"reason\": " + jsonString(dropped[i].reason) + "}";
    return out + "]";
}

// A package's media parts, when it has any: ", "media": [...]", each with its part names, uses,
// and its sizes when it was replaced or the reason it stayed.
std::string jsonMedia(const std::vector<PackagePicture>& media) {
    if (media.empty())
        return "";
    std::string out = ", \"media\": [";
    for (std::size_t i = 0; i < media.size(); ++i) {
        const PackagePicture& picture = media[i];
        out += (i ? ", " : "") + std::string("{\"part\": ") + jsonString(picture.part) +
               ", \"uses\": " + std::to_string(picture.uses) +
               ", \"replaced\": " + (picture.replaced ? "true" : "false");
        // The keys depend on replaced: a replaced part has bytesBefore and bytesAfter, while one
        // that stayed has a single bytes, taken from the same bytesBefore field. Readers of the
        // report must check replaced first.
        if (picture.replaced)
            out += ", \"newPart\": " + jsonString(picture.newPart) + ", \"bytesBefore\": " +
                   std::to_string(picture.bytesBefore) + ", \"bytesAfter\": " + std::to_string(picture.bytesAfter);
        else
            out += ", \"reason\": " + jsonString(picture.reason) + ", \"bytes\": " + std::to_string(picture.bytesBefore);
        out += "}";
    }
    return out + "]";
}

} // namespace

// paths holds pairs of input and output and must have one for each result in the same order, since
// both lists are read with the same index.
std::string jsonReport(const std::vector<std::pair<std::string, std::string>>& paths,
                       const std::vector<FileResult>& results, const RunSummary& summary) {
    std::string out = "{\n  \"files\": [";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const FileResult& r = results[i];
        // The separator goes before each entry, so no comma trails the last one, which JSON would
        // reject.
        out += i == 0 ? "\n" : ",\n";
        // Only these two states report an output path; for the others output is null and
        // outputBytes is left out, even if paths names one.
        const bool written = r.state == FileState::Compressed || r.state == FileState::NotReduced;
        // A path that is not UTF-8 also comes as its bytes, so that it can be told from its U+FFFD form.
        auto bytesOf = [](const char* field, const std::string& path) {
            return isValidUtf8(path) ? std::string()
                                : ", \"" + std::string(field) + "\": \"" + base64(path) + "\"";
        };
        // A message id of 0 is written as null. The description is the result's own text, with
        // line breaks kept as escapes, unless a file was locked or a cause is known; then
        // failureText supplies it. The looks appear only when the look guard was on, and
        // signatureInvalidated only when true.
        out += "    {\"input\": " + jsonString(paths[i].first) + bytesOf("inputBytes", paths[i].first) +
               ", \"output\": " + (written ? jsonString(paths[i].second) : std::string("null")) +
               (written ? bytesOf("outputBytes", paths[i].second) : std::string()) +
               ", \"outcome\": " + jsonString(fileStateName(r.state)) +
               ", \"message\": " + (r.messageId ? std::to_string(r.messageId) : std::string("null")) +
               ", \"description\": " + jsonString(r.messageId == message::inputLocked ||
                                                               r.messageId == message::outputLocked || !r.cause.empty()
                                                           ? failureText(r)
                                                           : r.description) +
               ", \"originalSize\": " + std::to_string(r.originalSize) +
               ", \"compressedSize\": " + std::to_string(r.compressedSize) + ", \"reduction\": " + number(r.reduction) +
               ", \"seconds\": " + number(r.seconds) + ", \"pictures\": {\"replaced\": " +
               std::to_string(r.pictures.replaced) + ", \"bytesBefore\": " + std::to_string(r.pictures.bytesBefore) +
               ", \"bytesAfter\": " + std::to_string(r.pictures.bytesAfter) +
               (summary.lookGuard ? ", \"looks\": " + jsonLooks(r.pictures.looks) : std::string()) + "}" +
               jsonDropped(r.dropped) + jsonMedia(r.media) +
               (r.signatureInvalidated ? ", \"signatureInvalidated\": true" : "") + "}";
    }
    const RunCounters& c = summary.counters;
    // With no results the array closes on the same line, as "files": [].
    out += results.empty() ? "],\n" : "\n  ],\n";
    // The counter for compressed files also takes in those not reduced, so they are subtracted
    // here: 5 with 2 not reduced are reported as 3 and 2.
    out += "  \"summary\": {\"processed\": " + std::to_string(c.processed) + ", \"failed\": " + std::to_string(c.failed) +
           ", \"compressed\": " + std::to_string(c.compressed - c.notReduced) +
           ", \"notReduced\": " + std::to_string(c.notReduced) + ", \"bytesSaved\": " + std::to_string(c.bytesSaved) +
           ", \"averageReduction\": " + number(c.averageReduction()) +
           ", \"compressionSeconds\": " + number(c.seconds) + ", \"elapsedSeconds\": " + number(summary.wallSeconds) +
           ", \"interrupted\": " + (summary.interrupted ? "true" : "false") +
           (summary.lookGuard ? ", \"lookGuard\": {\"raised\": " + std::to_string(summary.picturesRaised) +
                                    ", \"kept\": " + std::to_string(summary.picturesKept) + "}"
                              : std::string()) +
           "}\n}\n";
    return out;
}

} // namespace trelvane::cli
