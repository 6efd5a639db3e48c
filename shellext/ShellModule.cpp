// The library's C entry points: what a COM server exports, for the adapters and installers here.
#include "shellext/TrelvaneShell.h"

#include "settings/RegistryStore.h"
#include "shellext/CExtension.h"
#include "shellext/DesktopMessage.h"
#include "shellext/EntryGuard.h"
#include "shellext/Registration.h"

#include <atomic>
#include <string>
#include <vector>

using trelvane::shellext::CExtension;
using trelvane::shellext::eFail;
using trelvane::shellext::eInvalidArg;
using trelvane::shellext::guardedEntry;
using trelvane::shellext::sFalse;
using trelvane::shellext::sOk;

// Members are built in declaration order and destroyed in reverse, so the store must stay declared
// above the extension that is constructed with it.
struct TrelvaneShellExtension {
    trelvane::RegistryStore store;
    CExtension extension{store, trelvane::shellext::showDesktopWarning};
};

namespace {

// Live objects and explicit locks: the library may be unloaded when it is 0.
std::atomic<long> lockCount{0};

} // namespace

extern "C" {

TrelvaneShellExtension* trelvane_shell_create(void) TRELVANE_SHELL_NOEXCEPT {
    try {
        auto* object = new TrelvaneShellExtension;
        // Counted only once construction has succeeded: if new throws, the count is unchanged and
        // the caller gets NULL.
        ++lockCount;
        return object;
    } catch (...) {
        // Out of memory, or a part of the object that could not be made: no object.
        return nullptr;
    }
}

void trelvane_shell_destroy(TrelvaneShellExtension* extension) TRELVANE_SHELL_NOEXCEPT {
    // A NULL handle was never counted, so returning here keeps the count balanced. The Nautilus
    // module relies on this after handing its object to the menu item.
    if (!extension)
        return;
    delete extension;
    // Lowered after the delete, so the count cannot reach 0 while the destructor is still running.
    --lockCount;
}

int32_t trelvane_shell_initialize(TrelvaneShellExtension* extension, const char* const* paths,
                                  size_t count) TRELVANE_SHELL_NOEXCEPT {
    // A null array is accepted with a count of 0; the empty selection then goes to Initialize,
    // which decides the result.
    if (!extension || (count > 0 && !paths))
        return eInvalidArg;
    return guardedEntry([&] {
        std::vector<std::string> selection;
        selection.reserve(count);
        // A std::string cannot be built from a null pointer, so a null entry becomes an empty path
        // and the selection keeps its length.
        for (size_t i = 0; i < count; ++i)
            selection.emplace_back(paths[i] ? paths[i] : "");
        return extension->extension.Initialize(selection);
    });
}

int32_t trelvane_shell_query_context_menu(TrelvaneShellExtension* extension, unsigned flags,
                                          const char** text) TRELVANE_SHELL_NOEXCEPT {
    if (!extension)
        return eInvalidArg;
    return guardedEntry([&] {
        std::vector<CExtension::MenuItem> menu;
        const int32_t result = extension->extension.QueryContextMenu(menu, 0, 0, 0, flags);
        // The menu vector is dropped; callers get the item count and the text. With any other
        // result *text is left untouched, so callers should set it beforehand.
        if (result == 1 && text)
            *text = CExtension::menuText();
        return result;
    });
}

int32_t trelvane_shell_invoke_command(TrelvaneShellExtension* extension, const char* verb,
                                      unsigned offset) TRELVANE_SHELL_NOEXCEPT {
    if (!extension)
        return eInvalidArg;
    return guardedEntry([&] {
        CExtension::CommandInfo info;
        // Without a verb, info.verb keeps its default and the offset identifies the command.
        if (verb)
            info.verb = verb;
        info.offset = offset;
        return extension->extension.InvokeCommand(info);
    });
}

int32_t trelvane_shell_lock_server(int lock) TRELVANE_SHELL_NOEXCEPT {
    if (lock)
        ++lockCount;
    else
        --lockCount;
    return sOk;
}

int32_t trelvane_shell_can_unload_now(void) TRELVANE_SHELL_NOEXCEPT {
    // Objects and locks share one count: with one live object and one lock it is 2, and sFalse is
    // returned until both are gone.
    return lockCount.load() == 0 ? sOk : sFalse;
}

int32_t trelvane_shell_register_server(const char* program, const char* launcher) TRELVANE_SHELL_NOEXCEPT {
    if (!program || !launcher)
        return eInvalidArg;
    return guardedEntry([&] {
        const auto report = trelvane::shellext::registerExtension(
            trelvane::shellext::RegistrationPlaces::forThisProcess(), program, launcher);
        return report.ok ? sOk : eFail;
    });
}

int32_t trelvane_shell_unregister_server(void) TRELVANE_SHELL_NOEXCEPT {
    return guardedEntry([] {
        // The places are worked out anew on each call, so a registration made as root is found
        // only when this also runs as root.
        const auto report =
            trelvane::shellext::unregisterExtension(trelvane::shellext::RegistrationPlaces::forThisProcess());
        return report.ok ? sOk : eFail;
    });
}

} // extern "C"
