/*
 * Checks the settings file that holds the recent plugins and the browse folder. Each test runs
 * against the real data folder of this executable: the fixture takes a lock, clears the folder,
 * and clears it again before letting go. Entries mostly go in through
 * VeltraProcessor::rememberRecent and are read back in two ways, raw from the XML with
 * recentPathsInFile and filtered for the menu with readRecentPlugins. The difference between the
 * two shows what is stored and what is merely not offered.
 */
#include "engine/PluginProcessor.h"
#include "hosting/Settings.h"

#include <gtest/gtest.h>

namespace torvane::hosting::test
{
namespace
{

/** Each test starts and ends without a data folder. The folder is shared by every
    process of this program, so tests that run in parallel take turns. */
class Settings : public testing::Test
{
protected:
    void SetUp() override
    {
        // Waits up to 60 seconds for another process to finish its test. The lock comes before the
        // deletions, which would otherwise remove files that process is still using.
        ASSERT_TRUE (folderLock.enter (60000));
        // Deleting something that does not exist counts as success, so this also passes on the
        // first run.
        ASSERT_TRUE (dataFolder.deleteRecursively());
        ASSERT_TRUE (bundles.deleteRecursively());
        ASSERT_TRUE (bundles.createDirectory());
    }

    void TearDown() override
    {
        // Both folders go while the lock is still held; after the exit they may already belong to
        // another process.
        dataFolder.deleteRecursively();
        bundles.deleteRecursively();
        folderLock.exit();
    }

    // Creates the folder as well as naming it, since readRecentPlugins offers only bundles that
    // exist. path() does the same, so asking for the path of a deleted bundle brings it back.
    juce::File bundle (const juce::String& name) const
    {
        auto folder = bundles.getChildFile (name + ".vst3");
        folder.createDirectory();
        return folder;
    }

    juce::File settingsFile() const { return dataFolder.getChildFile ("settings-instrument.xml"); }

    std::string path (const juce::String& name) const { return bundle (name).getFullPathName().toStdString(); }

    // Reads the children in file order, whatever their tag and whether or not their path still
    // exists. A file that is missing or does not parse gives an empty list.
    std::vector<std::string> recentPathsInFile() const
    {
        std::vector<std::string> paths;

        if (auto xml = juce::parseXML (settingsFile()))
            for (auto* child : xml->getChildIterator())
                paths.push_back (child->getStringAttribute ("path").toStdString());

        return paths;
    }

    static std::vector<std::string> namesOf (const std::vector<VeltraProcessor::RecentPlugin>& recent)
    {
        std::vector<std::string> names;

        for (const auto& r : recent)
            names.push_back (r.name.toStdString());

        return names;
    }

