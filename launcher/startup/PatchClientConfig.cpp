/*
 * Loads the launcher's XML settings into the process-wide PatchClientConfig record, and registers
 * each new record so Get returns it. LoadFile parses the file with tinyxml2 and requires a <root>
 * element. It then walks kStringKeys in table order, copying each attribute into the member the
 * table points at, and then reads the two port keys, both of which are mandatory. A missing
 * mandatory setting stops the load at once and leaves a sentence for the player in m_loadProblem.
 * A port text that is not a clean number still gives a value through PortFromText, and adds a
 * warning instead.
 */
#include "PatchClientConfig.h"

#include <tinyxml2.h>

#include <atomic>
#include <climits>
#include <cstdlib>

#include "LogMessage.h"

namespace {

// Holds the registered record: each constructor sets it, and a destructor clears it only while it
// still points at that record.
std::atomic<PatchClientConfig*> g_config{nullptr};

constexpr const char* kCategory = "CORE_PATCH_CLNT";
constexpr const char* kFunction = "PatchClientConfig::LoadFile";

// Describes one string setting: the child element and attribute that hold it, whether its absence
// fails the load, and the member (a pointer-to-member) it is copied into.
struct StringKey {
    const char* element;
    const char* attribute;
    bool mandatory;
    std::string PatchClientConfig::*field;
};

// The string settings in the order they are read.
const StringKey kStringKeys[] = {
    {"PatchClientDataDir", "path", false, &PatchClientConfig::PatchClientDataDir},
    {"PatchServerHostname", "host", true, &PatchClientConfig::PatchServerHostname},
    {"LoginHostname", "host", true, &PatchClientConfig::LoginHostname},
    {"GameClientExecutable", "file", true, &PatchClientConfig::GameClientExecutable},
    {"CommandLine", "args", false, &PatchClientConfig::CommandLine},
    {"LocalNewsURL", "path", false, &PatchClientConfig::LocalNewsURL},
    {"NewsURL", "path", false, &PatchClientConfig::NewsURL},
    {"HomeURL", "path", false, &PatchClientConfig::HomeURL},
    {"RegistrationURL", "path", false, &PatchClientConfig::RegistrationURL},
    {"MyAccountURL", "path", false, &PatchClientConfig::MyAccountURL},
    {"PatchErrorURL", "path", false, &PatchClientConfig::PatchErrorURL},
    {"FallBackURL", "path", false, &PatchClientConfig::FallBackURL},
    {"SilentMetricsURL", "path", false, &PatchClientConfig::SilentMetricsURL},
    {"GameOptions", "path", false, &PatchClientConfig::GameOptions},
    {"Skin", "file", true, &PatchClientConfig::Skin},
    {"AppStartRegistryKey", "key", true, &PatchClientConfig::AppStartRegistryKey},
    {"GameSpecificRegistry", "registry", false, &PatchClientConfig::GameSpecificRegistry},
    {"PatchClientIDRegKey", "key", false, &PatchClientConfig::PatchClientIDRegKey},
    {"PatchClientIDRegistry", "registry", false, &PatchClientConfig::PatchClientIDRegistry},
    {"PatchInfoDirectory", "name", false, &PatchClientConfig::PatchInfoDirectory},
    {"EulaURL", "path", false, &PatchClientConfig::EulaURL},
    {"ServerListURL", "path", false, &PatchClientConfig::ServerListURL},
    {"FailSafeURL", "path", false, &PatchClientConfig::FailSafeURL},
};

// Port settings are always read from a "port" attribute and are all mandatory, so only the element
// name and the target member are kept.
struct PortKey {
    const char* element;
    uint16_t PatchClientConfig::*field;
};

const PortKey kPortKeys[] = {
    {"PatchServerPort", &PatchClientConfig::PatchServerPort},
    {"LoginPort", &PatchClientConfig::LoginPort},
};

// The value of `attribute` on the first child element `element` of `root`; nullptr when either
// is missing.
const char* FindSetting(const tinyxml2::XMLElement* root, const char* element,
                        const char* attribute) {
    // FirstChildElement with a name looks only at direct children and takes the first match, so a
    // second element of the same name is never read.
    const tinyxml2::XMLElement* child = root->FirstChildElement(element);
    return child ? child->Attribute(attribute) : nullptr;
}

// Shared by string and port keys; LoadFile pairs this log line with the player-facing sentence
// from LacksSetting.
void LogMissingMandatory(const char* element) {
    HY_LOG(LL_Error, kCategory, kFunction,
           "Unable to read mandatory parameter %s from the config file.", element);
}

// The leading space separates this from the sentence before it. XmlProblem's missing-file text
// does not use it.
constexpr const char* kWhatToDo = " Correct it, or reinstall the launcher to get a good copy.";

// A problem with the file named `fileName`, and what to do about it.
std::string FileProblem(const std::string& fileName, const std::string& what) {
    // Example: FileProblem("PatchConfig.xml", "has no <root> element.") gives "The configuration
    // file PatchConfig.xml has no <root> element. Correct it, or reinstall the launcher to get a
    // good copy."
    return "The configuration file " + fileName + " " + what + kWhatToDo;
}

// A mandatory setting the file lacks.
std::string LacksSetting(const std::string& fileName, const char* element, const char* attribute) {
    // Example: for LoginHostname/host this reads "lacks the setting <LoginHostname host="..."/>,
    // which the launcher needs."
    return FileProblem(fileName, std::string("lacks the setting <") + element + " " + attribute +
                                     "=\"...\"/>, which the launcher needs.");
}

// Why the XML could not be read, in plain words.
std::string XmlProblem(const std::string& fileName, const tinyxml2::XMLDocument& document) {
    // The error kept by the failed LoadFile chooses the text. Any parse error other than the three
    // file errors falls to default, which names the line where tinyxml2 stopped and its error
    // name.
    switch (document.ErrorID()) {
        case tinyxml2::XML_ERROR_FILE_NOT_FOUND:
            return "The configuration file " + fileName +
                   " is missing. Reinstall the launcher, or put its PatchConfig.xml back beside it.";
        case tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED:
        case tinyxml2::XML_ERROR_FILE_READ_ERROR:
            return FileProblem(fileName, "could not be read (is it a folder, or not readable by you?).");
        default:
            return FileProblem(fileName, "is not valid XML (line " + std::to_string(document.ErrorLineNum()) +
                                             ": " + document.ErrorName() + ").");
    }
}

// A value from the file as it may be shown on a terminal: printable ASCII only (anything else,
// control characters and escape sequences among them, becomes '?'), at most 40 characters.
std::string Shown(const char* value) {
    std::string text;
    // The cap counts output characters, so longer values are cut off. A byte of 0x80 or more
    // becomes '?' whether char is signed (it is then negative, below 0x20) or unsigned (it is then
    // above 0x7E).
    for (const char* c = value; *c != '\0' && text.size() < 40; ++c)
        text += (*c >= 0x20 && *c < 0x7F) ? *c : '?';
    return text;
}

// Whether a port text is wholly a number from 1 to 65535, as PortFromText reads it.
bool PortTextIsSound(const char* text) {
    if (*text == '\0') return false;
    long long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        // Any non-digit fails, including a sign, a space or trailing letters, even where
        // PortFromText still finds a number: "125OO" gives 125 there but is unsound here.
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        // Stopping once the value passes 65535 keeps long digit strings from overflowing. For
        // example, "70000" fails at its fifth digit.
        if (value > 65535) return false;
    }
    // "0" and "000" reach this point with value 0 and are rejected.
    return value >= 1;
}

}  // namespace

