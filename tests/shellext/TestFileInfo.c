/*
 * Provides two GObject types that let a test play the file manager's part towards an extension
 * module. The file info holds one GFile made from a URI, and its getters work out names, URIs,
 * parent and MIME type from that alone, without file I/O; existence, kind and write access are
 * fixed answers. The type module is a GTypeModule with empty load and unload steps, handed out
 * already in use so that types can be registered against it at once.
 */
#include "TestFileInfo.h"

/* ---- a file info ---- */

#define TRELVANE_TYPE_TEST_FILE_INFO (trelvane_test_file_info_get_type())
G_DECLARE_FINAL_TYPE(TrelvaneTestFileInfo, trelvane_test_file_info, TRELVANE, TEST_FILE_INFO, GObject)

struct _TrelvaneTestFileInfo {
    GObject parent_instance;
    /* Owned reference, released in finalize. It is NULL from instance init until
       trelvane_test_file_info_new sets it. */
    GFile* location;
};

static void file_info_iface_init(NautilusFileInfoInterface* iface);

G_DEFINE_TYPE_WITH_CODE(TrelvaneTestFileInfo, trelvane_test_file_info, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(NAUTILUS_TYPE_FILE_INFO, file_info_iface_init))

static GFile* location_of(NautilusFileInfo* info) {
    /* The pointer is borrowed from the info, so a getter that hands the location itself to its
       caller must take a reference first. */
    return TRELVANE_TEST_FILE_INFO(info)->location;
}

static gboolean is_gone(NautilusFileInfo* info) {
    (void)info;
    return FALSE;
}
static char* get_name(NautilusFileInfo* info) {
    return g_file_get_basename(location_of(info));
}
static char* get_uri(NautilusFileInfo* info) {
    return g_file_get_uri(location_of(info));
}
static char* get_uri_scheme(NautilusFileInfo* info) {
    return g_file_get_uri_scheme(location_of(info));
}
static char* get_parent_uri(NautilusFileInfo* info) {
    GFile* parent = g_file_get_parent(location_of(info));
    /* A location at the root of its file system has no parent; the answer is then an allocated
       empty string, so the caller frees the result the same way in both cases. */
    char* uri = parent ? g_file_get_uri(parent) : g_strdup("");
    if (parent)
        g_object_unref(parent);
    return uri;
}
static char* get_mime_type(NautilusFileInfo* info) {
    char* name = get_name(info);
    /* With no data passed, the guess rests on the base name alone, so the file need not exist. */
    char* type = g_content_type_guess(name, NULL, 0, NULL);
    g_free(name);
    return type;
}
static gboolean is_mime_type(NautilusFileInfo* info, const char* mime_type) {
    char* type = get_mime_type(info);
    /* Subtypes match too, not just equal types: a C source file also counts as text/plain. */
    const gboolean same = g_content_type_is_a(type, mime_type);
    g_free(type);
    return same;
}
static gboolean is_directory(NautilusFileInfo* info) {
    (void)info;
    return FALSE;
}
static GFileType get_file_type(NautilusFileInfo* info) {
    (void)info;
    return G_FILE_TYPE_REGULAR;
}
static GFile* get_location(NautilusFileInfo* info) {
    return g_object_ref(location_of(info));
}
static GFile* get_parent_location(NautilusFileInfo* info) {
    return g_file_get_parent(location_of(info));
}
static char* get_activation_uri(NautilusFileInfo* info) {
    return get_uri(info);
}
static gboolean can_write(NautilusFileInfo* info) {
    (void)info;
    return TRUE;
}

static void file_info_iface_init(NautilusFileInfoInterface* iface) {
    /* A module that calls another function of the interface needs it implemented and assigned here
       as well. */
    iface->is_gone = is_gone;
    iface->get_name = get_name;
    iface->get_uri = get_uri;
    iface->get_parent_uri = get_parent_uri;
    iface->get_uri_scheme = get_uri_scheme;
    iface->get_mime_type = get_mime_type;
    iface->is_mime_type = is_mime_type;
    iface->is_directory = is_directory;
    iface->get_activation_uri = get_activation_uri;
    iface->get_file_type = get_file_type;
    iface->get_location = get_location;
    iface->get_parent_location = get_parent_location;
    iface->can_write = can_write;
}

static void trelvane_test_file_info_finalize(GObject* object) {
    g_clear_object(&TRELVANE_TEST_FILE_INFO(object)->location);
    /* Chaining up comes last, because the parent's finalize ends the life of the instance. */
    G_OBJECT_CLASS(trelvane_test_file_info_parent_class)->finalize(object);
}

static void trelvane_test_file_info_class_init(TrelvaneTestFileInfoClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = trelvane_test_file_info_finalize;
}

static void trelvane_test_file_info_init(TrelvaneTestFileInfo* self) {
    self->location = NULL;
}

NautilusFileInfo* trelvane_test_file_info_new(const char* uri) {
    TrelvaneTestFileInfo* info = g_object_new(TRELVANE_TYPE_TEST_FILE_INFO, NULL);
    info->location = g_file_new_for_uri(uri);
    return NAUTILUS_FILE_INFO(info);
}

/* ---- a type module ---- */

#define TRELVANE_TYPE_TEST_TYPE_MODULE (trelvane_test_type_module_get_type())
G_DECLARE_FINAL_TYPE(TrelvaneTestTypeModule, trelvane_test_type_module, TRELVANE, TEST_TYPE_MODULE,
                     GTypeModule)

struct _TrelvaneTestTypeModule {
    GTypeModule parent_instance;
};

G_DEFINE_TYPE(TrelvaneTestTypeModule, trelvane_test_type_module, G_TYPE_TYPE_MODULE)

static gboolean module_load(GTypeModule* module) {
    (void)module;
    /* FALSE here would make g_type_module_use fail. */
    return TRUE;
}
static void module_unload(GTypeModule* module) {
    (void)module;
}

static void trelvane_test_type_module_class_init(TrelvaneTestTypeModuleClass* klass) {
    G_TYPE_MODULE_CLASS(klass)->load = module_load;
    G_TYPE_MODULE_CLASS(klass)->unload = module_unload;
}

static void trelvane_test_type_module_init(TrelvaneTestTypeModule* self) {
    (void)self;
}

GTypeModule* trelvane_test_type_module_new(void) {
    GTypeModule* module = g_object_new(TRELVANE_TYPE_TEST_TYPE_MODULE, NULL);
    g_type_module_set_name(module, "trelvane-test");
    /* The first use runs module_load. This use count is not given back here, so the module stays
       loaded for the caller. */
    g_type_module_use(module);
    return module;
}
