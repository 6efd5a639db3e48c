/* The GNOME Files module: a menu provider that offers the extension's item for a selection of
 * local files and runs its command when the item is picked. All decisions are the extension
 * library's; this file only translates between GObject and its entry points. */
#include "shellext/TrelvaneShell.h"

#include <nautilus-extension.h>

#define TRELVANE_TYPE_MENU_PROVIDER (trelvane_menu_provider_get_type())
G_DECLARE_FINAL_TYPE(TrelvaneMenuProvider, trelvane_menu_provider, TRELVANE, MENU_PROVIDER, GObject)

struct _TrelvaneMenuProvider {
    GObject parent_instance;
};

static void trelvane_menu_provider_iface_init(NautilusMenuProviderInterface* iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(TrelvaneMenuProvider, trelvane_menu_provider, G_TYPE_OBJECT, G_TYPE_FLAG_FINAL,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_MENU_PROVIDER,
                                                             trelvane_menu_provider_iface_init))

static const char extension_key[] = "trelvane-extension";

static void destroy_extension(gpointer extension) {
    trelvane_shell_destroy(extension);
}

static void activate(NautilusMenuItem* item, gpointer user_data) {
    (void)user_data;
    TrelvaneShellExtension* extension = g_object_get_data(G_OBJECT(item), extension_key);
    if (extension)
        trelvane_shell_invoke_command(extension, NULL, 0);
}

/* The selection's local paths; files without one (remote places not mounted locally) are left
 * out, as the program could not open them. */
static GPtrArray* local_paths(GList* files) {
    GPtrArray* paths = g_ptr_array_new_with_free_func(g_free);
    for (GList* node = files; node; node = node->next) {
        GFile* location = nautilus_file_info_get_location(NAUTILUS_FILE_INFO(node->data));
        if (!location)
            continue;
        char* path = g_file_get_path(location);
        g_object_unref(location);
        if (path)
            g_ptr_array_add(paths, path);
    }
    return paths;
}

static GList* get_file_items(NautilusMenuProvider* provider, GList* files) {
    (void)provider;
    GPtrArray* paths = local_paths(files);
    GList* items = NULL;
    TrelvaneShellExtension* extension = paths->len > 0 ? trelvane_shell_create() : NULL;
    const char* text = NULL;
    if (extension &&
        trelvane_shell_initialize(extension, (const char* const*)paths->pdata, paths->len) == 0 &&
        trelvane_shell_query_context_menu(extension, 0, &text) == 1) {
        NautilusMenuItem* item = nautilus_menu_item_new(
            "TrelvaneFC::compress", text, "Make the selected PowerPoint presentations smaller", "TrelvaneFC");
        /* The object lives as long as the item, as a context menu's handler does. */
        g_object_set_data_full(G_OBJECT(item), extension_key, extension, destroy_extension);
        extension = NULL;
        g_signal_connect(item, "activate", G_CALLBACK(activate), NULL);
        items = g_list_append(items, item);
    }
    trelvane_shell_destroy(extension);
    g_ptr_array_unref(paths);
    return items;
}

static void trelvane_menu_provider_iface_init(NautilusMenuProviderInterface* iface) {
    iface->get_file_items = get_file_items;
}

static void trelvane_menu_provider_init(TrelvaneMenuProvider* self) {
    (void)self;
}
static void trelvane_menu_provider_class_init(TrelvaneMenuProviderClass* klass) {
    (void)klass;
}
static void trelvane_menu_provider_class_finalize(TrelvaneMenuProviderClass* klass) {
    (void)klass;
}

static GType provider_types[1];

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
    trelvane_menu_provider_register_type(module);
    provider_types[0] = TRELVANE_TYPE_MENU_PROVIDER;
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* num_types) {
    *types = provider_types;
    *num_types = G_N_ELEMENTS(provider_types);
}
