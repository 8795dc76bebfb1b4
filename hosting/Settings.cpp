/*
 * Keeps a small XML file of settings and the list of recently used plug-ins in it. Both the list
 * reader and rememberRecent start from readSettings, which falls back to an empty root, so neither
 * needs a case for a first run. rememberRecent then edits the tree and writes all of it back,
 * which carries along the settings it does not touch. The order of the entries in the file is the
 * order of the list.
 */
#include "hosting/Settings.h"

namespace torvane::hosting
{

namespace
{

constexpr auto rootTag = "VeltraSettings";
constexpr auto recentTag = "Recent";
constexpr int maxRecent = 8;

juce::File getSettingsFile() { return VeltraProcessor::getDataDirectory().getChildFile (VELTRA_SETTINGS_FILE); }

bool hasTag (const juce::XmlElement& element, const char* tag) { return element.getTagName().equalsIgnoreCase (tag); }

/** A "path" attribute as a file; an empty or relative path names nothing. */
juce::File fileOf (const juce::XmlElement& recent)
{
    // The test comes first because juce::File expects an absolute path.
    const auto path = recent.getStringAttribute ("path");
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

} // namespace

std::unique_ptr<juce::XmlElement> readSettings()
{
    const auto file = getSettingsFile();

    // Text that does not parse and a root with another tag both fall through to the empty element.
    if (file.existsAsFile())
        if (auto xml = juce::parseXML (file); xml != nullptr && hasTag (*xml, rootTag))
            return xml;

    return std::make_unique<juce::XmlElement> (rootTag);
}

void writeSettings (const juce::XmlElement& settings)
{
    const auto file = getSettingsFile();

    if (! file.getParentDirectory().createDirectory())
        return;

    settings.writeTo (file);
}

std::vector<VeltraProcessor::RecentPlugin> readRecentPlugins()
{
    std::vector<VeltraProcessor::RecentPlugin> recent;
    const auto settings = readSettings();

    for (auto* child : settings->getChildIterator())
    {
        // Only accepted entries count towards the limit: with 8 stored and 3 bundles gone, 5 are
        // offered.
        if (recent.size() >= (size_t) maxRecent)
            break;

        if (! hasTag (*child, recentTag))
            continue;

        const auto bundle = fileOf (*child);

        // An entry without a usable path is dropped here too, as an empty File is no directory.
        if (! bundle.isDirectory())
            continue;

        recent.push_back ({ bundle, child->getStringAttribute ("name", bundle.getFileNameWithoutExtension()) });
    }

    return recent;
}

} // namespace torvane::hosting

juce::File VeltraProcessor::getDataDirectory()
{
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // Three steps up from the binary reach the bundle: Name.vst3/Contents/MacOS/Name gives
    // Name.vst3. Without that extension there, the data folder sits beside the executable.
    const auto bundle = executable.getParentDirectory().getParentDirectory().getParentDirectory();

    if (bundle.hasFileExtension (".vst3"))
    {
       #if JUCE_MAC
        // On macOS, JUCE's application data directory is the user's Library folder, so
        // "Application Support" has to be added.
        constexpr auto folder = "Application Support/Torvane Brenmor/Veltra";
       #else
        constexpr auto folder = "Torvane Brenmor/Veltra";
       #endif

        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (folder);
    }

    return executable.getSiblingFile ("Veltra Data");
}

void VeltraProcessor::rememberRecent (const juce::File& bundle, const juce::String& name)
{
    using namespace torvane::hosting;

    auto settings = readSettings();

    // juce::File compares as the platform's file system does, so on a
    // case-sensitive system two spellings are two bundles.
    for (auto* child = settings->getFirstChildElement(); child != nullptr;)
    {
        // Fetched before the removal below, which deletes the child.
        auto* next = child->getNextElement();

        if (hasTag (*child, recentTag) && fileOf (*child) == bundle)
            settings->removeChildElement (child, true);

        child = next;
    }

    auto* entry = new juce::XmlElement (recentTag);
    entry->setAttribute ("path", bundle.getFullPathName());
    entry->setAttribute ("name", name);
    // The tree takes ownership of the entry. In front it is the newest, and since its older copies
    // are gone the bundle is listed once.
    settings->prependChildElement (entry);

    // Trims from the end, where the oldest entries are: 8 kept entries and the new one make 9, so
    // one goes.
    while (settings->getNumChildElements() > maxRecent)
        settings->removeChildElement (settings->getChildElement (settings->getNumChildElements() - 1), true);

    writeSettings (*settings);
}
