/*
 * Manages one custom shortcut of the GNOME desktop through GSettings. Turning it on gathers the
 * accelerators already in use, compares them in normalized form with the proposed keys, and fills
 * the entry with the first free one before its path joins the list. Turning it off resets the
 * entry and takes the path out. The installed schemas are checked first, because g_settings_new
 * aborts the process on a missing one. Nothing is cached: each call reads the settings afresh.
 */
#include "app/gnome_shortcut.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/glib_handles.h"
#include "base/texts.h"

namespace pagelark {
namespace {

constexpr const char* listSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* listKey = "custom-keybindings";
// The schemas whose keys GNOME binds itself; a key used there is not free.
constexpr const char* builtInSchemas[] = {"org.gnome.settings-daemon.plugins.media-keys",
                                          "org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",
                                          "org.gnome.mutter.keybindings", "org.gnome.mutter.wayland.keybindings"};

using Settings = glib::Object<GSettings>;

// The default source is null when no schemas are installed at all; TRUE also searches its parent
// sources. The handle is empty when nothing is found.
glib::SettingsSchema lookUpSchema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  return glib::SettingsSchema(source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr);
}

bool hasSchema(const char* id) { return lookUpSchema(id) != nullptr; }

std::vector<std::string> strings(GSettings* settings, const char* key) {
  std::vector<std::string> values;
  glib::TextList list(g_settings_get_strv(settings, key));
  for (gchar** it = list.get(); it && *it; ++it) values.emplace_back(*it);
  return values;
}

std::string stringAt(GSettings* settings, const char* key) {
  return glib::str(glib::Text(g_settings_get_string(settings, key)));
}

// The entry schema is relocatable, so it has no path of its own and g_settings_new would not
// accept it.
Settings entryAt(const std::string& path) { return Settings(g_settings_new_with_path(entrySchema, path.c_str())); }

// Every key some other shortcut uses, normalized.
std::vector<std::string> keysInUse(GSettings* list) {
  std::vector<std::string> used;
  for (const std::string& path : strings(list, listKey)) {
    if (path == GnomeShortcut::entryPath) continue;
    // An entry without a binding adds an empty string, which equals no proposed key.
    used.push_back(GnomeShortcut::normalized(stringAt(entryAt(path).get(), "binding")));
  }
  for (const char* id : builtInSchemas) {
    glib::SettingsSchema schema = lookUpSchema(id);
    // Creating GSettings for a schema that is not installed would end the program.
    if (!schema) continue;
    Settings settings(g_settings_new(id));
    glib::TextList keys(g_settings_schema_list_keys(schema.get()));
    for (gchar** key = keys.get(); *key; ++key) {
      glib::Variant value(g_settings_get_value(settings.get(), *key));
      // A key holds either one accelerator or a list of them; values of other types are passed
      // over.
      if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
        used.push_back(GnomeShortcut::normalized(g_variant_get_string(value.get(), nullptr)));
      } else if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
        // Only the array is allocated here: its strings belong to `value`, which must outlive the
        // loop.
        glib::Array<const gchar*> items(g_variant_get_strv(value.get(), nullptr));
        for (const gchar** item = items.get(); *item; ++item) used.push_back(GnomeShortcut::normalized(*item));
      }
    }
  }
  return used;
}

// Stands for missing schemas and refused writes alike; set() has a separate text for when every
// proposed key is taken.
Error failure() {
  return Error(ErrorDomain::file, int(FileError::unsupported), std::string(texts::gnomeShortcutFailed));
}

}  // namespace

// The static vector is one object for all calls, so set() may take begin() and end() from separate
// calls.
const std::vector<std::string>& GnomeShortcut::proposedKeys() {
  static const std::vector<std::string> keys = {"<Shift><Alt>n", "<Shift><Super>n", "<Control><Alt>n",
                                                "<Shift><Control><Alt>n"};
  return keys;
}

