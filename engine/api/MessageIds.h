/*
 * Compile-time constants with no logic of their own; the values are keys into the string table, so
 * a number changes only together with its text there, and 0 stays free because
 * JobResult::messageId uses it for no message.
 */
#pragma once

namespace trelvane {

// Numbers of the messages the engine's outcomes refer to.
namespace message {
inline constexpr int inputMissing = 102;
inline constexpr int sameFile = 103;
inline constexpr int inputIsFolder = 105;
inline constexpr int compressing = 120;
inline constexpr int cancelling = 121;
inline constexpr int outputLocked = 138;
inline constexpr int oldVersion = 155;
inline constexpr int inputLocked = 156;
inline constexpr int encrypted = 164;
inline constexpr int outputNotCreated = 167;
inline constexpr int outputExists = 172;
inline constexpr int cancelled = 173;
inline constexpr int mediumFull = 176;
inline constexpr int folderConflict = 177;
inline constexpr int outputInUse = 178;
inline constexpr int notPowerPoint = 179;
inline constexpr int office2007 = 192;
} // namespace message

} // namespace trelvane