// A new record replaces whatever record was registered before, without checking it.
PatchClientConfig::PatchClientConfig() { g_config.store(this); }

PatchClientConfig::~PatchClientConfig() {
    PatchClientConfig* self = this;
    // The compare-exchange clears the registration only if it still names this record. Destroying
    // an older record after a newer one was built therefore leaves the newer one registered.
    g_config.compare_exchange_strong(self, nullptr);
}

PatchClientConfig* PatchClientConfig::Get() { return g_config.load(); }

uint16_t PortFromText(const char* text) {
    // strtoll reads the same leading digits as atoi but, unlike atoi, has a defined result for
    // texts too long for an int: it clamps, and so does this.
    long long value = std::strtoll(text, nullptr, 10);
    // Clamping before the narrowing casts fixes the result for huge texts. "99999999999" becomes
    // INT_MAX, whose low 16 bits give 65535.
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    // Only the low 16 bits are kept. "70000" gives 70000 - 65536 = 4464, "-1" gives 65535, and a
    // text with no leading digits gives 0.
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(value)));
}

bool PatchClientConfig::LoadFile(const std::string& fileName) {
    // Cleared first, so the accessors never report a previous load's problem or warnings.
    m_loadProblem.clear();
    m_loadWarnings.clear();
    // The document is local, so every attribute pointer taken from it is copied into a std::string
    // member before it goes out of scope.
    tinyxml2::XMLDocument document;
    if (document.LoadFile(fileName.c_str()) != tinyxml2::XML_SUCCESS) {
        HY_LOG(LL_Error, kCategory, kFunction, "Error loading config file: %s.", fileName.c_str());
        m_loadProblem = XmlProblem(fileName, document);
        return false;
    }
    // The top element must be named exactly "root"; other top-level elements are ignored.
    const tinyxml2::XMLElement* root = document.FirstChildElement("root");
    if (root == nullptr) {
        HY_LOG(LL_Error, kCategory, kFunction, "Error reading config file's Root element.");
        m_loadProblem = FileProblem(fileName, "has no <root> element.");
        return false;
    }
    // Table order matters. Members set before a failing mandatory key keep the file's values, and
    // members after it keep their defaults or their values from an earlier load.
    for (const StringKey& key : kStringKeys) {
        if (const char* value = FindSetting(root, key.element, key.attribute)) {
            this->*key.field = value;
        } else if (key.mandatory) {
            LogMissingMandatory(key.element);
            m_loadProblem = LacksSetting(fileName, key.element, key.attribute);
            return false;
        } else {
            // An absent optional setting leaves the member as it was. For example,
            // PatchInfoDirectory stays "PatchInfo" on a fresh record.
            HY_LOG(LL_Warning, kCategory, kFunction,
                   "Unable to read optional parameter %s from the config file.", key.element);
        }
    }
    // Ports are reached only after every mandatory string setting was found.
    for (const PortKey& key : kPortKeys) {
        const char* value = FindSetting(root, key.element, "port");
        if (value == nullptr) {
            LogMissingMandatory(key.element);
            m_loadProblem = LacksSetting(fileName, key.element, "port");
            return false;
        }
        // The value is stored before the soundness check, so a port that draws a warning is still
        // used: "125OO" stores 125.
        this->*key.field = PortFromText(value);
        if (!PortTextIsSound(value)) {
            HY_LOG(LL_Warning, kCategory, kFunction, "%s port '%s' is not a whole number from 1 to 65535; using %u",
                   key.element, value, static_cast<unsigned>(this->*key.field));
            // Shown limits the quoted value to 40 characters and replaces unprintable ones. The
            // log line above carries the raw text.
            m_loadWarnings.push_back("In the configuration file " + fileName + ", " + key.element + " port=\"" +
                                     Shown(value) + "\" is not a whole number from 1 to 65535; the launcher uses " +
                                     std::to_string(this->*key.field) + ". Correct it if the servers cannot be reached.");
        }
    }
    // The load still counts as successful when port warnings were added.
    return true;
}
