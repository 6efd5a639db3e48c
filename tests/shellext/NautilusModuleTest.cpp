// The GNOME Files module in a host of the test's own: loaded with dlopen, initialised with a type
// module, its menu provider asked with file infos for the selection; picking the item starts the
// program recorded in the (scratch) store with /files and a list file.
#include "settings/RegistryStore.h"
#include "shellext/Registration.h"
#include "shellext/Texts.h"
#include "tests/shellext/StandInProgram.h"
#include "tests/shellext/TestFileInfo.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcesses.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace trelvane::shellext {
namespace {

using test::caseName;
using test::PrintTo;
using test::ScratchDir;

// The module, loaded once per process as a file manager loads it: its types stay registered.
struct LoadedModule {
    // Stays G_TYPE_INVALID until a listed type turns out to be a menu provider; the loader's last
    // check tells success from failure by it.
    GType provider = G_TYPE_INVALID;
    // The tests expect 0 when no extension object is alive and 1 while a menu item still holds
    // one.
    int (*canUnloadNow)() = nullptr;
    // Empty after a successful load. The tests assert this before they use the other two members,
    // which may still hold their initial values after a failure.
    std::string error;
};

// The lambda runs at the first call and its result is kept, a failure included, so later tests see
// the same error instead of loading again. The handle is not closed, because registered GTypes
// keep pointing at code inside the module.
const LoadedModule& loadedModule() {
    static const LoadedModule loaded = [] {
        LoadedModule result;
        // RTLD_NOW resolves the symbols at once, so an unresolved one fails here with a dlerror
        // text rather than in the middle of a test. RTLD_LOCAL keeps the module's symbols out of
        // the global scope; the entry points are therefore fetched through the handle.
        void* handle = ::dlopen(TRELVANE_NAUTILUS_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            result.error = ::dlerror();
            return result;
        }
        auto initialize =
            reinterpret_cast<void (*)(GTypeModule*)>(::dlsym(handle, "nautilus_module_initialize"));
        auto listTypes =
            reinterpret_cast<void (*)(const GType**, int*)>(::dlsym(handle, "nautilus_module_list_types"));
        // Looked up to check that the module exports it. It is not called, since the types stay in
        // use until the process ends.
        auto shutdown = reinterpret_cast<void (*)()>(::dlsym(handle, "nautilus_module_shutdown"));
        if (!initialize || !listTypes || !shutdown) {
            result.error = "a module entry point is missing";
            return result;
        }
        // Initialising must come before listing: a dynamic type has an id only after it is
        // registered with a GTypeModule.
        initialize(trelvane_test_type_module_new());
        const GType* types = nullptr;
        int count = 0;
        listTypes(&types, &count);
        // The module may list other types as well; if several were menu providers, the last one
        // would be kept.
        for (int i = 0; i < count; ++i)
            if (g_type_is_a(types[i], NAUTILUS_TYPE_MENU_PROVIDER))
                result.provider = types[i];
        // The extension library came in with the module.
        if (void* library = ::dlopen("libtrelvane_shellext.so.1", RTLD_NOW | RTLD_NOLOAD))
            result.canUnloadNow =
                reinterpret_cast<int (*)()>(::dlsym(library, "trelvane_shell_can_unload_now"));
        // A null canUnloadNow covers two cases: the library was not already in the process, since
        // RTLD_NOLOAD refuses to load it afresh, or it lacks the symbol.
        if (result.provider == G_TYPE_INVALID)
            result.error = "no menu provider among the module's types";
        else if (!result.canUnloadNow)
            result.error = "the extension library is not loaded with the module";
        return result;
    }();
    return loaded;
}

// A host: the module's provider, a scratch store naming the stand-in program, a scratch
// temporary folder.
class Host {
public:
    // The comma expression creates the tmp folder before the override receives its path, so the
    // folder exists by the time anything is placed in it.
    Host()
        : tmp_((std::filesystem::create_directories(scratch_.path() / "tmp"),
                (scratch_.path() / "tmp").string())),
          program_(scratch_.path() / "program") {
        // The value is copied into a std::string because the pointer from getenv may not survive
        // the setenv below.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        if (config)
            previousConfig_ = config;
        ::setenv("XDG_CONFIG_HOME", (scratch_.path() / "config").c_str(), 1);
        // The store is opened only after XDG_CONFIG_HOME points into the scratch folder, so the
        // program path is recorded there and not in the user's own configuration.
        RegistryStore store;
        store.setString(installerKey, exePathValue, program_.path());
    }
    // An unset variable and an empty one are different states, so the variable is removed again if
    // it was not there before. The environment is restored here, before the members, and with them
    // the scratch folder, are destroyed.
    ~Host() {
        if (previousConfig_)
            ::setenv("XDG_CONFIG_HOME", previousConfig_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        if (provider_)
            g_object_unref(provider_);
    }
    // A copy would restore the environment twice and drop the one provider reference twice.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Created on first use and owned by the host, so callers must not unref it. It needs a
    // successfully loaded module, which is why the tests assert the load error first.
    NautilusMenuProvider* provider() {
        if (!provider_)
            provider_ = NAUTILUS_MENU_PROVIDER(g_object_new(loadedModule().provider, nullptr));
        return provider_;
    }

    // The host does not create this folder itself; the tests use the path to build URIs and the
    // names expected in the list file.
    std::string files() const { return (scratch_.path() / "files").string(); }
    bool temporaryFolderEmpty() const { return std::filesystem::is_empty(scratch_.path() / "tmp"); }

    // The provider's items for file infos of the URIs; the caller frees them.
    GList* itemsFor(const std::vector<std::string>& uris) {
        // A null GList is the empty list, and g_list_append returns the head, which has to be
        // stored back. Appending keeps the order of the selection, which the list file is checked
        // against.
        GList* infos = nullptr;
        for (const std::string& uri : uris)
            infos = g_list_append(infos, trelvane_test_file_info_new(uri.c_str()));
        GList* items = nautilus_menu_provider_get_file_items(provider(), infos);
        // The test's references to the file infos go before the item is activated, so the item
        // cannot count on the test to keep them alive.
        g_list_free_full(infos, g_object_unref);
        return items;
    }

    // Members are built in this order and destroyed in reverse: the override and the program both
    // take paths inside the scratch folder, so it must come first and go last.
    ScratchDir scratch_;
    test::TemporaryFolderOverride tmp_;
    test::StandInProgram program_;

private:
    // Empty when XDG_CONFIG_HOME was not set at all.
    std::optional<std::string> previousConfig_;
    NautilusMenuProvider* provider_ = nullptr;
};

// Percent-escapes the path: a name such as "50% #1.ppt" ends up as "50%25%20%231.ppt". GLib
// returns null for a path that is not absolute, which becomes an empty string here.
std::string fileUri(const std::string& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

TEST(NautilusModule, LoadsAndListsAMenuProvider) {
    const LoadedModule& module = loadedModule();
    ASSERT_EQ(module.error, "");
    EXPECT_TRUE(g_type_is_a(module.provider, NAUTILUS_TYPE_MENU_PROVIDER));
}

struct SelectionCase {
    std::string name;
    // Names in the host's files folder, or (with a scheme) URIs used as they are.
    std::vector<std::string> selection;
    // The names the list file holds, in order, when the item is offered; empty: no item.
    std::vector<std::u16string> listed;
};

class NautilusSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(NautilusSelection, OffersTheItemOnlyForPowerPointFilesAndStartsTheProgramWithThem) {
    ASSERT_EQ(loadedModule().error, "");
    Host host;
    std::vector<std::string> uris;
    for (const std::string& name : GetParam().selection)
        uris.push_back(name.find("://") != std::string::npos ? name : fileUri(host.files() + "/" + name));

    GList* items = host.itemsFor(uris);
    // An empty expectation means no item at all, not an item with an empty list. Freeing a null
    // list does nothing; the call matters when the expectation above has failed.
    if (GetParam().listed.empty()) {
        EXPECT_EQ(items, nullptr);
        g_list_free_full(items, g_object_unref);
        // Asking without getting an item must leave no extension object behind.
        EXPECT_EQ(loadedModule().canUnloadNow(), 0);
        return;
    }
    // One item stands for the whole selection, however many files it has. The assertion also
    // guards the access to items->data below.
    ASSERT_EQ(g_list_length(items), 1u);
    auto* item = NAUTILUS_MENU_ITEM(items->data);
    // g_object_get hands out a copy of the string, which the caller frees.
    gchar* label = nullptr;
    g_object_get(item, "label", &label, nullptr);
    EXPECT_STREQ(label, "Compress with Trelvane...");
    g_free(label);
    EXPECT_EQ(loadedModule().canUnloadNow(), 1); // the item keeps its extension object

    nautilus_menu_item_activate(item);
    // The program is a separate process, so its recorded arguments and list are complete only once
    // it has finished.
    host.program_.waitUntilFinished();
    // Releasing the item drops what it held, which the unload check on the next line confirms.
    g_list_free_full(items, g_object_unref);
    EXPECT_EQ(loadedModule().canUnloadNow(), 0);

    const std::string arguments = host.program_.arguments();
    // The recording starts with the argument count, then has one argument per line: 2, /files, and
    // the list file's path. Only the start of that path is compared, because the rest of the file
    // name is not known to the test.
    const std::string prefix = "2\n/files\n" + (host.scratch_.path() / "tmp").string() + "/mws";
    EXPECT_EQ(arguments.substr(0, prefix.size()), prefix) << arguments;
    std::vector<std::u16string> listed;
    const std::string folder = host.files() + "/";
    // The folder is widened character by character, which is right for an ASCII path. For the
    // first case this gives the files folder followed by A.PPT, without notes.txt.
    for (const std::u16string& name : GetParam().listed)
        listed.push_back(std::u16string(folder.begin(), folder.end()) + name);
    EXPECT_EQ(host.program_.listBytes(), test::expectedListBytes(listed));
    // The list file must be gone by now, so a started program leaves nothing in the temporary
    // folder.
    EXPECT_TRUE(host.temporaryFolderEmpty());
}

// Mixed selections show that other files are filtered out rather than suppressing the item:
// a.docx, b.potm and c.xlsx give a list with b.potm alone. Upper-case extensions count too.
INSTANTIATE_TEST_SUITE_P(
    Selections, NautilusSelection,
    testing::Values(
        SelectionCase{"ppt_with_text", {"A.PPT", "notes.txt"}, {u"A.PPT"}},
        SelectionCase{"template_alone", {"deck.pot"}, {u"deck.pot"}},
        SelectionCase{"three_presentations", {"a.ppt", "b b.pps", "c.pot"}, {u"a.ppt", u"b b.pps", u"c.pot"}},
        SelectionCase{"escaped_characters_in_the_uri", {"50% #1.ppt"}, {u"50% #1.ppt"}},
        SelectionCase{"only_pptx", {"a.pptx", "b.PPTX"}, {u"a.pptx", u"b.PPTX"}},
        SelectionCase{"packages_among_documents", {"a.docx", "b.potm", "c.xlsx"}, {u"b.potm"}},
        SelectionCase{"only_text", {"notes.txt"}, {}},
        // A place without a local path cannot be opened by the program.
        SelectionCase{"remote_only", {"sftp://host.example/deck.ppt"}, {}},
        SelectionCase{"remote_and_local", {"sftp://host.example/x.ppt", "y.ppt"}, {u"y.ppt"}}),
    caseName<SelectionCase>);

// ---- the action files, read the way the file managers read them (GLib's key-file and markup
// parsers, then the command split into arguments as a shell would) ----

const std::string oddLauncher = "/opt/my apps/it's \"$x\"\\/trelvane-shell-launch";

// Undoes the shell quoting only; %F stays as it is, since replacing it is the file manager's task.
// A command that does not parse gives an empty vector, so the comparison in the caller fails
// instead of reading a null argv.
std::vector<std::string> splitCommand(const std::string& command) {
    gchar** argv = nullptr;
    std::vector<std::string> arguments;
    if (g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) {
        for (gchar** at = argv; *at; ++at)
            arguments.emplace_back(*at);
        g_strfreev(argv);
    }
    return arguments;
}

// The MIME types of the 97-2003 files and of the six kinds of presentation package.
const std::string powerPointTypes = "application/vnd.ms-powerpoint;"
                                    "application/vnd.openxmlformats-officedocument.presentationml.presentation;"
                                    "application/vnd.openxmlformats-officedocument.presentationml.slideshow;"
                                    "application/vnd.openxmlformats-officedocument.presentationml.template;"
                                    "application/vnd.ms-powerpoint.presentation.macroEnabled.12;"
                                    "application/vnd.ms-powerpoint.slideshow.macroEnabled.12;"
                                    "application/vnd.ms-powerpoint.template.macroEnabled.12;";

struct KeyFileCase {
    std::string name;
    // A pointer to the member function that gives the path, so each case can choose its file from
    // the places the test sets up.
    std::filesystem::path (RegistrationPlaces::*file)() const;
    std::string mainGroup;
    std::vector<std::pair<std::string, std::string>> mainKeys;
    std::string commandGroup;
    // Defaults to empty for cases with nothing more to check in that group; the Exec key is
    // compared in every case.
    std::vector<std::pair<std::string, std::string>> commandKeys = {};
};

class ActionFile : public testing::TestWithParam<KeyFileCase> {};

TEST_P(ActionFile, ReadsAsAKeyFileWhoseCommandStartsTheLauncherWithTheFiles) {
    ScratchDir scratch;
    RegistrationPlaces places;
    // All five paths lie under the scratch folder, so registering does not touch the real user's
    // or system's files.
    places.dataHome = scratch.path() / "data";
    places.configHome = scratch.path() / "config";
    places.userStore = scratch.path() / "config" / "registry.reg";
    places.systemStore = scratch.path() / "system.reg";
    places.manifest = scratch.path() / "data" / "manifest";
    ASSERT_TRUE(registerExtension(places, "/usr/bin/TrelvaneFC", oddLauncher).ok);

    GKeyFile* keys = g_key_file_new();
    GError* error = nullptr;
    const bool loaded =
        g_key_file_load_from_file(keys, (places.*GetParam().file)().c_str(), G_KEY_FILE_NONE, &error);
    EXPECT_TRUE(loaded) << (error ? error->message : "");
    g_clear_error(&error);
    // The marker text keeps a missing key apart from one with an empty value.
    // g_key_file_get_string also undoes the key file's own backslash escapes, so the command it
    // returns has only the shell quoting left.
    const auto value = [&](const std::string& group, const std::string& key) {
        gchar* text = g_key_file_get_string(keys, group.c_str(), key.c_str(), nullptr);
        std::string result = text ? text : "<missing>";
        g_free(text);
        return result;
    };
    for (const auto& [key, expected] : GetParam().mainKeys)
        EXPECT_EQ(value(GetParam().mainGroup, key), expected) << key;
    for (const auto& [key, expected] : GetParam().commandKeys)
        EXPECT_EQ(value(GetParam().commandGroup, key), expected) << key;
    // The launcher path holds a space, both kinds of quote, a dollar sign and a backslash. It
    // comes back as one argument only if the shell quoting and the key-file escaping were both
    // applied, in that order.
    EXPECT_EQ(splitCommand(value(GetParam().commandGroup, "Exec")),
              (std::vector<std::string>{oddLauncher, "%F"}));
    g_key_file_free(keys);
}

// Nemo keeps its command in the main group, so both group names are the same there, while the
// other two use a separate group for it.
INSTANTIATE_TEST_SUITE_P(FileManagers, ActionFile,
                         testing::Values(KeyFileCase{"dolphin",
                                                     &RegistrationPlaces::dolphinServiceMenu,
                                                     "Desktop Entry",
                                                     {{"Type", "Service"},
                                                      {"X-KDE-ServiceTypes", "KonqPopupMenu/Plugin"},
                                                      {"MimeType", powerPointTypes},
                                                      {"Actions", "trelvaneCompress;"}},
                                                     "Desktop Action trelvaneCompress"},
                                         KeyFileCase{"nemo",
                                                     &RegistrationPlaces::nemoAction,
                                                     "Nemo Action",
                                                     {{"Name", "Compress with Trelvane..."},
                                                      {"Selection", "notnone"},
                                                      {"Extensions",
                                                       "ppt;pps;pot;pptx;pptm;ppsx;ppsm;potx;potm;"
                                                       "PPT;PPS;POT;PPTX;PPTM;PPSX;PPSM;POTX;POTM;"},
                                                      {"Quote", "double"}},
                                                     "Nemo Action"},
                                         KeyFileCase{"caja",
                                                     &RegistrationPlaces::cajaAction,
                                                     "Desktop Entry",
                                                     {{"Type", "Action"},
                                                      {"Name", "Compress with Trelvane..."},
                                                      {"Profiles", "compress;"}},
                                                     "X-Action-Profile compress",
                                                     {{"MimeTypes", powerPointTypes}}}),
                         caseName<KeyFileCase>);

// Collects the text of every element of the markup, by element name.
struct MarkupTexts {
    std::map<std::string, std::vector<std::string>> texts;
    // A stack of the elements not yet closed; the last one is the element that text belongs to.
    std::vector<std::string> open;
};

TEST(ThunarActionFile, ParsesAsMarkupWhoseCommandStartsTheLauncherWithTheFiles) {
    ScratchDir scratch;
    RegistrationPlaces places;
    places.dataHome = scratch.path() / "data";
    places.configHome = scratch.path() / "config";
    places.userStore = scratch.path() / "config" / "registry.reg";
    places.systemStore = scratch.path() / "system.reg";
    places.manifest = scratch.path() / "data" / "manifest";
    ASSERT_TRUE(registerExtension(places, "/usr/bin/TrelvaneFC", oddLauncher).ok);

    gchar* contents = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(places.thunarActions().c_str(), &contents, &length, nullptr));
    GMarkupParser parser{};
    // Lambdas without captures convert to the C callbacks GLib expects, so the collected state
    // travels through the data pointer.
    parser.start_element = [](GMarkupParseContext*, const gchar* name, const gchar**, const gchar**,
                              gpointer data,
                              GError**) { static_cast<MarkupTexts*>(data)->open.emplace_back(name); };
    // The parser reports an end only for an element it has reported as started, so the stack is
    // not empty here.
    parser.end_element = [](GMarkupParseContext*, const gchar*, gpointer data, GError**) {
        static_cast<MarkupTexts*>(data)->open.pop_back();
    };
    // The text is not guaranteed to end in a null character, hence the explicit size. Entities are
    // already decoded. With a name element inside an action element, its text is filed under
    // "name"; white space between elements goes to the enclosing one.
    parser.text = [](GMarkupParseContext*, const gchar* text, gsize size, gpointer data, GError**) {
        auto* texts = static_cast<MarkupTexts*>(data);
        if (!texts->open.empty())
            texts->texts[texts->open.back()].emplace_back(text, size);
    };
    MarkupTexts texts;
    GMarkupParseContext* context = g_markup_parse_context_new(&parser, GMarkupParseFlags(0), &texts, nullptr);
    GError* error = nullptr;
    // The first call accepts a document that stops early; the second reports elements left open.
    // If the first fails, the second is skipped, so error is set at most once.
    const bool parsed =
        g_markup_parse_context_parse(context, contents, static_cast<gssize>(length), &error) &&
        g_markup_parse_context_end_parse(context, &error);
    EXPECT_TRUE(parsed) << (error ? error->message : "");
    g_clear_error(&error);
    g_markup_parse_context_free(context);
    g_free(contents);

    // Looking up an element that never occurred creates an empty vector, so a missing command
    // fails here before index 0 is read.
    ASSERT_EQ(texts.texts["command"].size(), 1u);
    EXPECT_EQ(splitCommand(texts.texts["command"][0]), (std::vector<std::string>{oddLauncher, "%F"}));
    EXPECT_EQ(texts.texts["name"], std::vector<std::string>{"Compress with Trelvane..."});
    EXPECT_EQ(texts.texts["patterns"],
              std::vector<std::string>{"*.ppt;*.pps;*.pot;*.pptx;*.pptm;*.ppsx;*.ppsm;*.potx;*.potm;"
                                       "*.PPT;*.PPS;*.POT;*.PPTX;*.PPTM;*.PPSX;*.PPSM;*.POTX;*.POTM"});
}

} // namespace
} // namespace trelvane::shellext
