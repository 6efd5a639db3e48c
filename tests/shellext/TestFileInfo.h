#pragma once

/* What a file manager hands its modules, made by the test: file infos for URIs, and a type
 * module to register the module's types with. */
#include <nautilus-extension.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A file info for the URI (transfer full). */
NautilusFileInfo* trelvane_test_file_info_new(const char* uri);

/* A type module in use, whose load and unload do nothing: the test loads the module itself. */
GTypeModule* trelvane_test_type_module_new(void);

#ifdef __cplusplus
}
#endif
