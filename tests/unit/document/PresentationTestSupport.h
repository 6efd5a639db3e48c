#pragma once

#include "engine/api/CompressionJob.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestFiles.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace trelvane::test {

// A progress sink and job host that records what the engine reports and answers from a script.
class RecordingHost : public JobHost {
public:
    bool shouldFlatten(const std::string&) override { return false; }
    void addPictures(std::uint32_t count) override { pictures += count; }
    void addBytes(std::uint64_t value) override { bytes += value; }
    bool pictureDone(std::uint64_t value) override {
        doneBytes += value;
        return ++done >= cancelAfter && cancelAfter != 0;
    }
    bool retryLockedFile(int messageId) override {
        questions.push_back(messageId);
        if (onQuestion)
            onQuestion(messageId);
        bool answer = !retryAnswers.empty() && retryAnswers.front();
        if (!retryAnswers.empty())
            retryAnswers.erase(retryAnswers.begin());
        return answer;
    }

    std::uint64_t pictures = 0;
    std::uint64_t bytes = 0;
    std::uint32_t done = 0;
    std::uint64_t doneBytes = 0;         // the bytes pictureDone reported, in all
    std::uint32_t cancelAfter = 0;       // pictureDone asks to stop at this picture; 0 never
    std::vector<bool> retryAnswers;      // answers to the lock questions, then false
    std::vector<int> questions;          // the message of every lock question
    std::function<void(int)> onQuestion; // called before a lock question is answered
};

// A 16-byte identifier filled with one value.
FileBlipStoreEntry::Uid uidOf(std::uint8_t value);

// Saves the builder's file as "in.ppt" in the folder, runs it through the engine (open, count,
// compress, save to "out.ppt") and reads the output back.
CompoundContent compressWithEngine(const PresentationBuilder& builder, const ScratchDir& dir);
CompoundContent compressWithEngine(const CompoundContent& input, const ScratchDir& dir);

// The directories of the user-edit chain from currentEdit merged (the most recent edit wins).
// A chain that comes back to an edit ends there.
std::map<std::uint32_t, std::uint32_t> mergedDirectory(const Bytes& document, std::uint32_t currentEdit);
// The records of the listed persist objects, in persist id order, each followed by its
// descendants; offsets are cleared so that two streams can be compared.
std::vector<RecordView> persistObjectRecords(const Bytes& document,
                                             const std::map<std::uint32_t, std::uint32_t>& directory);
// The atoms' bodies of the same records, in the same order.
std::vector<Bytes> persistObjectAtomBodies(const Bytes& document,
                                           const std::map<std::uint32_t, std::uint32_t>& directory);

// The small presentation with a stale slide and a 9000-byte stream "Thumbnail" of another program
// whose sector chain leaves the file: a file whose output is written without that stream.
struct BrokenStreamPresentation {
    Bytes bytes;
    std::string reason; // why the output leaves Thumbnail out, as the result lists it
};
BrokenStreamPresentation presentationWithBrokenStream();

// The reason the result gives for a stream whose first link was changed to brokenLink
// (0x00FFFFF0, past the file): "cannot be read: sector chain leaves the file at sector ...".
inline constexpr std::uint32_t brokenLink = 0x00FFFFF0;
std::string brokenChainReason(const CfbBuilder& builder, std::uint32_t stream, const std::string& name);

} // namespace trelvane::test