// "<Primary><Shift>N" becomes "<control><shift>n". An unclosed "<" ends the reading, and an
// accelerator without a key, such as "<Shift>", gives an empty string.
std::string GnomeShortcut::normalized(const std::string& accelerator) {
  std::vector<std::string> modifiers;
  std::string key;
  for (size_t i = 0; i < accelerator.size();) {
    if (accelerator[i] == '<') {
      size_t end = accelerator.find('>', i);
      if (end == std::string::npos) break;
      std::string name;
      for (char c : accelerator.substr(i + 1, end - i - 1)) name += char(std::tolower(static_cast<unsigned char>(c)));
      if (name == "primary" || name == "ctrl" || name == "ctl") name = "control";
      if (name == "mod1") name = "alt";
      if (name == "mod4") name = "super";
      modifiers.push_back(name);
      i = end + 1;
    } else {
      key += char(std::tolower(static_cast<unsigned char>(accelerator[i++])));
    }
  }
  if (key.empty()) return {};
  std::sort(modifiers.begin(), modifiers.end());
  std::string form;
  for (const std::string& modifier : modifiers) form += "<" + modifier + ">";
  return form + key;
}

// Only a one-character key is capitalized: "<Primary><Alt>n" reads "Ctrl+Alt+N", while
// "<Super>Left" reads "Super+Left".
std::string GnomeShortcut::readable(const std::string& accelerator) {
  std::string text;
  size_t i = 0;
  while (i < accelerator.size() && accelerator[i] == '<') {
    size_t end = accelerator.find('>', i);
    if (end == std::string::npos) break;
    std::string name = accelerator.substr(i + 1, end - i - 1);
    if (name == "Control" || name == "Primary") name = "Ctrl";
    text += name + "+";
    i = end + 1;
  }
  std::string key = accelerator.substr(i);
  if (key.size() == 1) key[0] = char(std::toupper(static_cast<unsigned char>(key[0])));
  return text + key;
}

bool GnomeShortcut::offered() const { return !command_.empty() && hasSchema(listSchema) && hasSchema(entrySchema); }

std::optional<std::string> GnomeShortcut::boundKey() const {
  if (!offered()) return std::nullopt;
  Settings list(g_settings_new(listSchema));
  std::vector<std::string> paths = strings(list.get(), listKey);
  // A binding stored at the path does not count while the path is unlisted.
  if (std::find(paths.begin(), paths.end(), entryPath) == paths.end()) return std::nullopt;
  std::string key = stringAt(entryAt(entryPath).get(), "binding");
  if (key.empty()) return std::nullopt;
  return key;
}

Status GnomeShortcut::set(bool on) const {
  if (!offered()) return failure();
  Settings list(g_settings_new(listSchema));
  std::vector<std::string> paths = strings(list.get(), listKey);
  bool listed = std::find(paths.begin(), paths.end(), entryPath) != paths.end();
  Settings entry = entryAt(entryPath);
  if (on) {
    // An entry that is listed but has no key goes on and is given one.
    if (listed && boundKey()) return {};
    std::vector<std::string> used = keysInUse(list.get());
    // If another shortcut uses "<Alt><Shift>N", both it and the first proposal normalize to
    // "<alt><shift>n", so "<Shift><Super>n" is tried next.
    auto free = std::find_if(proposedKeys().begin(), proposedKeys().end(), [&](const std::string& key) {
      return std::find(used.begin(), used.end(), normalized(key)) == used.end();
    });
    if (free == proposedKeys().end()) {
      return Error(ErrorDomain::file, int(FileError::unsupported), std::string(texts::gnomeShortcutKeysTaken));
    }
    // The entry is filled before its path is listed, and a refused write returns with the list
    // unchanged.
    bool written = g_settings_set_string(entry.get(), "name", "Pagelark") &&
                   g_settings_set_string(entry.get(), "command", command_.c_str()) &&
                   g_settings_set_string(entry.get(), "binding", free->c_str());
    if (!written) return failure();
    if (!listed) paths.push_back(entryPath);
  } else {
    if (!listed) return {};
    std::erase(paths, std::string(entryPath));
    for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry.get(), key);
  }
  // GSettings takes a null-terminated array. The pointers borrow from `paths`, which must not
  // change until the list is written.
  std::vector<const gchar*> values;
  for (const std::string& path : paths) values.push_back(path.c_str());
  values.push_back(nullptr);
  if (!g_settings_set_strv(list.get(), listKey, values.data())) return failure();
  // The daemon and the desktop's settings see the change once it is written.
  g_settings_sync();
  return {};
}

}  // namespace pagelark
