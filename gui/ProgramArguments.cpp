#include "gui/ProgramArguments.h"

#include <QFileInfo>

namespace trelvane::gui {

namespace {

constexpr QChar quote = u'"';
constexpr QChar space = u' ';

// Takes the next token off the front of rest: up to the next space, or, when rest starts with a
// quote, up to the closing quote. Removes the token, its delimiter and, after a closing quote,
// the character that follows. startsWithSlash tells whether the token (without its opening
// quote) starts with "/".
QString takeToken(QString& rest, bool& startsWithSlash) {
    QChar delimiter = space;
    qsizetype extra = 0;
    if (rest.startsWith(quote)) {
        rest.remove(0, 1);
        delimiter = quote;
        extra = 1;
    }
    startsWithSlash = rest.startsWith(u'/');
    qsizetype end = rest.indexOf(delimiter);
    if (end < 0)
        end = rest.size();
    QString token = rest.left(end);
    rest.remove(0, end + 1 + extra); // QString::remove clamps at the end
    return token;
}

bool namesPath(const QString& element) {
    return element.indexOf(u'/', 1) >= 0 || QFileInfo::exists(element);
}

} // namespace

ProgramArguments::ProgramArguments(const QString& text) : text_(text) {
    QString rest = text;
    bool slash = false;
    programPath_ = takeToken(rest, slash);
    while (!rest.isEmpty()) {
        QString token = takeToken(rest, slash);
        (slash ? switches_ : arguments_).append(token);
    }
}

ProgramArguments::~ProgramArguments() = default;

QString ProgramArguments::joinArguments(const QStringList& arguments) {
    QStringList tokens;
    tokens.reserve(arguments.size());
    for (const QString& element : arguments) {
        if (element.isEmpty() || element.contains(space) || element.startsWith(quote))
            tokens.append(quote + element + quote);
        else
            tokens.append(element);
    }
    return tokens.join(space);
}

ProgramArguments ProgramArguments::fromArguments(const QStringList& arguments) {
    ProgramArguments line;
    line.text_ = joinArguments(arguments);
    line.programPath_ = arguments.value(0);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& element = arguments[i];
        if (element.startsWith(u'/') && !namesPath(element))
            line.switches_.append(element);
        else
            line.arguments_.append(element);
    }
    return line;
}

} // namespace trelvane::gui