    // Must be declared before the two members below, which are initialised from it.
    const juce::File dataFolder = VeltraProcessor::getDataDirectory();
    // Outside the data folder, so that the recent list is all the file holds.
    const juce::File bundles = dataFolder.getSiblingFile ("Veltra Test Bundles");
    // The name contains a hash of the folder's path, so only programs that share this data folder
    // wait for each other.
    juce::InterProcessLock folderLock { "VeltraSettingsTests-" + juce::String::toHexString (dataFolder.hashCode64()) };
};

TEST_F (Settings, OutsideABundleTheDataFolderIsBesideTheExecutable)
{
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    EXPECT_EQ (dataFolder, executable.getSiblingFile ("Veltra Data"));

    VeltraProcessor::rememberRecent (bundle ("Alpha"), "Alpha Synth");

    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_TRUE (settingsFile().loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    const auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VeltraSettings");
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Recent");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("path").toStdString(), path ("Alpha"));
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "Alpha Synth");
}

TEST_F (Settings, TheSameBundleTwiceKeepsOneEntryAtTheFront)
{
    VeltraProcessor::rememberRecent (bundle ("Alpha"), "Alpha 1");
    VeltraProcessor::rememberRecent (bundle ("Beta"), "Beta");
    // The repeated path moves to the front and takes the newer name: Alpha, Beta, Alpha leaves
    // "Alpha 2", "Beta".
    VeltraProcessor::rememberRecent (bundle ("Alpha"), "Alpha 2");

    EXPECT_EQ (recentPathsInFile(), (std::vector { path ("Alpha"), path ("Beta") }));
    EXPECT_EQ (namesOf (readRecentPlugins()), (std::vector<std::string> { "Alpha 2", "Beta" }));
}

TEST_F (Settings, PathsDifferingInCaseFollowTheFileSystem)
{
    VeltraProcessor::rememberRecent (bundle ("alpha"), "lower");
    VeltraProcessor::rememberRecent (bundle ("ALPHA"), "upper");

    // Where case does not matter, both names mean one folder, so a single entry remains, with the
    // spelling used last.
    if (juce::File::areFileNamesCaseSensitive())
        EXPECT_EQ (recentPathsInFile(), (std::vector { path ("ALPHA"), path ("alpha") }));
    else
        EXPECT_EQ (recentPathsInFile(), (std::vector { path ("ALPHA") }));
}

TEST_F (Settings, NineLoadsKeepTheEightNewestFirst)
{
    for (int i = 1; i <= 9; ++i)
        VeltraProcessor::rememberRecent (bundle ("Plugin " + juce::String (i)), "Plugin " + juce::String (i));

    std::vector<std::string> expected;

    // Nine loads with room for eight: "Plugin 9" comes first, "Plugin 2" last, and "Plugin 1" has
    // dropped out.
    for (int i = 9; i >= 2; --i)
        expected.push_back (path ("Plugin " + juce::String (i)));

    EXPECT_EQ (recentPathsInFile(), expected);
}

TEST_F (Settings, AMissingBundleStaysInTheFileButIsNotOffered)
{
    VeltraProcessor::rememberRecent (bundle ("Gone"), "Gone");
    VeltraProcessor::rememberRecent (bundle ("Here"), "Here");
    ASSERT_TRUE (bundle ("Gone").deleteRecursively());

    const auto recent = readRecentPlugins();
    ASSERT_EQ (recent.size(), 1u);
    EXPECT_EQ (recent[0].file, bundle ("Here"));
    EXPECT_EQ (recent[0].name, "Here");
    // Checks only the count, because path ("Gone") would create the bundle again.
    EXPECT_EQ (recentPathsInFile().size(), 2u);
}

TEST_F (Settings, TheMenuListReadsLeniently)
{
    // The root tag is in lower case on purpose, as is the upper case RECENT below: tags are
    // matched without regard to case.
    juce::XmlElement settings ("veltrasettings");
    settings.setAttribute ("browseFolder", bundles.getFullPathName());

    const auto addRecent = [&] (const char* tag, const juce::String& path, const char* name)
    {
        auto* e = settings.createNewChildElement (tag);
        e->setAttribute ("path", path);

        // Without a name the entry is offered under its file name without the extension, here
        // "Unnamed".
        if (name != nullptr)
            e->setAttribute ("name", name);
    };

    addRecent ("RECENT", bundle ("Unnamed").getFullPathName(), nullptr);
    addRecent ("Recent", "relative/Thing.vst3", "relative");
    addRecent ("Other", bundle ("Foreign").getFullPathName(), "foreign");
    addRecent ("Recent", bundles.getChildFile ("NotADirectory.vst3").getFullPathName(), "file");
    // The path has to exist as a plain file, so that the entry is dropped for not being a folder
    // rather than for being missing.
    bundles.getChildFile ("NotADirectory.vst3").replaceWithText ("x");

    for (int i = 1; i <= 9; ++i)
        addRecent ("Recent", bundle ("P" + juce::String (i)).getFullPathName(), juce::String (i).toRawUTF8());

    // SetUp removed the folder, and here the file is written directly rather than through
    // writeSettings.
    ASSERT_TRUE (dataFolder.createDirectory());
    ASSERT_TRUE (settings.writeTo (settingsFile()));

    const auto read = readSettings();
    EXPECT_EQ (read->getStringAttribute ("browseFolder"), bundles.getFullPathName());
    // The limit of eight counts offered entries, not those read. The relative path, the foreign
    // tag and the plain file are skipped, so "Unnamed" is followed by seven of the nine; counting
    // them would have ended the list at "4".
    const std::vector<std::string> offered { "Unnamed", "1", "2", "3", "4", "5", "6", "7" };
    EXPECT_EQ (namesOf (readRecentPlugins()), offered);
}

TEST_F (Settings, AForeignOrBrokenFileReadsAsEmptyAndIsReplaced)
{
    // The entry inside is valid and its bundle exists, so only the root tag can be the reason for
    // ignoring it.
    const auto foreign = "<Other browseFolder=\"/tmp\"><Recent path=\"" + bundle ("Alpha").getFullPathName()
                         + "\" name=\"Alpha\"/></Other>";

    // Each round overwrites the good file that rememberRecent left at the end of the round before.
    for (const auto& text : { foreign, juce::String ("not xml at all"), juce::String() })
    {
        ASSERT_TRUE (dataFolder.createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (text));

        const auto read = readSettings();
        ASSERT_NE (read, nullptr);
        EXPECT_EQ (read->getTagName(), "VeltraSettings");
        EXPECT_EQ (read->getNumAttributes(), 0);
        EXPECT_EQ (read->getNumChildElements(), 0);
        EXPECT_TRUE (readRecentPlugins().empty());

        VeltraProcessor::rememberRecent (bundle ("Beta"), "Beta");

        const auto written = juce::parseXML (settingsFile());
        ASSERT_NE (written, nullptr);
        EXPECT_EQ (written->getTagName(), "VeltraSettings");
        // Only Beta is there: the Alpha entry of the foreign file is not carried over into the new
        // one.
        EXPECT_EQ (recentPathsInFile(), (std::vector { path ("Beta") }));
    }
}

TEST_F (Settings, WritingGoesThroughTheSettingsElement)
{
    auto settings = readSettings();
    settings->setAttribute ("browseFolder", bundles.getFullPathName());
    writeSettings (*settings);

    // Adding a recent plugin has to keep what is already in the file, so the attribute written
    // above must survive this second write.
    VeltraProcessor::rememberRecent (bundle ("Alpha"), "Alpha");

    EXPECT_EQ (readSettings()->getStringAttribute ("browseFolder"), bundles.getFullPathName());
    EXPECT_EQ (namesOf (readRecentPlugins()), (std::vector<std::string> { "Alpha" }));
}

TEST_F (Settings, AnUnwritableFolderIsSilent)
{
    // A file where the folder should be: the folder cannot be created.
    ASSERT_TRUE (dataFolder.replaceWithText ("in the way"));

    // Neither call reports the failure; the checks below show that the file in the way is left
    // untouched and that the recent list reads as empty.
    writeSettings (juce::XmlElement ("VeltraSettings"));
    VeltraProcessor::rememberRecent (bundle ("Alpha"), "Alpha");

    EXPECT_TRUE (dataFolder.existsAsFile());
    EXPECT_EQ (dataFolder.loadFileAsString(), "in the way");
    EXPECT_TRUE (readRecentPlugins().empty());

    ASSERT_TRUE (dataFolder.deleteFile());
}

} // namespace
} // namespace torvane::hosting::test
