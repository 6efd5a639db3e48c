// The library's C entry points: what a COM server exports, for the adapters and installers here.
#include "shellext/TrelvaneShell.h"

#include "settings/RegistryStore.h"
#include "shellext/CExtension.h"
#include "shellext/DesktopMessage.h"
#include "shellext/Registration.h"

#include <atomic>
#include <new>

using trelvane::shellext::CExtension;

struct TrelvaneShellExtension {
    trelvane::RegistryStore store;
    CExtension extension{store, trelvane::shellext::showDesktopWarning};
};

namespace {

// Live objects and explicit locks: the library may be unloaded when it is 0.
std::atomic<long> lockCount{0};

} // namespace

extern "C" {

TrelvaneShellExtension* trelvane_shell_create(void) {
    auto* object = new (std::nothrow) TrelvaneShellExtension;
    if (object)
        ++lockCount;
    return object;
}

void trelvane_shell_destroy(TrelvaneShellExtension* extension) {
    if (!extension)
        return;
    delete extension;
    --lockCount;
}

int32_t trelvane_shell_initialize(TrelvaneShellExtension* extension, const char* const* paths, size_t count) {
    if (!extension || (count > 0 && !paths))
        return trelvane::shellext::eInvalidArg;
    try {
        std::vector<std::string> selection;
        selection.reserve(count);
        for (size_t i = 0; i < count; ++i)
            selection.emplace_back(paths[i] ? paths[i] : "");
        return extension->extension.Initialize(selection);
    } catch (const std::bad_alloc&) {
        return trelvane::shellext::eOutOfMemory;
    }
}

int32_t trelvane_shell_query_context_menu(TrelvaneShellExtension* extension, unsigned flags,
                                          const char** text) {
    if (!extension)
        return trelvane::shellext::eInvalidArg;
    try {
        std::vector<CExtension::MenuItem> menu;
        const int32_t result = extension->extension.QueryContextMenu(menu, 0, 0, 0, flags);
        if (result == 1 && text)
            *text = trelvane::shellext::CExtension::menuText();
        return result;
    } catch (const std::bad_alloc&) {
        return trelvane::shellext::eOutOfMemory;
    }
}

int32_t trelvane_shell_invoke_command(TrelvaneShellExtension* extension, const char* verb, unsigned offset) {
    if (!extension)
        return trelvane::shellext::eInvalidArg;
    try {
        CExtension::CommandInfo info;
        if (verb)
            info.verb = verb;
        info.offset = offset;
        return extension->extension.InvokeCommand(info);
    } catch (const std::bad_alloc&) {
        return trelvane::shellext::eOutOfMemory;
    }
}

int32_t trelvane_shell_lock_server(int lock) {
    if (lock)
        ++lockCount;
    else
        --lockCount;
    return trelvane::shellext::sOk;
}

int32_t trelvane_shell_can_unload_now(void) {
    return lockCount.load() == 0 ? trelvane::shellext::sOk : trelvane::shellext::sFalse;
}

int32_t trelvane_shell_register_server(const char* program, const char* launcher) {
    if (!program || !launcher)
        return trelvane::shellext::eInvalidArg;
    try {
        const auto report = trelvane::shellext::registerExtension(
            trelvane::shellext::RegistrationPlaces::forThisProcess(), program, launcher);
        return report.ok ? trelvane::shellext::sOk : trelvane::shellext::eFail;
    } catch (const std::exception&) {
        return trelvane::shellext::eFail;
    }
}

int32_t trelvane_shell_unregister_server(void) {
    try {
        const auto report =
            trelvane::shellext::unregisterExtension(trelvane::shellext::RegistrationPlaces::forThisProcess());
        return report.ok ? trelvane::shellext::sOk : trelvane::shellext::eFail;
    } catch (const std::exception&) {
        return trelvane::shellext::eFail;
    }
}

} // extern "C"
