#pragma once

#include <QString>
#include <QStringList>

namespace trelvane::gui {

// The program's command line split into the program path, switches (tokens that start with "/")
// and arguments (every other token), in order. The text grammar knows only spaces and double
// quotes: a token in quotes may hold spaces, a quoted token that starts with "/" is still a
// switch, two spaces in a row give an empty argument, and there is no escape character.
//
// Switches the program knows: "/files" (the first argument is a list file), "/addin" (the main
// window closes after a run) and "/outlook" (compress the first argument in place). They are
// compared exactly, so "/FILES" is a switch nobody asks for.
class ProgramArguments {
public:
    // Parses a full command-line text whose first token is the program path.
    explicit ProgramArguments(const QString& text);
    virtual ~ProgramArguments();

    // The command line of this process, from the argument vector the system gave it. Each element
    // becomes one token the way the text grammar reads it back (elements with spaces are quoted).
    // An element that starts with "/" but names a path (it holds another "/" or exists) is an
    // argument: on this system absolute paths start with "/" too.
    static ProgramArguments fromArguments(const QStringList& arguments);

    // The text of an argument vector as this grammar reads it (the full text of fromArguments).
    static QString joinArguments(const QStringList& arguments);

    bool hasSwitch(const QString& name) const { return switches_.contains(name); }

    const QString& text() const { return text_; }
    const QString& programPath() const { return programPath_; }
    const QStringList& switches() const { return switches_; }
    const QStringList& arguments() const { return arguments_; }

    int argumentCount() const { return static_cast<int>(arguments_.size()); }
    // The argument at index, or an empty text past the end.
    QString argument(int index) const { return arguments_.value(index); }

private:
    ProgramArguments() = default;

    QString text_;
    QString programPath_;
    QStringList switches_;
    QStringList arguments_;
};

} // namespace trelvane::gui
