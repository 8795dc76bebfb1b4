#include "hosting/ParameterFlags.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <dlfcn.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <map>

namespace torvane::hosting
{
namespace
{

namespace sb = Steinberg;
namespace vst = Steinberg::Vst;

/** Drops one reference to a plug-in object when it goes. */
template <typename Interface>
struct Reference
{
    Reference() = default;
    Reference (const Reference&) = delete;
    Reference& operator= (const Reference&) = delete;

    ~Reference()
    {
        if (object != nullptr)
            object->release();
    }

    void** out() { return reinterpret_cast<void**> (&object); }

    Interface* object = nullptr;
};

/** The host a separately made controller is initialised with: controllers may ask
    for the host's name, and nothing more is needed to list parameters. */
class ReadingHost final : public vst::IHostApplication
{
public:
    sb::tresult PLUGIN_API getName (vst::String128 name) override
    {
        const char* text = "Veltra";
        size_t i = 0;

        for (; text[i] != 0; ++i)
            name[i] = (vst::TChar) text[i];

        name[i] = 0;
        return sb::kResultOk;
    }

    sb::tresult PLUGIN_API createInstance (sb::TUID, sb::TUID, void** obj) override
    {
        *obj = nullptr;
        return sb::kNotImplemented;
    }

    sb::tresult PLUGIN_API queryInterface (const sb::TUID wanted, void** obj) override
    {
        if (sb::FUnknownPrivate::iidEqual (wanted, sb::FUnknown_iid)
            || sb::FUnknownPrivate::iidEqual (wanted, vst::IHostApplication_iid))
        {
            addRef();
            *obj = static_cast<vst::IHostApplication*> (this);
            return sb::kResultOk;
        }

        *obj = nullptr;
        return sb::kNoInterface;
    }

    sb::uint32 PLUGIN_API addRef() override { return ++references; }

    sb::uint32 PLUGIN_API release() override
    {
        const auto left = --references;

        if (left == 0)
            delete this;

        return left;
    }

private:
    std::atomic<sb::uint32> references { 1 };
};

vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        vst::IComponent* component = nullptr;

        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;

    instance.getExtensions (visitor);
    return visitor.component;
}

// The binary that JUCE's hosting loaded for the bundle, found the way it finds it.
juce::String moduleOf (const juce::File& bundle)
{
    utsname machine {};

    if (bundle == juce::File() || uname (&machine) != 0)
        return {};

    return bundle.getChildFile ("Contents")
        .getChildFile (juce::String (machine.machine) + "-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so")
        .getFullPathName();
}

template <typename Read>
void withController (vst::IComponent& component, const juce::File& bundle, Read&& read)
{
    {
        Reference<vst::IEditController> same;

        if (component.queryInterface (vst::IEditController_iid, same.out()) == sb::kResultOk && same.object != nullptr)
        {
            read (*same.object);
            return;
        }
    }

    sb::TUID controllerId {};

    if (component.getControllerClassId (controllerId) != sb::kResultOk
        || std::all_of (std::begin (controllerId), std::end (controllerId), [] (char c) { return c == 0; }))
        return;

    // Only a module that the hosting already loaded and entered is asked for its
    // factory; it stays loaded while its instance lives.
    const auto path = moduleOf (bundle);
    auto* module = path.isEmpty() ? nullptr : dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);

    if (module == nullptr)
        return;

    using GetFactory = sb::IPluginFactory* (PLUGIN_API*) ();

    if (auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory")))
    {
        Reference<sb::IPluginFactory> factory;
        factory.object = getFactory();
        Reference<vst::IEditController> controller;

        if (factory.object != nullptr
            && factory.object->createInstance (controllerId, vst::IEditController_iid, controller.out())
                   == sb::kResultOk
            && controller.object != nullptr)
        {
            auto* host = new ReadingHost();

            if (controller.object->initialize (host) == sb::kResultOk)
            {
                read (*controller.object);
                controller.object->terminate();
            }

            host->release();
        }
    }

    dlclose (module);
}

} // namespace

std::vector<ParameterFlags> readParameterFlags (juce::AudioPluginInstance& instance, const juce::File& bundle)
{
    const auto& parameters = instance.getParameters();
    std::vector<ParameterFlags> flags ((size_t) parameters.size());
    auto* component = componentOf (instance);

    if (component == nullptr)
        return flags;

    std::map<juce::String, ParameterFlags> byId;

    const auto read = [&byId] (vst::IEditController& controller)
    {
        const auto count = controller.getParameterCount();

        for (sb::int32 i = 0; i < count; ++i)
        {
            vst::ParameterInfo info {};

            // Keyed by the text that JUCE's hosting gives as the parameter's ID.
            if (controller.getParameterInfo (i, info) == sb::kResultOk)
                byId[juce::String ((juce::uint32) info.id)] = { (info.flags & vst::ParameterInfo::kIsHidden) != 0,
                                                                (info.flags & vst::ParameterInfo::kIsReadOnly) != 0 };
        }
    };

    withController (*component, bundle, read);

    for (int i = 0; i < parameters.size(); ++i)
        if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (parameters[i]))
            if (const auto found = byId.find (hosted->getParameterID()); found != byId.end())
                flags[(size_t) i] = found->second;

    return flags;
}

} // namespace torvane::hosting
