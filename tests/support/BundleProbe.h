#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

namespace veltra::test
{

/** The .vst3 folder of a built plug-in binary (Name.vst3/Contents/x86_64-linux/Name.so). */
inline juce::File bundleOfBinary (const char* binary)
{
    return juce::File (binary).getParentDirectory().getParentDirectory().getParentDirectory();
}

/** A built bundle described and instantiated the way a host does it. */
struct LoadedBundle
{
    explicit LoadedBundle (const juce::File& bundle)
    {
        format.findAllTypesForFile (descriptions, bundle.getFullPathName());

        if (! descriptions.isEmpty())
        {
            juce::String error;
            instance = format.createInstanceFromDescription (*descriptions[0], 44100.0, 512, error);
        }
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** A built bundle's factory, reached the way a host reaches it, through the binary's
    GetPluginFactory; the loaded bundle keeps the module initialised meanwhile. */
struct LoadedFactory
{
    explicit LoadedFactory (const char* binary) : loaded (bundleOfBinary (binary))
    {
        library.open (juce::File (binary).getFullPathName());
        using GetFactory = Steinberg::IPluginFactory* (*) ();

        if (auto entry = (GetFactory) library.getFunction ("GetPluginFactory"))
            if (auto* base = entry())
            {
                base->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory);
                base->release();
            }
    }

    ~LoadedFactory()
    {
        if (factory != nullptr)
            factory->release();
    }

    LoadedBundle loaded;
    juce::DynamicLibrary library;
    Steinberg::IPluginFactory2* factory = nullptr;
};

/** The VST3 component behind a hosted instance, for what JUCE's hosting does not show. */
inline Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;

        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;

    instance.getExtensions (visitor);
    return visitor.component;
}

inline juce::String toString (const Steinberg::Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

} // namespace veltra::test
