/* The extension library's entry points, for the file-manager adapters (the GNOME Files module, the
 * launcher of the desktop-entry actions) and for installers. Plain C, so that a module written in
 * C loads it; every other symbol of the library is hidden. */
#ifndef TRELVANE_SHELL_H
#define TRELVANE_SHELL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TRELVANE_SHELL_API __attribute__((visibility("default")))
#else
#define TRELVANE_SHELL_API
#endif

/* No entry point lets an exception out into its C caller: a failure inside is a result code
 * (0x80004005, or 0x8007000E for a lack of memory) or, for trelvane_shell_create, NULL. */
#ifdef __cplusplus
#define TRELVANE_SHELL_NOEXCEPT noexcept
#else
#define TRELVANE_SHELL_NOEXCEPT
#endif

typedef struct TrelvaneShellExtension TrelvaneShellExtension;

/* A new extension object that reads the program's path from the default stores and shows the
 * launch-failure warning on the desktop. Each live object counts in the module's lock count.
 * NULL when out of memory. */
TRELVANE_SHELL_API TrelvaneShellExtension* trelvane_shell_create(void) TRELVANE_SHELL_NOEXCEPT;
/* Destroys the object (NULL is ignored). */
TRELVANE_SHELL_API void trelvane_shell_destroy(TrelvaneShellExtension* extension) TRELVANE_SHELL_NOEXCEPT;

/* The selection as the file manager gives it: `count` local paths (UTF-8 file names). Returns the
 * HRESULT of Initialize: 0, or 0x80070057 for no path or an empty path. */
TRELVANE_SHELL_API int32_t trelvane_shell_initialize(TrelvaneShellExtension* extension,
                                                     const char* const* paths,
                                                     size_t count) TRELVANE_SHELL_NOEXCEPT;
/* The number of menu items the extension adds (0 or 1) for a request with these flags (bit 1:
 * the default command only). When 1 and `text` is not NULL, *text is the item's text. */
TRELVANE_SHELL_API int32_t trelvane_shell_query_context_menu(TrelvaneShellExtension* extension,
                                                             unsigned flags,
                                                             const char** text) TRELVANE_SHELL_NOEXCEPT;
/* Runs the command: `verb` is NULL for a command given by its offset. Returns the HRESULT of
 * InvokeCommand. */
TRELVANE_SHELL_API int32_t trelvane_shell_invoke_command(TrelvaneShellExtension* extension, const char* verb,
                                                         unsigned offset) TRELVANE_SHELL_NOEXCEPT;

/* Raises (lock != 0) or lowers the module's lock count. Returns 0. */
TRELVANE_SHELL_API int32_t trelvane_shell_lock_server(int lock) TRELVANE_SHELL_NOEXCEPT;
/* 0 (S_OK) when the lock count is 0, else 1 (S_FALSE). */
TRELVANE_SHELL_API int32_t trelvane_shell_can_unload_now(void) TRELVANE_SHELL_NOEXCEPT;

/* Registers the file-manager entries for the user (or system-wide when the process runs as root)
 * and records `program` as the program's path; `launcher` is the absolute path of
 * trelvane-shell-launch. Registering again replaces the earlier set. Returns 0 or 0x80004005. */
TRELVANE_SHELL_API int32_t trelvane_shell_register_server(const char* program,
                                                          const char* launcher) TRELVANE_SHELL_NOEXCEPT;
/* Removes exactly what registration wrote. Returns 0 or 0x80004005. */
TRELVANE_SHELL_API int32_t trelvane_shell_unregister_server(void) TRELVANE_SHELL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
